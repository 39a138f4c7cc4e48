/*
 * Builds once per process, for each printer code table the platform lists, a map from Unicode code
 * points to the table's bytes. A single-byte table is built by decoding each high byte through
 * iconv. The GB18030 table is built by encoding every character of the CJK blocks to its two-byte
 * GBK form. split then divides a text into runs, each with one table and its encoded bytes. Tables
 * are tried in the platform's order with the Chinese table last, and ASCII is sent as itself in
 * any table.
 */
#include "text/CodeTableRuns.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

namespace vornik::so::text {

namespace {

// Converts with iconv, flushing the shift state; empty on failure.
std::string convert(iconv_t cd, const char* in, std::size_t n) {
    ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // Sixteen bytes is the room for one character's conversion; an output that does not fit makes
    // iconv fail, which gives an empty result.
    char buf[16];
    char* src = const_cast<char*>(in);
    char* dst = buf;
    std::size_t left = n, room = sizeof buf;
    // Input left over, such as a byte or character the encoding cannot take whole, counts as a
    // failure.
    if (::iconv(cd, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return {};
    // The flushing call writes any closing shift sequence into the room that is left.
    if (::iconv(cd, nullptr, nullptr, &dst, &room) == static_cast<std::size_t>(-1)) return {};
    return std::string(buf, sizeof buf - room);
}

// Reads four little-endian bytes as one code point; any other length, empty included, gives 0,
// which the caller's test for 0x80 and above drops.
char32_t utf32(const std::string& le) {
    if (le.size() != 4) return 0;
    return static_cast<char32_t>(static_cast<unsigned char>(le[0]) | (static_cast<unsigned char>(le[1]) << 8) |
                                 (static_cast<unsigned char>(le[2]) << 16) |
                                 (static_cast<std::uint32_t>(static_cast<unsigned char>(le[3])) << 24));
}

// The blocks the printer's Chinese font draws.
bool isCjkBlock(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

}  // namespace

const CodeTables& CodeTables::model() {
    static const CodeTables tables(platform::printerCodeTables());
    return tables;
}

CodeTables::CodeTables(std::span<const platform::PrinterCodeTable> rows) {
    for (const auto& row : rows) {
        if (!row.encoding) continue;
        if (row.doubleByte) {
            // Only the Chinese mode is used: GB18030, of which GBK's two-byte characters are drawn.
            if (std::strcmp(row.encoding, "GB18030") != 0 || m_chinese >= 0) continue;
            iconv_t toGbk = ::iconv_open("CP936", "UTF-32LE");
            if (toGbk == reinterpret_cast<iconv_t>(-1)) continue;
            for (char32_t c = 0x2E80; c <= 0xFFEF; ++c) {
                if (!isCjkBlock(c)) continue;
                // Each candidate is written as UTF-32LE from its two low bytes; the upper two are
                // 0, as the loop ends at 0xFFEF. Only a two-byte result with a lead byte of 0x81
                // or more is kept, so single-byte outputs are left out.
                const char in[4] = {static_cast<char>(c & 0xFF), static_cast<char>((c >> 8) & 0xFF), 0, 0};
                std::string bytes = convert(toGbk, in, 4);
                if (bytes.size() == 2 && static_cast<unsigned char>(bytes[0]) >= 0x81) m_gbk.emplace(c, std::move(bytes));
            }
            ::iconv_close(toGbk);
            m_chinese = row.byte;
            continue;
        }
        iconv_t toWide = ::iconv_open("UTF-32LE", row.encoding);
        if (toWide == reinterpret_cast<iconv_t>(-1)) continue;
        Table table{row.byte, {}};
        for (int b = 0x80; b <= 0xFF; ++b) {
            const char byte = static_cast<char>(b);
            const char32_t c = utf32(convert(toWide, &byte, 1));
            // Bytes that decode to ASCII or to U+FFFD are left out; if two bytes give one code
            // point, emplace keeps the first, the lower byte.
            if (c >= 0x80 && c != 0xFFFD) table.bytes.emplace(c, static_cast<std::uint8_t>(b));
        }
        ::iconv_close(toWide);
        m_order.push_back(row.byte);
        m_single.push_back(std::move(table));
    }
    // The Chinese table is appended after all single-byte ones, so holdsAnywhere tries it last and
    // chooseTables picks it over an equally long run only when no earlier table ties.
    if (m_chinese >= 0) m_order.push_back(m_chinese);
}

const CodeTables::Table* CodeTables::find(int number) const {
    for (const auto& t : m_single)
        if (t.number == number) return &t;
    return nullptr;
}

bool CodeTables::holdsChinese(char32_t c) const { return m_gbk.count(c) != 0; }

bool CodeTables::holds(int table, char32_t c) const {
    // ASCII is in every known table; a negative or unknown table holds nothing.
    if (c < 0x80) return table >= 0 && (find(table) || isDoubleByte(table));
    if (isDoubleByte(table)) return holdsChinese(c);
    const Table* t = find(table);
    return t && t->bytes.count(c) != 0;
}

bool CodeTables::holdsAnywhere(char32_t c) const {
    if (c < 0x80) return !m_order.empty();
    for (int table : m_order)
        if (holds(table, c)) return true;
    return false;
}

// Expects holds(table, c) to be true; for a character the Chinese table lacks, at() throws
// std::out_of_range.
std::string CodeTables::encode(int table, char32_t c) const {
    if (c < 0x80) return std::string(1, static_cast<char>(c));
    if (isDoubleByte(table)) return m_gbk.at(c);
    return std::string(1, static_cast<char>(find(table)->bytes.at(c)));
}

bool CodeTables::chooseTables(std::u32string_view text, int currentTable, std::vector<int>& tableOf) const {
    // Fails as a whole, before anything is chosen, when any character is in no table.
    for (char32_t c : text)
        if (!holdsAnywhere(c)) return false;
    // A current table this object does not know is treated as no table, so the first character
    // picks one.
    if (currentTable >= 0 && !find(currentTable) && !isDoubleByte(currentTable)) currentTable = -1;
    int table = currentTable;
    std::vector<int> chosen;
    chosen.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The table in force is kept while it holds the next character, and a switch happens only
        // at a character it lacks. Example: tables A (é, ü) and B (é, ж), current A, text "éжж": é
        // stays in A; at ж A fails, B holds both ж (length 2), so B is chosen.
        if (table < 0 || !holds(table, text[i])) {
            // The table that holds the most of what follows, before the next character it lacks.
            int best = -1;
            std::size_t bestLength = 0;
            for (int candidate : m_order) {
                std::size_t length = 0;
                while (i + length < text.size() && holds(candidate, text[i + length])) ++length;
                // The test is strictly greater, so of tables holding runs of equal length the
                // earlier one in m_order wins.
                if (length > bestLength) best = candidate, bestLength = length;
            }
            table = best;
        }
        chosen.push_back(table);
    }
    tableOf = std::move(chosen);
    return true;
}

bool CodeTables::split(std::u32string_view text, int currentTable, std::vector<TextRun>& out) const {
    std::vector<int> tableOf;
    if (!chooseTables(text, currentTable, tableOf)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A new run starts at the first character and at each change of table; the bytes of each
        // character are appended to the run in force.
        if (i == 0 || tableOf[i] != tableOf[i - 1]) out.push_back(TextRun{tableOf[i], isDoubleByte(tableOf[i]), {}});
        out.back().bytes += encode(tableOf[i], text[i]);
    }
    return true;
}

}  // namespace vornik::so::text
