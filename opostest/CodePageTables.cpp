/*
 * Holds the printer page's code-page list and turns typed text into the bytes a printer of a given
 * code page expects. The two Lao maps are built once, on first use: each starts from its own
 * entries for the lower characters and then applies every run of kLaoRuns with that table's
 * starting byte. Every other code page goes through the platform converter, and the result is cut
 * to a prefix of whole characters. convertForPrinting then carries those bytes as UTF-16 in the
 * process's ANSI code page.
 */
#include "CodePageTables.h"

#include "platform/CodePages.h"

namespace vornik::opostest {
namespace {

// Lao encoding reads at most this many UTF-16 units of the text, and turns each one into exactly
// one byte.
constexpr std::size_t kLaoMaxChars = 260;
// Byte limit for every code page except 1132 and 1133; encodeForPrinter never returns more bytes
// than this for them.
constexpr std::size_t kMaxEncodedBytes = 259;

// A run of characters mapped one to one onto a run of bytes.
struct LaoRun {
    // Inclusive range of characters; last is never below first in any row.
    char16_t first, last;
    // The byte that first gets in each table; each later character in the run gets the next byte.
    std::uint8_t byte1132, byte1133;
};

// Worked example: {0x0E94, 0x0E97, 0x53, 0xA9} maps 0x0E96 to 0x53 + 2 = 0x55 in the 1132 map and
// to 0xA9 + 2 = 0xAB in the 1133 map.
const LaoRun kLaoRuns[] = {
    {0x0E81, 0x0E82, 0x42, 0xA1}, {0x0E84, 0x0E84, 0x44, 0xA3}, {0x0E87, 0x0E88, 0x45, 0xA4},
    {0x0E8A, 0x0E8A, 0x48, 0xA7}, {0x0E8D, 0x0E8D, 0x52, 0xA8}, {0x0E94, 0x0E97, 0x53, 0xA9},
    {0x0E99, 0x0E9A, 0x57, 0xAD}, {0x0E9B, 0x0E9F, 0x62, 0xAF}, {0x0EA1, 0x0EA2, 0x67, 0xB4},
    {0x0EA3, 0x0EA3, 0x72, 0xB6}, {0x0EA5, 0x0EA5, 0x73, 0xB7}, {0x0EA7, 0x0EA7, 0x74, 0xB8},
    {0x0EAA, 0x0EAA, 0x47, 0xA6}, {0x0EAB, 0x0EAB, 0x75, 0xB9}, {0x0EAD, 0x0EAE, 0x76, 0xBA},
    {0x0EAF, 0x0EB0, 0x8C, 0xBF}, {0x0EB1, 0x0EB1, 0xAB, 0xCA}, {0x0EB2, 0x0EB3, 0x8E, 0xC1},
    {0x0EB4, 0x0EB9, 0x9A, 0xC3}, {0x0EBB, 0x0EBB, 0xAC, 0xCB}, {0x0EBC, 0x0EBC, 0xAA, 0xC9},
    {0x0EBD, 0x0EBD, 0xAD, 0xCC}, {0x0EC0, 0x0EC4, 0xBB, 0xD0}, {0x0EC6, 0x0EC6, 0xDB, 0xDB},
    {0x0EC8, 0x0ECC, 0xCB, 0xD5}, {0x0ECD, 0x0ECD, 0xDA, 0xDA}, {0x0ED0, 0x0ED9, 0xB0, 0xF0},
    {0x0EDC, 0x0EDD, 0xDD, 0xDD},
};

// Inclusive on both ends, so first == last adds one entry. The byte sum is cast to uint8_t, so it
// wraps modulo 256, and m[c] replaces any earlier entry for c. Example: addRun(m, 0x41, 0x49,
// 0xC1) maps 0x45 to 0xC5.
void addRun(std::map<char16_t, std::uint8_t>& m, char16_t first, char16_t last, std::uint8_t byte) {
    for (char16_t c = first; c <= last; ++c) m[c] = static_cast<std::uint8_t>(byte + (c - first));
}

// Maps 0x20 to 0x7F onto the same values, adds four single characters, then the runs; every
// character below 0x20 stays out of the map.
std::map<char16_t, std::uint8_t> buildLao1133() {
    std::map<char16_t, std::uint8_t> m;
    addRun(m, 0x20, 0x7F, 0x20);
    m[0x00A2] = 0xFC;
    m[0x00AC] = 0xFD;
    m[0x00A6] = 0xFE;
    m[0x20AD] = 0xDF;
    for (const auto& r : kLaoRuns) addRun(m, r.first, r.last, r.byte1133);
    return m;
}

// Fills this table from single pairs, then ranges, then the Lao runs, so each character here gets
// a byte that differs from the 1133 map.
std::map<char16_t, std::uint8_t> buildLao1132() {
    std::map<char16_t, std::uint8_t> m;
    // The ASCII part follows the EBCDIC-like layout of this printer table.
    const std::pair<char16_t, std::uint8_t> singles[] = {
        {0x20, 0x40}, {0x21, 0x5A}, {0x22, 0x7F}, {0x23, 0x7B}, {0x24, 0x5B}, {0x25, 0x6C}, {0x26, 0x50},
        {0x27, 0x7D}, {0x28, 0x4D}, {0x29, 0x5D}, {0x2A, 0x5C}, {0x2B, 0x4E}, {0x2C, 0x6B}, {0x2D, 0x60},
        {0x2E, 0x4B}, {0x2F, 0x61}, {0x3A, 0x7A}, {0x3B, 0x5E}, {0x3C, 0x4C}, {0x3D, 0x7E}, {0x40, 0x7C},
        {0x5B, 0x49}, {0x5C, 0xE0}, {0x5D, 0x59}, {0x5E, 0x69}, {0x5F, 0x6D}, {0x60, 0x79}, {0x7B, 0xC0},
        {0x7C, 0x4F}, {0x7D, 0xD0}, {0x7E, 0xA1}, {0xA2, 0x4A}, {0xA6, 0x6A}, {0xAC, 0x5F}, {0x20AD, 0x70},
    };
    for (const auto& [c, b] : singles) m[c] = b;
    addRun(m, 0x30, 0x39, 0xF0);
    addRun(m, 0x3E, 0x3F, 0x6E);
    addRun(m, 0x41, 0x49, 0xC1);
    addRun(m, 0x4A, 0x52, 0xD1);
    addRun(m, 0x53, 0x5A, 0xE2);
    addRun(m, 0x61, 0x69, 0x81);
    addRun(m, 0x6A, 0x72, 0x91);
    addRun(m, 0x73, 0x7A, 0xA2);
    for (const auto& r : kLaoRuns) addRun(m, r.first, r.last, r.byte1132);
    return m;
}

// Each UTF-16 unit is looked up on its own, so the half of a surrogate pair is never found, since
// every key is at most 0x20AD, and comes out as missing.
std::string encodeLao(const std::u16string& text, const std::map<char16_t, std::uint8_t>& map, char missing) {
    std::string out;
    const std::size_t n = std::min(text.size(), kLaoMaxChars);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto it = map.find(text[i]);
        out += it != map.end() ? static_cast<char>(it->second) : missing;
    }
    return out;
}

}  // namespace

