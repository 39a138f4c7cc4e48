// The POS printer control as the test program calls it: one member per
// dispatch member of the control, each a late-bound invoke by dispatch id
// (vornik::opos::ptr_disp). Results are returned unchanged; the pages read
// ResultCode after each method.
#pragma once

#include "ControlWrapper.h"

namespace vornik::opostest {

// Builds on ControlWrapper, so every member runs on the host given to the inherited constructor. A
// failed invoke throws DispatchError.
class COPOSPOSPrinter1 : public ControlWrapper {
public:
    using ControlWrapper::ControlWrapper;

    // Properties.
    void SetBinaryConversion(int value);
    std::u16string GetCheckHealthText();
    bool GetDeviceEnabled();
    void SetDeviceEnabled(bool value);
    int GetResultCode();
    int GetResultCodeExtended();
    int GetState();
    void SetAsyncMode(bool value);
    // An integer code that characterSetText turns into text; an unknown code shows as empty.
    int GetCapCharacterSet();
    bool GetCapRecBarCode();
    bool GetCapRecBitmap();
    bool GetCapRecBold();
    bool GetCapRecDhigh();
    bool GetCapRecDwide();
    bool GetCapRecDwideDhigh();
    bool GetCapRecEmptySensor();
    bool GetCapRecItalic();
    bool GetCapRecLeft90();
    bool GetCapRecNearEndSensor();
    bool GetCapRecPageMode();
    bool GetCapRecPapercut();
    bool GetCapRecPresent();
    bool GetCapRecRight90();
    bool GetCapRecRotate180();
    bool GetCapRecStamp();
    bool GetCapRecUnderline();
    void SetCharacterSet(int value);
    int GetMapMode();
    void SetMapMode(int value);
    int GetRecLineHeight();
    void SetRecLineSpacing(int value);
    int GetRecLinesToPaperCut();
    // BitmapProcessLogic::initialise offers a third of this as the default bitmap width.
    int GetRecLineWidth();
    int GetCapRecCartridgeSensor();
    int GetCapRecColor();
    int GetCapRecMarkFeed();
    int GetPageModeHorizontalPosition();
    void SetPageModeHorizontalPosition(int value);
    // Text in the form "x,y,width,height"; parsePrintArea reads it and PageModeLogic::setting
    // writes it.
    std::u16string GetPageModePrintArea();
    void SetPageModePrintArea(const std::u16string& value);
    int GetPageModePrintDirection();
    // PageModeLogic::setting sends its list index plus one. readPageModeRecord maps the value read
    // back to an index through the PTR_PD constants.
    void SetPageModePrintDirection(int value);
    int GetPageModeVerticalPosition();
    void SetPageModeVerticalPosition(int value);
    int GetCapRecRuledLine();

    // Methods (each returns the OPOS result code).
    int CheckHealth(int level);
    int ClaimDevice(int timeout);
    int ClearOutput();
    int Close();
    int DirectIO(int command, int* data, std::u16string* text);
    int Open(const std::u16string& deviceName);
    int ReleaseDevice();
    int CutPaper(int percentage);
    int PrintBarCode(int station, const std::u16string& data, int symbology, int height, int width, int alignment,
                     int textPosition);
    int PrintBitmap(int station, const std::u16string& fileName, int width, int alignment);
    int PrintImmediate(int station, const std::u16string& data);
    // BitmapProcessLogic sends escape sequences through this call to print a stored bitmap.
    int PrintNormal(int station, const std::u16string& data);
    int RotatePrint(int station, int rotation);
    // Callers pass a number starting at 1; BitmapProcessLogic sends its index plus one.
    int SetBitmap(int bitmapNumber, int station, const std::u16string& fileName, int width, int alignment);
    int TransactionPrint(int station, int control);
    int ValidateData(int station, const std::u16string& data);
    int MarkFeed(int type);
    int PageModePrint(int control);
    // BitmapProcessLogic passes the file as nibble text, with BinaryConversion set to nibble for
    // the duration of this call.
    int PrintMemoryBitmap(int station, const std::u16string& data, int type, int width, int alignment);
};

}  // namespace vornik::opostest
