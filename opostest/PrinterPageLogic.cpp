/*
 * Holds the Printer tab's behaviour without any widgets. Each operation reads the public input,
 * calls the printer through COPOSPOSPrinter1, and writes the public state and the output text,
 * which the page copies onto its widgets. Device calls run inside guarded, which turns thrown
 * errors into message boxes. Results go through report or reportCode, which set the output to a
 * success text or to the result-code text. Callers run initialise first; open starts the timer,
 * and each timerTick then switches the print controls when DeviceEnabled changes. Status events
 * set the cover and paper ticks.
 */
#include "PrinterPageLogic.h"

#include "CodePageTables.h"
#include "DispatchError.h"
#include "PoText.h"
#include "platform/CodePages.h"
#include "vornik/OposConstants.h"

#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <thread>

namespace vornik::opostest {

using namespace opos;
namespace ids = printer_ids;

namespace {

constexpr char16_t ESC = 0x1B;
// Every print call here goes to the receipt station.
constexpr int kStation = PTR_S_RECEIPT;
// Barcode data is cut to its first 259 characters before it is sent.
constexpr std::size_t kMaxBarcodeChars = 259;
const std::u16string kEmptyText = u"The input text cann't be empty";
const std::u16string kInfo = u"Info";

std::u16string decimal(long v) { return platform::utf8ToUtf16(std::to_string(v)); }

// A digits-only field as a number (what is left after leading digits is ignored).
int fieldNumber(const std::u16string& text) {
    // For example, "12ab" gives 12, and an empty field gives 0.
    long v = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        v = v * 10 + (c - u'0');
        if (v > 0x7FFFFFFF) return 0x7FFFFFFF;
    }
    return static_cast<int>(v);
}

// Local time in the C locale, as the receipt prints it whatever the user's language.
std::u16string formatTime(std::chrono::system_clock::time_point when, const char* format) {
    // localtime_r fills a local tm, so no static tm is shared between calls.
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&t, &local);
    std::ostringstream out;
    // The classic locale gives English month names and AM/PM markers whatever the process locale
    // is; for example, "%p %I:%M" gives the AM or PM marker, then the twelve-hour time.
    out.imbue(std::locale::classic());
    out << std::put_time(&local, format);
    return platform::utf8ToUtf16(out.str());
}

// An escape-prefixed |N sequence, 45 dashes and a newline, printed between receipt sections.
std::u16string separator() { return std::u16string{ESC} + u"|N" + std::u16string(45, u'-') + u"\n"; }

}  // namespace

namespace printer_lists {
// The order of these lists gives the indexes the logic uses. MapMode position p is map mode p + 1;
// symbology and rotation positions index the tables in printBarcode and rotatePrint; pageMode
// position p sends PTR_PM_PAGE_MODE + p.
const std::vector<const char*> characterSize = {"SignalHighAndWide", "DoubleWide", "DoubleHigh", "DoubleHighAndWide"};
const std::vector<const char*> mapMode = {"PTR_MM_DOTS", "PTR_MM_TWIPS", "PTR_MM_ENGLISH", "PTR_MM_METRIC"};
const std::vector<const char*> font = {"Font A", "Font B"};
const std::vector<const char*> alignment = {"Left", "Center", "Right"};
const std::vector<const char*> textPosition = {"None", "Above", "Below"};
const std::vector<const char*> rotation = {"Rivedu", "Left90", "Right90", "Rotate180"};
const std::vector<const char*> pageMode = {"PM_PAGE_MODE", "PM_PRINT_SAVE", "PM_NORMAL", "PM_CANCEL"};
const std::vector<const char*> symbology = {"UPCA",    "UPCE",   "EAN13",   "EAN8", "CODE39", "I25",
                                            "CODABAR", "CODE93", "CODE128", "QR",   "PDF417"};
}  // namespace printer_lists

