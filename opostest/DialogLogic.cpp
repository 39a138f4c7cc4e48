/*
 * Holds the page logic that sits between the dialogs and the printer wrapper. It maps capability
 * codes to display text and parses or writes the page-mode print area. It also runs the bitmap
 * operations: file-based, index-based, and in-memory as nibble-encoded text. Each operation that
 * calls the printer runs inside showFailures, so a DispatchError or other exception becomes a
 * message and not an escape. Success or failure of a call is judged from ResultCode read after it.
 */
#include "DialogLogic.h"

#include "DispatchError.h"
#include "PoText.h"
#include "platform/CodePages.h"
#include "vornik/OposConstants.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vornik::opostest {

using namespace opos;

namespace {

const std::u16string kInfo = u"Info";

// Catches DispatchError before std::exception, so the control's own failure text is shown and not
// the generic what() message.
template <typename Fn>
void showFailures(MessageSeam& messages, Fn&& fn) {
    try {
        fn();
    } catch (const DispatchError& e) {
        messages.show(e.description());
    } catch (const std::exception& e) {
        messages.show(platform::utf8ToUtf16(e.what()));
    }
}

// A decimal field as atoi reads it.
int atoiOf(const std::u16string& text) { return std::atoi(platform::utf16ToUtf8(text).c_str()); }

}  // namespace

// An unlisted value gives an empty string, not "None" as the other mappers do.
std::u16string characterSetText(int value) {
    switch (value) {
        case 1:
            return u"Alpha";
        case 10:
            return u"KANA";
        case 11:
            return u"Kanji";
        case 997:
            return u"Unicode";
        case 998:
            return u"ASCII";
        default:
            return {};
    }
}

std::u16string cartridgeSensorText(int value) {
    switch (value) {
        case 1:
            return u"Removed";
        case 2:
            return u"Empty";
        case 4:
            return u"Near end";
        case 8:
            return u"Cleaning";
        default:
            return u"None";
    }
}

// Compared as unsigned so the top-bit value, which is negative as int32, can be matched.
std::u16string recColorText(std::int32_t value) {
    switch (static_cast<std::uint32_t>(value)) {
        case 2:
            return u"Custom1";
        case 4:
            return u"Custom2";
        case 8:
            return u"Custom3";
        case 16:
            return u"Custom4";
        case 32:
            return u"Custom5";
        case 64:
            return u"Custom6";
        case 256:
            return u"CYAN";
        case 512:
            return u"Magenta";
        case 1024:
            return u"Yellow";
        case 0x80000000u:
            return u"Full";
        default:
            return u"Primary";
    }
}

std::u16string markFeedText(int value) {
    switch (value) {
        case 1:
            return u"Take up";
        case 2:
            return u"Curter";
        case 4:
            return u"Current top of form";
        case 8:
            return u"Next top of form";
        default:
            return u"None";
    }
}

std::u16string ruledLineText(int value) {
    switch (value) {
        case 1:
            return u"Horizontal";
        case 2:
            return u"Vertical";
        default:
            return u"None";
    }
}

