// Unicode text to the printer's own code tables: which of the model's tables
// hold a character, and a line split into runs that one table each encodes.
//
// The tables are the printer model's (platform/PrinterCodeTables.h) whose
// encoding iconv knows; a table the model lacks is never used. The
// single-byte tables are read from their encodings byte by byte (0x80-0xFF;
// below 0x80 every table is ASCII). The model's Chinese mode (255, GB18030 in
// double-byte mode) holds the CJK characters that GBK writes in two bytes:
// ideographs, CJK punctuation, kana and the full-width forms.
#pragma once

#include "platform/PrinterCodeTables.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vornik::so::text {

// One run: its table and the text's bytes in it.
struct TextRun {
    int table = 0;
    bool doubleByte = false;  // the Chinese mode (FS &), not an ESC t table
    std::string bytes;
};

class CodeTables {
public:
    // The printer model's tables.
    static const CodeTables& model();
    explicit CodeTables(std::span<const platform::PrinterCodeTable> rows);

    // Whether the table holds the character (ASCII is in every table).
    bool holds(int table, char32_t c) const;
    // Whether some table holds it.
    bool holdsAnywhere(char32_t c) const;
    // The numbers of the usable tables in the model's order (Chinese last).
    const std::vector<int>& tables() const { return m_order; }
    bool isDoubleByte(int table) const { return table == m_chinese && m_chinese >= 0; }
    int chineseTable() const { return m_chinese; }

    // Splits text into runs, each in one table. A character stays in the
    // table of the run before it when that table holds it (ASCII always
    // does); otherwise the table that holds the longest stretch of the text
    // from there is taken (the model's order breaks ties). currentTable is
    // the table selected before the text (-1: none). False, and out left as
    // it was, when some character is in no table.
    bool split(std::u32string_view text, int currentTable, std::vector<TextRun>& out) const;
    // The same choice per character: the table of each (tableOf[i] for
    // text[i]). False, and tableOf left as it was, as split.
    bool chooseTables(std::u32string_view text, int currentTable, std::vector<int>& tableOf) const;
    // The character's bytes in a table that holds it.
    std::string encode(int table, char32_t c) const;

private:
    struct Table {
        int number;
        std::unordered_map<char32_t, std::uint8_t> bytes;  // characters 0x80 and up
    };
    const Table* find(int number) const;
    bool holdsChinese(char32_t c) const;

    std::vector<Table> m_single;
    std::vector<int> m_order;
    int m_chinese = -1;
    std::unordered_map<char32_t, std::string> m_gbk;  // the Chinese mode's characters and their two bytes
};

}  // namespace vornik::so::text