// The controls that setPrintControls switches on and off together, built once on first use; the
// status boxes are among them.
const std::vector<int>& printControls() {
    static const std::vector<int> list = {
        ids::CharacterSize,  ids::MapMode,       ids::Bold,
        ids::Underline,      ids::TextPosition,  ids::BeginTransaction,
        ids::Alignment,      ids::PaperOut,      ids::Symbology,
        ids::BarcodeHeight,  ids::BarcodeWidth,  ids::Text,
        ids::PageModeList,   ids::CoverOpen,     ids::PaperNearEmpty,
        ids::RotatePrint,    ids::Rotation,      ids::PrintBarcode,
        ids::PrintNormal,    ids::CutPaper,      ids::ValidateData,
        ids::PrintImmediate, ids::PageModePrint, ids::BitmapProcess,
        ids::MarkFeed,       ids::CheckHealth,   ids::PageModeProperties,
        ids::PrintReceipt,   ids::DirectIO,      ids::Font,
        ids::CodePage,       ids::SetCodePage,
    };
    return list;
}

// For example, bold on, underline off, alignment 1, characterSize 0 and font 1 give ESC|bC ESC|!uC
// ESC|cA ESC|1C ESC|1fT, then the text and a newline.
std::u16string composePrintData(const PrintStyle& style, const std::u16string& convertedText) {
    std::u16string data;
    data += ESC;
    data += style.bold ? u"|bC" : u"|!bC";
    data += ESC;
    data += style.underline ? u"|uC" : u"|!uC";
    switch (style.alignment) {
        case 0:
            data += ESC + std::u16string(u"|lA");
            break;
        case 1:
            data += ESC + std::u16string(u"|cA");
            break;
        case 2:
            data += ESC + std::u16string(u"|rA");
            break;
        // An alignment of -1, or one above 2, adds no alignment sequence, so the printer keeps its
        // current alignment.
        default:
            break;
    }
    // List position 0 is size 1, so position 3 sends |4C.
    data += ESC + (u"|" + decimal(style.characterSize + 1) + u"C");
    data += ESC + (u"|" + decimal(style.font) + u"fT");
    data += convertedText;
    data += u"\n";
    return data;
}

PrinterPageLogic::PrinterPageLogic(COPOSPOSPrinter1& printer, MessageSeam& messages, std::vector<std::u16string> ldns)
    : m_printer(printer), m_messages(messages), m_ldns(std::move(ldns)) {}

// Only DispatchError and std::exception are caught, each becoming a message box with its
// description. State changed before the throw stays changed.
void PrinterPageLogic::guarded(const std::function<void()>& operation) {
    try {
        operation();
    } catch (const DispatchError& e) {
        m_messages.show(e.description());
    } catch (const std::exception& e) {
        m_messages.show(platform::utf8ToUtf16(e.what()));
    }
}

bool PrinterPageLogic::report(const std::u16string& successText) {
    // Reads the result code of the last printer call, so it must run right after that call.
    return reportCode(m_printer.GetResultCode(), successText);
}

bool PrinterPageLogic::reportCode(int rc, const std::u16string& successText) {
    if (rc != OPOS_SUCCESS) {
        m_printer.GetResultCodeExtended();
        // For a failing code with no text, such as 114, the output becomes empty.
        m_output = resultCodeText(rc);
        return false;
    }
    m_output = successText;
    return true;
}

// Turning the controls on leaves EndTransaction as it was.
void PrinterPageLogic::setPrintControls(bool on) {
    state.enableAll(printControls(), on);
    // Ending a transaction needs an enabled device as well.
    if (!on) state.disable({ids::EndTransaction});
}

// Sets the DeviceEnable tick from the property read back; an enabled device also resets the
// transaction buttons to Begin on and End off.
void PrinterPageLogic::showDeviceEnabled() {
    const bool enabled = m_printer.GetDeviceEnabled();
    state.check(ids::DeviceEnable, enabled);
    if (enabled) {
        state.enable({ids::BeginTransaction});
        state.disable({ids::EndTransaction});
    }
}