// A function-local static, so the vector is built once, on the first call. printerByte is
// different in each row, but codePage is not: for example, rows 7, 8 and 21 all use 866.
const std::vector<CodePageEntry>& codePageList() {
    static const std::vector<CodePageEntry> list = {
        {"GBK [Simplified Chinese]", 255, 936},
        {"BIG5 [Traditional Chinese]", 254, 950},
        {"UTF-8", 253, 65001},
        {"CP437 [Std.Europe]", 0, 437},
        {"Katakana", 1, 932},
        {"CP850 [Multilingual]", 2, 850},
        {"CP860 [Portuguese]", 3, 860},
        {"CP863 [Canadian]", 4, 863},
        {"CP865 [Nordic]", 5, 865},
        {"CP1251 [Cyrillic]", 6, 1251},
        {"CP866 [Cyrillic]", 7, 866},
        {"MIK [Cyrillic/Bulgarian]", 8, 866},
        {"CP755 [East Europe]", 9, 755},
        {"Iran", 10, 720},
        {"CP862 [Hebrew]", 15, 862},
        {"CP1252 [Latin I]", 16, 1252},
        {"CP1253 [Greek]", 17, 1253},
        {"CP852 [Latina 2]", 18, 852},
        {"CP858 [Multilingual Latin I + Euro]", 19, 858},
        {"Iran II", 20, 720},
        {"Latvian", 21, 866},
        {"CP864 [Arabic]", 22, 864},
        {"ISO-8859-1 [West Europe]", 23, 28591},
        {"CP737 [Greek]", 24, 737},
        {"CP1257 [Baltic]", 25, 1257},
        {"Thai", 26, 874},
        {"CP720 [Arabic]", 27, 720},
        {"CP855 [Cyrillic]", 28, 855},
        {"CP857 [Turkish]", 29, 857},
        {"CP1250 [Central Europe]", 30, 1250},
        {"CP775 [Baltic]", 31, 775},
        {"CP1254 [Turkish]", 32, 1254},
        {"CP1255 [Hebrew]", 33, 1255},
        {"CP1256 [Arabic]", 34, 1256},
        {"CP1258 [Vietnam]", 35, 1258},
        {"ISO-8859-2 [Latin 2]", 36, 28592},
        {"ISO-8859-3 [Latin 3]", 37, 28593},
        {"ISO-8859-4 [Baltic]", 38, 28594},
        {"ISO-8859-5 [Cyrillic]", 39, 28595},
        {"ISO-8859-6 [Arabic]", 40, 28596},
        {"ISO-8859-7 [Greek]", 41, 28597},
        {"ISO-8859-8 [Hebrew]", 42, 28598},
        {"ISO-8859-9 [Turkish]", 43, 28599},
        {"ISO-8859-15 [Latin 9]", 44, 28605},
        {"Thai2", 45, 874},
        {"CP856", 46, 856},
        {"CP874", 47, 874},
        {"CP01132[LAO]", 50, 1132},
        {"CP01133[LAO]", 51, 1133},
    };
    return list;
}

