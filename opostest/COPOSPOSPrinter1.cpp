/*
 * Implements the POS printer test wrapper. Each property accessor and method maps onto a dispatch
 * ID from opos::ptr_disp and forwards to ControlWrapper helpers. Boolean, integer and string
 * properties use the matching get and put helpers, and methods go through callMethod with
 * arguments packed as VARIANTs in declaration order. No state is kept in this class, so each call
 * goes straight to the control.
 */
#include "COPOSPOSPrinter1.h"

#include "platform/Com.h"
#include "vornik/OposConstants.h"

namespace vornik::opostest {

using platform::VARIANT;
namespace id = opos::ptr_disp;

void COPOSPOSPrinter1::SetBinaryConversion(int value) { putInt(id::BinaryConversion, value); }
std::u16string COPOSPOSPrinter1::GetCheckHealthText() { return getString(id::CheckHealthText); }
bool COPOSPOSPrinter1::GetDeviceEnabled() { return getBool(id::DeviceEnabled); }
void COPOSPOSPrinter1::SetDeviceEnabled(bool value) { putBool(id::DeviceEnabled, value); }
// ResultCode has its own helper, getResultCode, while ResultCodeExtended and State are read as
// plain integers.
int COPOSPOSPrinter1::GetResultCode() { return getResultCode(id::ResultCode); }
int COPOSPOSPrinter1::GetResultCodeExtended() { return getInt(id::ResultCodeExtended); }
int COPOSPOSPrinter1::GetState() { return getInt(id::State); }
void COPOSPOSPrinter1::SetAsyncMode(bool value) { putBool(id::AsyncMode, value); }
int COPOSPOSPrinter1::GetCapCharacterSet() { return getInt(id::CapCharacterSet); }
bool COPOSPOSPrinter1::GetCapRecBarCode() { return getBool(id::CapRecBarCode); }
bool COPOSPOSPrinter1::GetCapRecBitmap() { return getBool(id::CapRecBitmap); }
bool COPOSPOSPrinter1::GetCapRecBold() { return getBool(id::CapRecBold); }
bool COPOSPOSPrinter1::GetCapRecDhigh() { return getBool(id::CapRecDhigh); }
bool COPOSPOSPrinter1::GetCapRecDwide() { return getBool(id::CapRecDwide); }
bool COPOSPOSPrinter1::GetCapRecDwideDhigh() { return getBool(id::CapRecDwideDhigh); }
bool COPOSPOSPrinter1::GetCapRecEmptySensor() { return getBool(id::CapRecEmptySensor); }
bool COPOSPOSPrinter1::GetCapRecItalic() { return getBool(id::CapRecItalic); }
bool COPOSPOSPrinter1::GetCapRecLeft90() { return getBool(id::CapRecLeft90); }
bool COPOSPOSPrinter1::GetCapRecNearEndSensor() { return getBool(id::CapRecNearEndSensor); }
bool COPOSPOSPrinter1::GetCapRecPageMode() { return getBool(id::CapRecPageMode); }
bool COPOSPOSPrinter1::GetCapRecPapercut() { return getBool(id::CapRecPapercut); }
bool COPOSPOSPrinter1::GetCapRecPresent() { return getBool(id::CapRecPresent); }
bool COPOSPOSPrinter1::GetCapRecRight90() { return getBool(id::CapRecRight90); }
bool COPOSPOSPrinter1::GetCapRecRotate180() { return getBool(id::CapRecRotate180); }
bool COPOSPOSPrinter1::GetCapRecStamp() { return getBool(id::CapRecStamp); }
bool COPOSPOSPrinter1::GetCapRecUnderline() { return getBool(id::CapRecUnderline); }
void COPOSPOSPrinter1::SetCharacterSet(int value) { putInt(id::CharacterSet, value); }
int COPOSPOSPrinter1::GetMapMode() { return getInt(id::MapMode); }
void COPOSPOSPrinter1::SetMapMode(int value) { putInt(id::MapMode, value); }
int COPOSPOSPrinter1::GetRecLineHeight() { return getInt(id::RecLineHeight); }
void COPOSPOSPrinter1::SetRecLineSpacing(int value) { putInt(id::RecLineSpacing, value); }
int COPOSPOSPrinter1::GetRecLinesToPaperCut() { return getInt(id::RecLinesToPaperCut); }
int COPOSPOSPrinter1::GetRecLineWidth() { return getInt(id::RecLineWidth); }
// Unlike the boolean Cap* members above, CapRecCartridgeSensor, CapRecColor, CapRecMarkFeed and
// CapRecRuledLine are read as integers.
int COPOSPOSPrinter1::GetCapRecCartridgeSensor() { return getInt(id::CapRecCartridgeSensor); }
int COPOSPOSPrinter1::GetCapRecColor() { return getInt(id::CapRecColor); }
int COPOSPOSPrinter1::GetCapRecMarkFeed() { return getInt(id::CapRecMarkFeed); }
int COPOSPOSPrinter1::GetPageModeHorizontalPosition() { return getInt(id::PageModeHorizontalPosition); }
void COPOSPOSPrinter1::SetPageModeHorizontalPosition(int value) { putInt(id::PageModeHorizontalPosition, value); }
// The print area travels as a string in both directions, unlike the integer page-mode position and
// direction properties.
std::u16string COPOSPOSPrinter1::GetPageModePrintArea() { return getString(id::PageModePrintArea); }
void COPOSPOSPrinter1::SetPageModePrintArea(const std::u16string& value) { putString(id::PageModePrintArea, value); }
int COPOSPOSPrinter1::GetPageModePrintDirection() { return getInt(id::PageModePrintDirection); }
void COPOSPOSPrinter1::SetPageModePrintDirection(int value) { putInt(id::PageModePrintDirection, value); }
int COPOSPOSPrinter1::GetPageModeVerticalPosition() { return getInt(id::PageModeVerticalPosition); }
void COPOSPOSPrinter1::SetPageModeVerticalPosition(int value) { putInt(id::PageModeVerticalPosition, value); }
int COPOSPOSPrinter1::GetCapRecRuledLine() { return getInt(id::CapRecRuledLine); }
// Every method returns callMethod's integer result unchanged. Integer arguments are packed as
// 4-byte integer VARIANTs.
int COPOSPOSPrinter1::CheckHealth(int level) { return callMethod(id::CheckHealth, {VARIANT::I4(level)}); }
// The timeout is forwarded without any check, and an empty argument list is passed for the
// parameterless methods below.
int COPOSPOSPrinter1::ClaimDevice(int timeout) { return callMethod(id::ClaimDevice, {VARIANT::I4(timeout)}); }
int COPOSPOSPrinter1::ClearOutput() { return callMethod(id::ClearOutput, {}); }
int COPOSPOSPrinter1::Close() { return callMethod(id::Close, {}); }
// command goes by value, but data and text go by reference (I4Ref, BstrRef), so values the control
// writes to them reach the caller's variables.
int COPOSPOSPrinter1::DirectIO(int command, int* data, std::u16string* text) {
    return callMethod(id::DirectIO, {VARIANT::I4(command), VARIANT::I4Ref(data), VARIANT::BstrRef(text)});
}
int COPOSPOSPrinter1::Open(const std::u16string& deviceName) {
    return callMethod(id::Open, {VARIANT::Bstr(deviceName)});
}
int COPOSPOSPrinter1::ReleaseDevice() { return callMethod(id::ReleaseDevice, {}); }
// percentage is forwarded as is, with no range check here.
int COPOSPOSPrinter1::CutPaper(int percentage) { return callMethod(id::CutPaper, {VARIANT::I4(percentage)}); }
// All seven arguments are packed in declared order, station first and textPosition last. The list
// order must match the dispatch member's parameter order, since arguments are bound by position.
int COPOSPOSPrinter1::PrintBarCode(int station, const std::u16string& data, int symbology, int height, int width,
                                   int alignment, int textPosition) {
    return callMethod(id::PrintBarCode,
                      {VARIANT::I4(station), VARIANT::Bstr(data), VARIANT::I4(symbology), VARIANT::I4(height),
                       VARIANT::I4(width), VARIANT::I4(alignment), VARIANT::I4(textPosition)});
}
// The bitmap is named by a file, sent as a BSTR between station and width.
int COPOSPOSPrinter1::PrintBitmap(int station, const std::u16string& fileName, int width, int alignment) {
    return callMethod(id::PrintBitmap,
                      {VARIANT::I4(station), VARIANT::Bstr(fileName), VARIANT::I4(width), VARIANT::I4(alignment)});
}
// PrintImmediate and PrintNormal below share the same station-then-data layout and differ only in
// their dispatch ID.
int COPOSPOSPrinter1::PrintImmediate(int station, const std::u16string& data) {
    return callMethod(id::PrintImmediate, {VARIANT::I4(station), VARIANT::Bstr(data)});
}
int COPOSPOSPrinter1::PrintNormal(int station, const std::u16string& data) {
    return callMethod(id::PrintNormal, {VARIANT::I4(station), VARIANT::Bstr(data)});
}
int COPOSPOSPrinter1::RotatePrint(int station, int rotation) {
    return callMethod(id::RotatePrint, {VARIANT::I4(station), VARIANT::I4(rotation)});
}
// bitmapNumber comes before station here, whereas PrintBitmap starts with station.
int COPOSPOSPrinter1::SetBitmap(int bitmapNumber, int station, const std::u16string& fileName, int width,
                                int alignment) {
    return callMethod(id::SetBitmap, {VARIANT::I4(bitmapNumber), VARIANT::I4(station), VARIANT::Bstr(fileName),
                                      VARIANT::I4(width), VARIANT::I4(alignment)});
}
// station and control are passed as integers; this wrapper does not interpret control.
int COPOSPOSPrinter1::TransactionPrint(int station, int control) {
    return callMethod(id::TransactionPrint, {VARIANT::I4(station), VARIANT::I4(control)});
}
int COPOSPOSPrinter1::ValidateData(int station, const std::u16string& data) {
    return callMethod(id::ValidateData, {VARIANT::I4(station), VARIANT::Bstr(data)});
}
int COPOSPOSPrinter1::MarkFeed(int type) { return callMethod(id::MarkFeed, {VARIANT::I4(type)}); }
int COPOSPOSPrinter1::PageModePrint(int control) { return callMethod(id::PageModePrint, {VARIANT::I4(control)}); }
// Unlike PrintBitmap, the image travels as string data rather than a file name, with type inserted
// before width and alignment.
int COPOSPOSPrinter1::PrintMemoryBitmap(int station, const std::u16string& data, int type, int width, int alignment) {
    return callMethod(id::PrintMemoryBitmap, {VARIANT::I4(station), VARIANT::Bstr(data), VARIANT::I4(type),
                                              VARIANT::I4(width), VARIANT::I4(alignment)});
}

}  // namespace vornik::opostest