void PrinterPageLogic::initialise() {
    // -1 means no LDN is chosen, so open shows a message instead of opening.
    input.ldn = m_ldns.empty() ? -1 : 0;
    input.style = PrintStyle{};
    input.textPosition = 0;
    input.symbology = 0;
    input.rotation = -1;
    input.pageMode = -1;
    // MapMode is read before any Open. Modes 1 to 4 become positions 0 to 3, and any other value
    // leaves no selection. If the read throws, the message is shown and input.mapMode keeps its
    // earlier value.
    guarded([&] {
        const int mode = m_printer.GetMapMode();
        input.mapMode = mode >= 1 && mode <= 4 ? mode - 1 : -1;
    });
    state.enable({ids::Open});
    state.disable({ids::Claim, ids::Close, ids::Properties, ids::Release, ids::DeviceEnable});
    state.disable({ids::BeginTransaction, ids::EndTransaction});
    // The code page list shows CP437, and printing converts with code page 437, until setCodePage
    // changes both.
    input.codePageText = u"CP437 [Std.Europe]";
    m_codePage = 437;
    laoMap1132();
    laoMap1133();
    // The print controls stay off until a timer tick after Open sees the device enabled.
    setPrintControls(false);
}

void PrinterPageLogic::setListProblem(std::u16string problem) {
    m_listProblem = std::move(problem);
    // An empty problem leaves the output as it is.
    if (!m_listProblem.empty()) m_output = m_listProblem;
}

void PrinterPageLogic::open() {
    // Any index outside the list, -1 included, opens nothing. With no LDNs and a known problem,
    // the problem is shown again; otherwise the localized select-printer text is shown.
    if (input.ldn < 0 || input.ldn >= static_cast<int>(m_ldns.size())) {
        m_messages.show(m_ldns.empty() && !m_listProblem.empty() ? m_listProblem
                                                                  : poText("PO_ERR_SELECT_PRINTER_TYPE"));
        return;
    }
    guarded([&] {
        m_printer.Open(m_ldns[static_cast<std::size_t>(input.ldn)]);
        // On failure the state stays as it was, so Open remains enabled.
        if (!report(u"OPen:Success")) return;
        state.disable({ids::Open, ids::Release});
        state.enable({ids::Claim, ids::Close, ids::Properties, ids::DeviceEnable});
        const int mode = m_printer.GetMapMode();
        // The map mode is read again for the device just opened.
        input.mapMode = mode >= 1 && mode <= 4 ? mode - 1 : -1;
        // With m_lastEnabled false and the timer running, the first tick that sees DeviceEnabled
        // true enables the print controls.
        m_lastEnabled = false;
        state.timerRunning = true;
    });
}

void PrinterPageLogic::claim() {
    guarded([&] {
        // Claim waits up to 1000 ms for the device.
        m_printer.ClaimDevice(1000);
        if (report(u"Claim:Success")) {
            state.disable({ids::Claim});
            state.enable({ids::Release});
        }
    });
}

void PrinterPageLogic::deviceEnableClicked(bool newState) {
    guarded([&] {
        m_printer.SetDeviceEnabled(newState);
        // The result of the write, before reading the property back resets it.
        const int rc = m_printer.GetResultCode();
        // The tick is set from the value read back, so a refused enable leaves the box unticked
        // even though it was clicked.
        showDeviceEnabled();
        reportCode(rc, u"Device Enable:Success");
    });
}

void PrinterPageLogic::release() {
    guarded([&] {
        m_printer.ReleaseDevice();
        if (!report(u"Release:Success")) return;
        // The tick is read again after a successful release.
        showDeviceEnabled();
        state.disable({ids::Release});
        state.enable({ids::Claim});
    });
}

void PrinterPageLogic::close() {
    guarded([&] {
        m_printer.Close();
        const int rc = m_printer.GetResultCode();
        // OPOS_E_CLOSED counts as success, so closing a device that is already closed still resets
        // the page to its just-initialised state.
        if (rc != OPOS_SUCCESS && rc != OPOS_E_CLOSED) {
            m_printer.GetResultCodeExtended();
            m_output = resultCodeText(rc);
            return;
        }
        m_output = u"Close:Success";
        state.enable({ids::Open});
        state.disable({ids::Claim, ids::Close, ids::Properties, ids::Release, ids::DeviceEnable});
        state.check(ids::DeviceEnable, m_printer.GetDeviceEnabled());
        setPrintControls(false);
        state.timerRunning = false;
        // Reset so that a later Open starts from disabled again.
        m_lastEnabled = false;
    });
}