// Looks for an exact match on the name. A name that is not found returns 0, which is also the byte
// of the CP437 row.
int printerByteForName(const std::string& name) {
    for (const auto& e : codePageList())
        if (name == e.name) return e.printerByte;
    return 0;
}

// Example: 50 gives 1132, and 48 (not in the list) falls through to 437. The bytes 0 and 11 to 14
// return 437 before the search.
unsigned codePageForByte(int printerByte) {
    if (printerByte == 0 || (printerByte >= 11 && printerByte <= 14)) return 437;
    for (const auto& e : codePageList())
        if (e.printerByte == printerByte) return e.codePage;
    return 437;
}

// Built on first use and kept for the life of the process.
const std::map<char16_t, std::uint8_t>& laoMap1132() {
    static const auto map = buildLao1132();
    return map;
}

const std::map<char16_t, std::uint8_t>& laoMap1133() {
    static const auto map = buildLao1133();
    return map;
}

// Text that encodes within 259 bytes is returned whole. Longer text is encoded again one character
// at a time, to find the cut.
std::string encodeForPrinter(const std::u16string& text, unsigned codePage) {
    if (codePage == 1132) return encodeLao(text, laoMap1132(), 'o');
    if (codePage == 1133) return encodeLao(text, laoMap1133(), '?');
    std::string whole = platform::utf16ToCodePage(text, codePage);
    if (whole.size() <= kMaxEncodedBytes) return whole;
    std::string out;
    // Too long: whole characters only: a surrogate pair is encoded together.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t len = 1;
        // A high surrogate followed by a low one is converted as one character. A lone surrogate
        // is converted alone, as one unit.
        if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF)
            len = 2;
        const std::string piece = platform::utf16ToCodePage(std::u16string_view(text).substr(i, len), codePage);
        // Stops at the first character that would go past the limit. Example: with 258 bytes used,
        // a two-byte character is dropped, and so is everything after it.
        if (out.size() + piece.size() > kMaxEncodedBytes) break;
        out += piece;
        i += len;
    }
    return out;
}

// Encodes to printer bytes, then reads those bytes back as the ANSI code page with the lossless
// converter, so the service object can recover them unchanged.
std::u16string convertForPrinting(const std::u16string& text, unsigned codePage) {
    return platform::codePageToUtf16Lossless(encodeForPrinter(text, codePage), platform::systemAnsiCodePage());
}

}  // namespace vornik::opostest