// The ids 1078 to 1099 are contiguous, so row i holds id 1078 + i. set relies on this for its
// indexing.
std::vector<CapabilityRow> readCapabilities(COPOSPOSPrinter1& p) {
    std::vector<CapabilityRow> rows = {
        {1078, "CapCharacterSet", {}},   {1079, "CapRecBarCode", {}},         {1080, "CapRecBitmap", {}},
        {1081, "CapRecBold", {}},        {1082, "CapRecCartridgeSensor", {}}, {1083, "CapRecColor", {}},
        {1084, "CapRecDHigh", {}},       {1085, "CapRecDWide", {}},           {1086, "CapRecDWideDHigh", {}},
        {1087, "CapRecEmptySensor", {}}, {1088, "CapRecItalic", {}},          {1089, "CapRecLeft90", {}},
        {1090, "CapRecMarkFeed", {}},    {1091, "CapRecNearEndSensor", {}},   {1092, "CapRecPageMode", {}},
        {1093, "CapRecPaperCut", {}},    {1094, "CapRecPresent", {}},         {1095, "CapRecRight90", {}},
        {1096, "CapRecRotate180", {}},   {1097, "CapRecRuledLine", {}},       {1098, "CapRecStamp", {}},
        {1099, "CapRecUnderLine", {}},
    };
    // An id outside 1078 to 1099 would index past the 22 rows.
    auto set = [&](int id, std::u16string value) {
        rows[static_cast<std::size_t>(id - 1078)].value = std::move(value);
    };
    // Read in the order the control is asked.
    set(1078, characterSetText(p.GetCapCharacterSet()));
    set(1079, boolText(p.GetCapRecBarCode()));
    set(1080, boolText(p.GetCapRecBitmap()));
    set(1081, boolText(p.GetCapRecBold()));
    set(1084, boolText(p.GetCapRecDhigh()));
    set(1085, boolText(p.GetCapRecDwide()));
    set(1086, boolText(p.GetCapRecDwideDhigh()));
    set(1087, boolText(p.GetCapRecEmptySensor()));
    set(1088, boolText(p.GetCapRecItalic()));
    set(1089, boolText(p.GetCapRecLeft90()));
    set(1091, boolText(p.GetCapRecNearEndSensor()));
    set(1092, boolText(p.GetCapRecPageMode()));
    set(1093, boolText(p.GetCapRecPapercut()));
    set(1094, boolText(p.GetCapRecPresent()));
    set(1095, boolText(p.GetCapRecRight90()));
    set(1096, boolText(p.GetCapRecRotate180()));
    set(1098, boolText(p.GetCapRecStamp()));
    set(1099, boolText(p.GetCapRecUnderline()));
    set(1083, recColorText(p.GetCapRecColor()));
    set(1082, cartridgeSensorText(p.GetCapRecCartridgeSensor()));
    set(1090, markFeedText(p.GetCapRecMarkFeed()));
    set(1097, ruledLineText(p.GetCapRecRuledLine()));
    return rows;
}

// Every field is set to 0 first, so missing fields and empty input read as 0. Example: "10,20,300"
// gives x 10, y 20, width 300, height 0. Fields after the fourth are ignored, and a field atoi
// can't read gives 0.
void parsePrintArea(const std::u16string& area, PageModeRecord& record) {
    int* parts[] = {&record.x, &record.y, &record.width, &record.height};
    for (int* part : parts) *part = 0;
    if (area.empty()) return;
    const std::string text = platform::utf16ToUtf8(area);
    std::size_t start = 0;
    for (int* part : parts) {
        // A trailing comma leaves start equal to the size, so the next field reads the empty
        // string and becomes 0.
        if (start > text.size()) break;
        const std::size_t comma = text.find(',', start);
        *part = std::atoi(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start).c_str());
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
}

// Direction is stored as a list index from 0 to 3; any value that is not listed reads as 0.
PageModeRecord readPageModeRecord(COPOSPOSPrinter1& printer) {
    PageModeRecord r;
    parsePrintArea(printer.GetPageModePrintArea(), r);
    r.horizontalPosition = printer.GetPageModeHorizontalPosition();
    r.verticalPosition = printer.GetPageModeVerticalPosition();
    switch (printer.GetPageModePrintDirection()) {
        case PTR_PD_BOTTOM_TO_TOP:
            r.direction = 1;
            break;
        case PTR_PD_RIGHT_TO_LEFT:
            r.direction = 2;
            break;
        case PTR_PD_TOP_TO_BOTTOM:
            r.direction = 3;
            break;
        default:
            r.direction = 0;
            break;
    }
    return r;
}

// Parses every field with atoi, writes the area as "x,y,width,height", and sends direction + 1.
// ResultCode is read once, after all four puts. A failed put throws, so the puts after it are
// skipped.
void PageModeLogic::setting(const std::u16string& x, const std::u16string& y, const std::u16string& width,
                            const std::u16string& height, const std::u16string& horizontal,
                            const std::u16string& vertical, int direction) {
    showFailures(m_messages, [&] {
        record = {atoiOf(x), atoiOf(y), atoiOf(width), atoiOf(height), atoiOf(horizontal), atoiOf(vertical), direction};
        char area[64];
        std::snprintf(area, sizeof area, "%d,%d,%d,%d", record.x, record.y, record.width, record.height);
        m_printer.SetPageModePrintArea(platform::utf8ToUtf16(area));
        m_printer.SetPageModeHorizontalPosition(record.horizontalPosition);
        m_printer.SetPageModeVerticalPosition(record.verticalPosition);
        m_printer.SetPageModePrintDirection(direction + 1);
        const int rc = m_printer.GetResultCode();
        m_messages.show(rc == OPOS_SUCCESS ? std::u16string(u"Set Success.") : resultCodeText(rc), kInfo);
    });
}