void PrinterPageLogic::print(bool immediate) {
    // The text is converted with the code page last set by setCodePage. Empty text, or text that
    // converts to nothing, is refused with a message before any device call.
    const std::u16string converted = convertForPrinting(input.text, m_codePage);
    if (converted.empty()) {
        m_messages.show(kEmptyText, kInfo);
        return;
    }
    const std::u16string data = composePrintData(input.style, converted);
    guarded([&] {
        if (immediate) {
            m_printer.PrintImmediate(kStation, data);
            report(u"PrintImmediate:Success");
        } else {
            m_printer.PrintNormal(kStation, data);
            report(u"PrintNormal:Success");
        }
    });
}

void PrinterPageLogic::printNormal() { print(false); }
void PrinterPageLogic::printImmediate() { print(true); }

void PrinterPageLogic::mapModeChanged(int position) {
    input.mapMode = position;
    // The position is kept even when out of range: -1 from an empty selection stays -1 and nothing
    // is sent, while position 2, for example, sends map mode 3.
    if (position < 0 || position > 3) return;
    guarded([&] { m_printer.SetMapMode(position + 1); });
}

void PrinterPageLogic::cutPaper() {
    guarded([&] {
        // With the device disabled the cut does nothing, shows no message and leaves the output
        // unchanged; beginTransaction, endTransaction, printBarcode and rotatePrint do the same.
        if (!m_printer.GetDeviceEnabled()) return;
        m_printer.CutPaper(PTR_CP_FULLCUT);
        report(u"CutPaper:Success");
    });
}

void PrinterPageLogic::validateData() {
    // Unlike print, this checks the raw text and sends it without code-page conversion.
    if (input.text.empty()) {
        m_messages.show(kEmptyText, kInfo);
        return;
    }
    guarded([&] {
        m_printer.ValidateData(kStation, input.text);
        report(u"ValidateData:Success");
    });
}

void PrinterPageLogic::beginTransaction() {
    guarded([&] {
        if (!m_printer.GetDeviceEnabled()) return;
        m_printer.TransactionPrint(kStation, PTR_TP_TRANSACTION);
        if (!report(u"BeginTransation:Success")) return;
        // While a transaction is open, the page mode controls, DirectIO, the receipt and
        // CheckHealth are disabled, and only EndTransaction can close it.
        state.disable({ids::BeginTransaction, ids::PageModePrint, ids::PageModeProperties, ids::PageModeList,
                       ids::DirectIO, ids::PrintReceipt, ids::CheckHealth});
        state.enable({ids::EndTransaction});
    });
}

void PrinterPageLogic::endTransaction() {
    guarded([&] {
        if (!m_printer.GetDeviceEnabled()) return;
        m_printer.TransactionPrint(kStation, PTR_TP_NORMAL);
        if (!report(u"EndTransation:Success")) return;
        state.enable({ids::BeginTransaction, ids::PageModePrint, ids::PageModeProperties, ids::PageModeList,
                      ids::DirectIO, ids::PrintReceipt, ids::CheckHealth});
        state.disable({ids::EndTransaction});
    });
}

