// The printer service object: the print methods and the send-or-hold rule.

#include "Printer.h"
#include "PrinterInternal.h"

#include "device/DeviceConfig.h"
#include "infra/BinaryConversion.h"
#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "infra/Text.h"
#include "pipeline/StoredImages.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Image.h"

#include <conlink/Conlink.h>
#include <conlink/ConlinkPresence.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vornik::so {

using namespace platform;
using namespace printer_detail;

namespace {

// The 46-character text that PrintNormal treats as empty: ESC "|bC", 41 spaces, LF.
bool isEmptyBoldLine(const std::u16string& data) {
    // The pattern is lower case and each A–Z character of the data is lowered before comparing, so
    // "\x1b|bC", "\x1b|BC" and "\x1b|bc" all match. ESC, '|', spaces and LF pass through
    // unchanged. The size test first rejects anything that is not 4 + 41 + 1 = 46 characters.
    static const std::u16string empty = u"\x1b|bc" + std::u16string(41, u' ') + u"\n";
    if (data.size() != empty.size()) return false;
    for (std::size_t i = 0; i < data.size(); ++i) {
        char16_t c = data[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != empty[i]) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Print methods

void ZoriraRIdirOzereza::buildPrefix(Cmd& prefix, bool sending) {
    // Only a prefix for a job sent right away selects the peripheral; a prefix for held output
    // (sending false) leaves it out.
    if (sending) prefix.SelectPeripheral(1);
    prefix.SetJustification(0);
    prefix.SetLeftMargin(0, 0);
    // Upside-down is set only when the rotation equals PTR_RP_ROTATE180 exactly; a value with any
    // other bit added gives 0.
    prefix.SetUpsideDown(m_rotation == PTR_RP_ROTATE180 ? 1 : 0);
    const CharacterSetChoice characters = characterSetChoice(m_characterSet);
    prefix.SelectDoubleByteCode(characters.doubleByte);
    prefix.SelectCodeTable(characters.table);
    prefix.SetCharacterSize(0);
    prefix.SetFs3Value(30);
    std::vector<std::uint8_t> logo;
    // The top logo is slot 0 and is parsed by a fresh parser in the current map mode, so its
    // escape sequences do not change m_keptParser's styles. appendBottomLogo does the same with
    // slot 1, appending to m_cmd.
    if (g_topLogoRequested.load() && CopyBitmapEntry(g_logos, 0, logo)) {
        OposDataParser fresh(m_mapMode);
        fresh.OposCmdAndDataParing(WidenAnsiBytes(std::string(logo.begin(), logo.end())), prefix);
    }
}

void ZoriraRIdirOzereza::appendBottomLogo() {
    std::vector<std::uint8_t> logo;
    if (g_bottomLogoRequested.load() && CopyBitmapEntry(g_logos, 1, logo)) {
        OposDataParser fresh(m_mapMode);
        fresh.OposCmdAndDataParing(WidenAnsiBytes(std::string(logo.begin(), logo.end())), m_cmd);
    }
}

// Puts the prefix in front of the buffer: with prefix P and buffer T, m_cmd becomes PT. On a held
// buffer each call puts its prefix before everything held so far. After two held calls the buffer
// reads P2 P1 T1 T2.
void ZoriraRIdirOzereza::joinPrefix(Cmd& prefix) {
    prefix.Append(m_cmd);
    m_cmd.Clear();
    m_cmd.Append(prefix);
}

// While output is held the commands stay in m_cmd for a later sendJob or closeRotatedPage.
int ZoriraRIdirOzereza::endOutput() {
    if (outputHeld()) return 0;
    return sendJob();
}

int ZoriraRIdirOzereza::sendJob() {
    if (const int refused = refuseIfOffline(false); refused != 0) {
        m_cmd.Clear();  // a refused job does not come out with the next one
        return refused;
    }
    if (const int rc = sendOutput(); rc != 0) return outputFailed(rc);
    return 0;
}

void ZoriraRIdirOzereza::PrintNormal(int station, const std::u16string& data, bool immediate) {
    const char* name = immediate ? "PrintImmediate" : "PrintNormal";
    log(4, std::string(">>> ") + name);
    // PrintImmediate passes false to readiness, and PrintNormal passes true.
    if (const int rc = readiness(!immediate)) {
        m_resultCode = rc;
        return;
    }
    requireStation(station, immediate ? "PrintImmediate:Invalid Station" : "PrintNormal:Invalid Station");
    dumpData(data.c_str());
    // Only PrintNormal skips this line; PrintImmediate prints it.
    if (!immediate && isEmptyBoldLine(data)) {
        log(4, "<<< PrintNormal EmptyData");
        m_resultCode = 0;
        return;
    }
    // In Unicode mode the text stays UTF-16 for translate, and bytes (UTF-8) serve only the log
    // and the empty test. Otherwise decodeInput's bytes go to OposCmdAndDataParing.
    const bool unicode = unicodeMode();
    const std::u16string text = unicode ? unicodeInput(data) : std::u16string();
    const std::string bytes = unicode ? utf16ToUtf8(text) : decodeInput(data);
    // Cleared before parsing, so a logo request from an earlier call does not carry into this one.
    g_topLogoRequested = 0;
    g_bottomLogoRequested = 0;
    log(5, std::string(" ") + name + bytes);

    // Held output is parsed by m_keptParser, so styles carry from one call to the next. The
    // longest line count is what closeRotatedPage uses to size the page.
    if (outputHeld()) {
        m_keptParser.SetMapMode(m_mapMode);
        const int count = unicode ? translate(m_keptParser, text)
                                  : m_keptParser.OposCmdAndDataParing(WidenAnsiBytes(bytes), m_cmd);
        if (count > m_longestLine) m_longestLine = count;
        EscCmd prefix;
        buildPrefix(prefix, false);
        appendBottomLogo();
        joinPrefix(prefix);
        // Recorded after the prefix is joined, so translate can tell whether anything has gone
        // into the buffer since this text selected its table.
        if (unicode) m_textStateRevision = m_cmd.Revision();
        log(5, std::string(" ") + name + " APPend");
        log(4, std::string("<<< ") + name);
        m_resultCode = 0;
        return;
    }
    log(5, std::string(" ") + name + " Call dataParse");
    // Empty data returns before the offline test, so nothing is sent. PrintImmediate goes on and
    // sends a prefix alone.
    if (!immediate && bytes.empty()) {
        m_resultCode = 0;
        log(4, std::string("<<< ") + name);
        return;
    }
    // Returns before parsing, so nothing of this call is appended.
    if (refuseIfOffline(true) != 0) return;
    // A fresh parser: styles kept by m_keptParser for held output do not apply to output sent
    // right away.
    OposDataParser fresh(m_mapMode);
    if (unicode) translate(fresh, text);
    else fresh.OposCmdAndDataParing(WidenAnsiBytes(bytes), m_cmd);
    EscCmd prefix;
    buildPrefix(prefix, true);
    appendBottomLogo();
    joinPrefix(prefix);
    // On failure ResultCodeExtended keeps its earlier value.
    if (const int rc = sendOutput(); rc != 0) {
        outputFailed(rc);
        return;
    }
    m_resultCodeExtended = kExtendedSuccess;
    m_resultCode = 0;
    log(4, std::string("<<< ") + name);
}

bool ZoriraRIdirOzereza::unicodeMode() const { return m_characterSet == kUnicodeCharacterSet; }

std::u16string ZoriraRIdirOzereza::unicodeInput(const std::u16string& text) {
    // With a BinaryConversion in force the text is narrowed, checked, decoded to bytes, and those
    // bytes are read as UTF-8.
    if (binaryConversion() == BC_NONE) return text;
    const std::string digits = ansi(text);
    if (!FitsBinaryConversion(digits, binaryConversion()))
        refuse(OPOS_E_ILLEGAL, "Invalid data for the BinaryConversion in force");
    return utf8ToUtf16(DecodeBinaryConversion(digits, binaryConversion()));
}

int ZoriraRIdirOzereza::translate(OposDataParser& parser, const std::u16string& text) {
    // An empty buffer gets the prefix, which selects the starting table;
    // otherwise the printer has what the buffer's text selected last, as
    // long as nothing else went in after it (a bar code opening the next job
    // after the prefix, a page frame that selects the starting table at its
    // end): then the first run selects its table whatever it is.
    if (m_cmd.Length() == 0) {
        // An empty buffer starts at table 16 with double-byte off and keeps the reverse setting.
        m_textState = text::TextState{kUnicodeStartTable, false, m_textState.reverse};
    } else if (m_cmd.Revision() != m_textStateRevision) {
        // A table of -1 matches no real table, so the first run selects its own.
        m_textState.table = -1;
        m_textState.doubleByte = false;
    }
    text::TranslateOptions options;
    // 384 dots for paper type 1, 576 for any other.
    options.maxWidth = paperWidthDots();
    // Upside-down printing (ESC {) turns characters, not images: the driver
    // turns its lines itself. In page mode ESC { turns nothing.
    options.upsideDown = m_rotation == PTR_RP_ROTATE180 && !(m_outputMode & kHeldPageMode);
    // A refused call takes back what it appended (handle()): the table it selected goes with it.
    const text::TextState before = m_textState;
    text::TranslateResult result;
    try {
        result = text::TranslateUnicode(text, parser, text::CodeTables::model(), m_textState, options, m_cmd);
    } catch (...) {
        m_textState = before;
        throw;
    }
    if (result.rasterLines > 0)
        log(5, " Unicode: " + NumToString(result.rasterLines) + " line(s) drawn by the driver");
    // Cut-short text counts 0, so in held mode it never raises the longest line.
    return result.cutShort ? 0 : result.characters;
}

int ZoriraRIdirOzereza::ValidateData(int station, const std::u16string& data) {
    if (station != PTR_S_RECEIPT) {
        refuse(OPOS_E_ILLEGAL, "ValidateData invalid station");
    }
    if (unicodeMode()) return text::ValidateUnicode(unicodeInput(data), m_keptParser, text::CodeTables::model());
    return m_keptParser.ValidateOposData(WidenAnsiBytes(decodeInput(data)));
}

int ZoriraRIdirOzereza::CutPaper(int percentage) {
    // Any percentage but 50, 0 and 100 included, gives a full cut.
    if (percentage == 50) m_cmd.PartialCut();
    else m_cmd.FullCut();
    if (const int rc = endOutput(); rc != 0) return rc;
    m_resultCodeExtended = kExtendedSuccess;
    return 0;
}

int ZoriraRIdirOzereza::MarkFeed(int type) {
    if (const int rc = readiness()) return rc;
    if (type != 2) {
        refuse(OPOS_E_ILLEGAL, "MarkFeed type not supported by printer");
    }
    m_cmd.FeedNewLines(4);
    if (const int rc = endOutput(); rc != 0) return rc;
    m_resultCodeExtended = kExtendedSuccess;
    return 0;
}

int ZoriraRIdirOzereza::TransactionPrint(int station, int control) {
    m_resultCode = OPOS_E_ILLEGAL;
    if (station != PTR_S_RECEIPT) refuse(OPOS_E_ILLEGAL, "TransactionPrint invalid station");
    if (control != PTR_TP_TRANSACTION && control != PTR_TP_NORMAL) refuse(OPOS_E_ILLEGAL, "TransactionPrint Bad 'Control' parameter.");
    // TRANSACTION only sets the hold. NORMAL drops it and sends everything held through sendJob,
    // which discards the buffer when the printer is offline.
    EscCmd discard;  // the style flags are cleared without emitting anything
    if (control == PTR_TP_TRANSACTION) {
        m_outputMode |= kHeldTransaction;
        m_keptParser.ResetStyles(discard);
    } else {
        m_outputMode &= ~kHeldTransaction;
        m_keptParser.ResetStyles(discard);
        if (const int rc = sendJob(); rc != 0) return rc;
    }
    m_resultCodeExtended = kExtendedSuccess;
    return 0;
}

int ZoriraRIdirOzereza::closeRotatedPage() {
    // Nothing is held, so there is no page to frame.
    if (m_cmd.Length() == 0) return 0;
    EscCmd page;
    page.SelectPageMode();
    // The width is fixed at 512. The height is 504 up to a longest line of 20; beyond that it is
    // longest × 24 + 24, so 30 gives 744.
    page.SetPageArea(0, 0, 512, m_longestLine <= 20 ? 504 : m_longestLine * 24 + 24);
    int direction = PTR_RP_NORMAL;
    // ROTATE180 is tested first, as in outputQuarterTurned, so a value holding all its bits is
    // never taken as a quarter turn.
    if ((m_rotation & PTR_RP_ROTATE180) == PTR_RP_ROTATE180) direction = PTR_RP_ROTATE180;
    else if ((m_rotation & PTR_RP_RIGHT90) == PTR_RP_RIGHT90) direction = PTR_RP_RIGHT90;
    else if ((m_rotation & PTR_RP_LEFT90) == PTR_RP_LEFT90) direction = PTR_RP_LEFT90;
    page.SetPageDirection(direction);
    const CharacterSetChoice characters = characterSetChoice(m_characterSet);
    page.SelectDoubleByteCode(characters.doubleByte);
    page.SelectCodeTable(characters.table);
    page.FeedDots(21);
    page.Append(m_cmd);
    m_cmd.Clear();
    // The page frame now comes before the held text, and PrintPage follows it.
    m_cmd.Append(page);
    m_cmd.PrintPage();
    int rc = 0;
    // Inside a transaction the finished page stays in m_cmd and goes out with the transaction.
    // Otherwise it is sent and cleared, and cleared too when the send fails.
    if (!(m_outputMode & kHeldTransaction)) {
        rc = SendCmd();
        m_cmd.Clear();
    }
    if (rc != 0) return outputFailed(rc);
    m_resultCode = 0;
    return 0;
}

int ZoriraRIdirOzereza::RotatePrint(int station, int rotation) {
    log(4, ">>> RotatePrint:" + NumToString(rotation));
    if (const int rc = readiness()) return rc;
    m_resultCode = OPOS_E_ILLEGAL;
    if (station != PTR_S_RECEIPT) refuse(OPOS_E_ILLEGAL, "RotatePrint:Invalid Station");
    // A held page is closed only when the rotation changes, so repeated calls with the same value
    // keep adding to one page.
    auto flush = [&] {
        return (m_outputMode & kHeldRotated) && m_rotation != rotation ? closeRotatedPage() : 0;
    };
    if (const int rc = flush(); rc != 0) return rc;
    // RIGHT90, LEFT90 or the BARCODE bit set the hold. ROTATE180 and the BITMAP bit leave
    // m_outputMode as it was. Any other value, NORMAL included, drops the hold. ROTATE180 is
    // tested before the bit tests.
    if (rotation == PTR_RP_RIGHT90 || rotation == PTR_RP_LEFT90) {
        m_outputMode |= kHeldRotated;
    } else if (rotation == PTR_RP_ROTATE180) {
    } else if (rotation & PTR_RP_BARCODE) {
        m_outputMode |= kHeldRotated;
        log(4, ">>> RotatePrint: PTR_RP_BARCODE&Rotation");
    } else if (rotation & PTR_RP_BITMAP) {
    } else {
        m_outputMode &= ~kHeldRotated;
    }
    // Stored in every case, so buildPrefix and closeRotatedPage read the new value.
    m_rotation = rotation;
    // Reset so the next page is sized by its own lines only.
    m_longestLine = 0;
    m_resultCodeExtended = kExtendedSuccess;
    log(4, "<<< RotatePrint");
    return 0;
}

}  // namespace vornik::so
