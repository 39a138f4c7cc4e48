// The printer test page without its widgets: the page's state, what each
// button does with the POS printer control, the print data it composes and
// what "Output Result" shows. The view fills `input` from its widgets before
// calling an operation and copies `state`, `input` (selections the page
// changes itself) and `outputResult` back afterwards.
#pragma once

#include "COPOSPOSPrinter1.h"
#include "MessageSeam.h"
#include "PageState.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vornik::opostest {

// Control ids of the printer page.
namespace printer_ids {
enum : int {
    Ldn = 1000,
    Open = 1001,
    Claim = 1002,
    DeviceEnable = 1004,
    Close = 1005,
    Release = 1006,
    Text = 1007,
    PrintNormal = 1008,
    Properties = 1010,
    Bold = 1011,
    Underline = 1012,
    CharacterSize = 1013,
    MapMode = 1014,
    PrintImmediate = 1015,
    ValidateData = 1016,
    CutPaper = 1017,
    PrintReceipt = 1018,
    DirectIO = 1019,
    Rotation = 1020,
    RotatePrint = 1021,
    BeginTransaction = 1022,
    EndTransaction = 1023,
    Alignment = 1027,
    TextPosition = 1028,
    BarcodeHeight = 1034,
    BarcodeWidth = 1036,
    Symbology = 1037,
    PrintBarcode = 1038,
    PageModeProperties = 1039,
    PageModePrint = 1040,
    PageModeList = 1041,
    MarkFeed = 1042,
    BitmapProcess = 1043,
    CheckHealth = 1044,
    Font = 1045,
    CoverOpen = 1062,
    PaperOut = 1063,
    PaperNearEmpty = 1064,
    OutputResult = 1101,
    CodePage = 1106,
    SetCodePage = 1107,
};
}  // namespace printer_ids

// The controls that are usable only while the device is enabled.
const std::vector<int>& printControls();

// The list texts of the page, in list order.
namespace printer_lists {
extern const std::vector<const char*> characterSize, mapMode, font, alignment, textPosition, rotation, pageMode,
    symbology;
}

// The choices that shape PrintNormal / PrintImmediate data.
struct PrintStyle {
    bool bold = false;
    bool underline = false;
    int alignment = 0;      // 0 left, 1 centre, 2 right, -1 none selected
    int characterSize = 0;  // 0 single .. 3 double high and wide
    int font = 0;           // 0 Font A, 1 Font B
};

// ESC|bC or ESC|!bC, ESC|uC or ESC|!uC, the alignment, ESC|<size+1>C,
// ESC|<font>fT, the text, "\n".
std::u16string composePrintData(const PrintStyle& style, const std::u16string& convertedText);

class PrinterPageLogic {
public:
    struct Input {
        int ldn = -1;  // position in ldns(), -1 none
        std::u16string text;
        PrintStyle style;
        int mapMode = -1;  // list position (MapMode - 1)
        std::u16string barcodeHeight, barcodeWidth;
        int textPosition = 0;
        std::u16string codePageText = u"CP437 [Std.Europe]";
        int rotation = -1;  // -1 none
        int pageMode = -1;  // -1 none
        int symbology = 0;
    };

    // Sources of the parts of the sample receipt that change.
    struct Clock {
        std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
        // How long the receipt waits for the idle state before it goes on.
        std::chrono::milliseconds idleWait{10000};
    };

    PrinterPageLogic(COPOSPOSPrinter1& printer, MessageSeam& messages, std::vector<std::u16string> ldns);

    // Page initialisation.
    void initialise();

    // Buttons and lists.
    void open();
    void claim();
    void deviceEnableClicked(bool newState);
    void release();
    void close();
    void printNormal();
    void printImmediate();
    void mapModeChanged(int position);
    void cutPaper();
    void validateData();
    void beginTransaction();
    void endTransaction();
    void printBarcode();
    void rotatePrint();
    void pageModePrint();
    void markFeed();
    void checkHealth();
    void directIO();
    void setCodePage();
    void printReceipt();
    // A click on a status box: the box shows the last reported status again.
    void statusBoxClicked(int id) { (void)id; }

    // Events and the timer.
    void statusUpdate(int status);
    void timerTick();

    const std::vector<std::u16string>& ldns() const { return m_ldns; }
    // Why the LDN list could not be read: Output Result shows it, and Open
    // without an LDN says it instead of asking for a printer.
    void setListProblem(std::u16string problem);
    unsigned conversionCodePage() const { return m_codePage; }
    const std::u16string& outputResult() const { return m_output; }

    Input input;
    PageState state;
    Clock clock;

private:
    // Runs one operation; a failed invoke or a library error goes to a message box.
    void guarded(const std::function<void()>& operation);
    // ResultCode 0 -> the success text, else the result-code text. True on success.
    bool report(const std::u16string& successText);
    bool reportCode(int resultCode, const std::u16string& successText);
    void setPrintControls(bool on);
    void showDeviceEnabled();
    void print(bool immediate);
    void receiptBody(const std::u16string& date, const std::u16string& time);
    bool requireText(std::u16string& text);

    COPOSPOSPrinter1& m_printer;
    MessageSeam& m_messages;
    std::vector<std::u16string> m_ldns;
    std::u16string m_listProblem;
    bool m_lastEnabled = false;
    unsigned m_codePage = 437;
    std::u16string m_output;
};

}  // namespace vornik::opostest