void PrinterPageLogic::printBarcode() {
    static const int kSymbologies[] = {PTR_BCS_UPCA,    PTR_BCS_UPCE,   PTR_BCS_JAN13,   PTR_BCS_JAN8,
                                       PTR_BCS_Code39,  PTR_BCS_ITF,    PTR_BCS_Codabar, PTR_BCS_Code93,
                                       PTR_BCS_Code128, PTR_BCS_QRCODE, PTR_BCS_PDF417};
    static const int kAlignments[] = {PTR_BC_LEFT, PTR_BC_CENTER, PTR_BC_RIGHT};
    static const int kTextPositions[] = {PTR_BC_TEXT_NONE, PTR_BC_TEXT_ABOVE, PTR_BC_TEXT_BELOW};
    guarded([&] {
        if (!m_printer.GetDeviceEnabled()) return;
        const std::u16string data = input.text.substr(0, kMaxBarcodeChars);
        if (data.empty()) {
            m_messages.show(kEmptyText, kInfo);
            return;
        }
        if (input.barcodeHeight.empty()) {
            m_messages.show(u"Please Input BarCode Hight", kInfo);
            return;
        }
        if (input.barcodeWidth.empty()) {
            m_messages.show(u"Please Input BarCode Width", kInfo);
            return;
        }
        // Out-of-range positions fall back to UPC-A, left alignment and no text. For example,
        // symbology position 9, QR in the list, sends PTR_BCS_QRCODE.
        const int symbology =
            input.symbology >= 0 && input.symbology < 11 ? kSymbologies[input.symbology] : PTR_BCS_UPCA;
        const int alignment =
            input.style.alignment >= 0 && input.style.alignment < 3 ? kAlignments[input.style.alignment] : PTR_BC_LEFT;
        const int textPosition =
            input.textPosition >= 0 && input.textPosition < 3 ? kTextPositions[input.textPosition] : PTR_BC_TEXT_NONE;
        // Height and width come from the digit fields; for example, "80" gives 80, counted in the
        // current map mode's units.
        m_printer.PrintBarCode(kStation, data, symbology, fieldNumber(input.barcodeHeight),
                               fieldNumber(input.barcodeWidth), alignment, textPosition);
        if (report(u"PrintBarCode:Success")) {
            // A successful barcode leaves the transaction buttons as an enable does: Begin on, End
            // off.
            state.enable({ids::BeginTransaction});
            state.disable({ids::EndTransaction});
        }
    });
}

void PrinterPageLogic::rotatePrint() {
    static const int kRotations[] = {PTR_RP_NORMAL, PTR_RP_BARCODE | PTR_RP_LEFT90, PTR_RP_BARCODE | PTR_RP_RIGHT90,
                                     PTR_RP_ROTATE180};
    const int position = input.rotation;
    // -1 from no selection returns without a message.
    if (position < 0 || position > 3) return;
    guarded([&] {
        if (!m_printer.GetDeviceEnabled()) return;
        m_printer.RotatePrint(kStation, kRotations[position]);
        const std::u16string name = platform::utf8ToUtf16(printer_lists::rotation[static_cast<std::size_t>(position)]);
        if (!report(u"Rotate " + name + u":Success")) return;
        // Normal rotation re-enables what the other rotations disable. Left90 and Right90 also
        // disable the page mode controls, while Rotate180 leaves them as they were.
        switch (position) {
            case 0:
                state.enable({ids::DirectIO, ids::PrintReceipt, ids::CheckHealth, ids::PageModePrint,
                              ids::PageModeProperties, ids::PageModeList, ids::BitmapProcess});
                break;
            case 1:
            case 2:
                state.disable({ids::DirectIO, ids::PrintReceipt, ids::CheckHealth, ids::PageModePrint,
                               ids::PageModeProperties, ids::PageModeList, ids::BitmapProcess});
                break;
            default:
                state.disable({ids::DirectIO, ids::PrintReceipt, ids::CheckHealth, ids::BitmapProcess});
                break;
        }
    });
}

void PrinterPageLogic::pageModePrint() {
    static const char16_t* kNames[] = {u"Enter PageMode", u"Page Mode Print Save", u"Page Mode Print And Exit",
                                       u"Cancel Page Mode"};
    const int position = input.pageMode;
    if (position < 0 || position > 3) {
        m_messages.show(u"Please Select Page Mode Type", kInfo);
        return;
    }
    guarded([&] {
        // Position p sends PTR_PM_PAGE_MODE + p; for example, position 2 sends PTR_PM_PAGE_MODE +
        // 2.
        m_printer.PageModePrint(PTR_PM_PAGE_MODE + position);
        if (!report(std::u16string(kNames[position]) + u":Success")) return;
        // Entering page mode or saving (positions 0 and 1) blocks rotation and transactions;
        // print-and-exit and cancel (positions 2 and 3) allow them again.
        if (position <= 1)
            state.disable({ids::RotatePrint, ids::Rotation, ids::BeginTransaction});
        else
            state.enable({ids::RotatePrint, ids::Rotation, ids::BeginTransaction});
    });
}

void PrinterPageLogic::markFeed() {
    guarded([&] {
        m_printer.MarkFeed(2);
        report(u"Mark Feed:Success");
    });
}