// Each byte becomes two characters, 0x30 plus the high nibble and then the low nibble. Example:
// 0xA5 gives 0x3A, 0x35.
std::u16string encodeNibbles(const std::vector<std::uint8_t>& bytes) {
    std::u16string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += static_cast<char16_t>(0x30 + (b >> 4));
        out += static_cast<char16_t>(0x30 + (b & 0x0F));
    }
    return out;
}

void BitmapProcessLogic::guarded(const std::function<void()>& operation) { showFailures(m_messages, operation); }

// The default width is a third of the receipt line width. Example: 576 gives "192".
void BitmapProcessLogic::initialise() {
    index = 0;
    alignment = 0;
    guarded([&] { width = platform::utf8ToUtf16(std::to_string(m_printer.GetRecLineWidth() / 3)); });
}

bool BitmapProcessLogic::requireFile() {
    if (!fileName.empty()) return true;
    m_messages.show(u"Please Select File,The file name can't be empty", kInfo);
    return false;
}

int BitmapProcessLogic::alignmentValue() const {
    switch (alignment) {
        case 1:
            return PTR_BM_CENTER;
        case 2:
            return PTR_BM_RIGHT;
        default:
            return PTR_BM_LEFT;
    }
}

int BitmapProcessLogic::widthValue() const { return atoiOf(width); }

// Stays silent on success; shows only a failing code.
void BitmapProcessLogic::failed() {
    const int rc = m_printer.GetResultCode();
    if (rc != OPOS_SUCCESS) m_messages.show(resultCodeText(rc), kInfo);
}

void BitmapProcessLogic::setBitmap() {
    if (!requireFile()) return;
    guarded([&] {
        // index counts from 0, but the bitmap number starts at 1.
        m_printer.SetBitmap(index + 1, PTR_S_RECEIPT, fileName, widthValue(), alignmentValue());
        failed();
    });
}

// Needs no file. It prints a line, then the escape sequence for the stored bitmap. Example: index
// 0 gives ESC "|1B".
void BitmapProcessLogic::printSetBitmap() {
    const std::u16string number = platform::utf8ToUtf16(std::to_string(index + 1));
    const std::u16string data =
        u"Call Set Bitmap Index num " + number + u"\n" + std::u16string(1, 0x1B) + u"|" + number + u"B";
    guarded([&] {
        m_printer.PrintNormal(PTR_S_RECEIPT, data);
        failed();
    });
}

void BitmapProcessLogic::printBitmap() {
    if (!requireFile()) return;
    guarded([&] {
        m_printer.PrintBitmap(PTR_S_RECEIPT, fileName, widthValue(), alignmentValue());
        failed();
    });
}

void BitmapProcessLogic::printMemoryBitmap() {
    if (!requireFile()) return;
    // Reads the whole file into memory before any call to the printer.
    std::ifstream file(platform::utf16ToUtf8(fileName), std::ios::binary);
    if (!file) {
        m_messages.show(u"Cannot open bitmap file.");
        return;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::u16string data = encodeNibbles(bytes);
    guarded([&] {
        // Nibble conversion matches how encodeNibbles encoded data.
        m_printer.SetBinaryConversion(OPOS_BC_NIBBLE);
        // BinaryConversion goes back to none whatever happens.
        try {
            // The type argument is fixed at 1.
            m_printer.PrintMemoryBitmap(PTR_S_RECEIPT, data, 1, widthValue(), alignmentValue());
            const int rc = m_printer.GetResultCode();
            if (rc != OPOS_SUCCESS) {
                const int extended = m_printer.GetResultCodeExtended();
                char text[128];
                std::snprintf(text, sizeof text, "Cannot use a POS Printer\nResultCode = %ld\nResultCodeExtended = %ld",
                              static_cast<long>(rc), static_cast<long>(extended));
                m_messages.show(platform::utf8ToUtf16(text));
            }
        } catch (...) {
            m_printer.SetBinaryConversion(OPOS_BC_NONE);
            throw;
        }
        m_printer.SetBinaryConversion(OPOS_BC_NONE);
    });
}

}  // namespace vornik::opostest