void PrinterPageLogic::checkHealth() {
    guarded([&] {
        m_printer.CheckHealth(OPOS_CH_INTERNAL);
        const std::u16string text = m_printer.GetCheckHealthText();
        // The health text is printed on the receipt and also becomes the success text. report then
        // reads the result of this PrintNormal, not of CheckHealth.
        m_printer.PrintNormal(kStation, text + u"\n");
        report(text);
    });
}

void PrinterPageLogic::directIO() {
    guarded([&] {
        int data = 0;
        std::u16string command{ESC, 0x61, 0x01};
        m_printer.DirectIO(990, &data, &command);
        // The result is reported before the test line is printed, so the output shows the DirectIO
        // result and the print's result is not checked.
        report(u"Direct IO:Success");
        m_printer.PrintNormal(kStation, u"DirectIO Test\r\n");
    });
}

void PrinterPageLogic::setCodePage() {
    // The byte is looked up from the typed or chosen name before the call. m_codePage then follows
    // that byte, so later prints convert with the new code page.
    const int byte = printerByteForName(platform::utf16ToAnsi(input.codePageText));
    guarded([&] {
        m_printer.SetCharacterSet(byte);
        m_output = u"SetCodePage: Success";
        m_codePage = codePageForByte(byte);
    });
}

// Prints the fixed receipt text in the current rotation. Results of these calls are not checked
// here; only the barcode printed after them in printReceipt is checked.
void PrinterPageLogic::receiptBody(const std::u16string& date, const std::u16string& time) {
    const std::u16string esc{ESC};
    m_printer.PrintNormal(kStation, esc + u"|4C" + esc + u"|bC" + u"Receipt\n");
    m_printer.PrintNormal(kStation, esc + u"|2uC" + std::u16string(29, u' ') + date + u"\n");
    // Line spacing is set to the line height read in the current map mode.
    m_printer.SetRecLineSpacing(m_printer.GetRecLineHeight());
    m_printer.PrintNormal(kStation, u"No.             Receiver             Time\n");
    m_printer.PrintNormal(kStation, u"0013            0031                 " + time + u"\n");
    m_printer.PrintNormal(kStation, separator());
    m_printer.PrintNormal(kStation, u"Dairy(020217)                          $28.00\n");
    m_printer.PrintNormal(kStation, u"Frozen(020219)                         $12.00\n");
    m_printer.PrintNormal(kStation, separator());
    m_printer.PrintNormal(kStation, u"Subtotal                               $40.00\n");
    m_printer.PrintNormal(kStation, u"Sales Tax                               $1.80\n");
    m_printer.PrintNormal(kStation, esc + u"|bC" + u"Total                                  $41.80" + u"\n");
    m_printer.PrintNormal(kStation, u"Payment                                $50.00\n");
    m_printer.PrintNormal(kStation, u"Change                                  $8.20\n");
    // The last separator is followed by the line-feed sequence |lF.
    m_printer.PrintNormal(kStation, separator() + esc + u"|lF");
}

void PrinterPageLogic::printReceipt() {
    guarded([&] {
        // Both the receipt station and left-90 rotation are required, since the receipt is printed
        // rotated.
        if (!m_printer.GetCapRecPresent()) {
            m_messages.show(u"This Printer doesn't have the Receipt Station.");
            return;
        }
        if (!m_printer.GetCapRecLeft90()) {
            m_messages.show(u"This printer doesn't have a rotation printing function.");
            return;
        }
        // Undoes the async and map mode changes; it is used only when the transaction cannot
        // start.
        auto restore = [&] {
            m_printer.SetAsyncMode(false);
            if (input.mapMode >= 0 && input.mapMode <= 3) m_printer.SetMapMode(input.mapMode + 1);
        };
        // Metric map mode is set for the receipt, so the barcode height of 500 below is in metric
        // units.
        m_printer.SetMapMode(PTR_MM_METRIC);
        const auto now = clock.now();
        const std::u16string date = formatTime(now, "%B %d, %Y");
        const std::u16string time = formatTime(now, "%p %I:%M");
        const std::u16string barcode = u"123456789012";
        // Async mode lets the prints queue inside the transaction; the idle wait below lets them
        // finish.
        m_printer.SetAsyncMode(true);

        m_printer.TransactionPrint(kStation, PTR_TP_TRANSACTION);
        if (m_printer.GetResultCode() != OPOS_SUCCESS) {
            m_messages.show(u"Can't use a POS Printer.");
            restore();
            return;
        }
        m_printer.RotatePrint(kStation, PTR_RP_BITMAP | PTR_RP_BARCODE | PTR_RP_LEFT90);

        bool aborted = false;
        for (;;) {
            receiptBody(date, time);
            // The width is half the receipt line width; for example, 576 gives 288.
            m_printer.PrintBarCode(kStation, barcode, PTR_BCS_UPCA, 500, m_printer.GetRecLineWidth() / 2, PTR_BC_CENTER,
                                   PTR_BC_TEXT_BELOW);
            // Only the barcode's result is checked, and it decides whether the body is printed
            // again.
            if (m_printer.GetResultCode() == OPOS_SUCCESS) break;
            const MessageAnswer answer = m_messages.show(u"Fails to output to a printer.\n\nRetry?", kInfo,
                                                         MessageButtons::AbortRetryIgnore, MessageIcon::Question);
            // Ignore keeps what was queued and goes on to feed and cut. Retry clears the output
            // and prints body and barcode again. Abort clears it and skips the feed and cut.
            if (answer == MessageAnswer::Ignore) break;
            m_printer.ClearOutput();
            if (answer == MessageAnswer::Retry) continue;
            aborted = true;
            break;
        }

        // Rotation goes back to normal whatever the answer was.
        m_printer.RotatePrint(kStation, PTR_RP_NORMAL);
        if (aborted) {
            m_printer.ClearOutput();
        } else {
            // Feeds the number of lines the printer reports as needed to reach the paper cut, then
            // cuts if the printer can.
            m_printer.PrintNormal(kStation, ESC + (u"|" + decimal(m_printer.GetRecLinesToPaperCut()) + u"lF"));
            if (m_printer.GetCapRecPapercut()) m_printer.CutPaper(PTR_CP_FULLCUT);
        }

        // The printer becomes idle once its output is done; a printer that
        // never does is not waited for beyond idleWait.
        const auto deadline = std::chrono::steady_clock::now() + clock.idleWait;
        // Polls every 20 ms. With a printer that stays busy, the loop ends at the deadline and the
        // transaction is ended anyway.
        while (m_printer.GetState() != OPOS_S_IDLE && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));

        m_printer.TransactionPrint(kStation, PTR_TP_NORMAL);
        // The outcome is the end of the transaction, where the receipt is sent.
        const int rc = m_printer.GetResultCode();
        // Async mode is turned off, and the map mode restored, only after the result is read, so
        // these calls do not replace it.
        m_printer.SetAsyncMode(false);
        reportCode(rc, u"Print Receipt:Success");
        // Only a map mode the list can show is restored; -1 leaves metric mode set.
        if (input.mapMode >= 0 && input.mapMode <= 3) m_printer.SetMapMode(input.mapMode + 1);
    });
}

void PrinterPageLogic::statusUpdate(int status) {
    // Only cover and receipt-paper events change the ticks; any other event is ignored.
    switch (status) {
        case PTR_SUE_COVER_OPEN:
            state.check(ids::CoverOpen, true);
            break;
        case PTR_SUE_COVER_OK:
            state.check(ids::CoverOpen, false);
            break;
        case PTR_SUE_REC_EMPTY:
            // An empty receipt clears the near-empty tick as well.
            state.check(ids::PaperOut, true);
            state.check(ids::PaperNearEmpty, false);
            break;
        case PTR_SUE_REC_PAPEROK:
            state.check(ids::PaperOut, false);
            state.check(ids::PaperNearEmpty, false);
            break;
        default:
            break;
    }
}

// Acts only when DeviceEnabled differs from the last value seen. For example, the user enables the
// device, the next tick reads true against false, and the print controls are enabled. A throw
// shows its message and leaves m_lastEnabled unchanged, so the next tick tries again.
void PrinterPageLogic::timerTick() {
    guarded([&] {
        const bool enabled = m_printer.GetDeviceEnabled();
        if (enabled == m_lastEnabled) return;
        m_lastEnabled = enabled;
        setPrintControls(enabled);
    });
}

}  // namespace vornik::opostest
