/*
 * Holds a fixed table of printer code pages and answers lookups into it. Each row pairs a display
 * name with the byte a printer selects it by, an encoding name (null where none is given) and a
 * flag for the double-byte systems. Callers can get the whole table as a span or one row by its
 * byte, and both return views into the same static array, so the rows stay valid for the life of
 * the program.
 */
#include "platform/PrinterCodeTables.h"

namespace vornik::platform {

namespace {

// Double-byte systems: 255 GB18030 (GBK is its two-byte part), 254 BIG5,
// 253 UTF-8, 252 Shift-JIS, 251 EUC-KR. 250 (UNICODE) and 249 have no encoding here.
const PrinterCodeTable kRows[] = {
    {u"CHINESE", 255, "GB18030", true},
    {u"BIG5", 254, "BIG5", true},
    {u"UTF-8", 253, "UTF-8", true},
    {u"SHIFT-JIS", 252, "SHIFT_JIS", true},
    {u"EUC-KR", 251, "EUC-KR", true},
    {u"UNICODE", 250, nullptr, true},
    {u"Kazakhstan", 249, nullptr, false},
    {u"CP437 [U.S.A., Standard Europe]", 0, "CP437", false},
    {u"Katakana", 1, "SHIFT_JIS", false},  // its single bytes: half-width katakana
    {u"CP850 [Multilingual]", 2, "CP850", false},
    {u"CP860 [Portuguese]", 3, "CP860", false},
    {u"CP863 [Canadian-French]", 4, "CP863", false},
    {u"CP865 [Nordic]", 5, "CP865", false},
    {u"WCP1251 [Cyrillic]", 6, "CP1251", false},
    {u"CP866 Cyrilliec #2", 7, "CP866", false},
    {u"MIK[Cyrillic /Bulgarian]", 8, nullptr, false},
    {u"CP755 [East Europe\uFF0CLatvian 2]", 9, nullptr, false},
    {u"Iran", 10, nullptr, false},
    {u"CP862 [Hebrew]", 15, "CP862", false},
    {u"WCP1252 Latin I", 16, "CP1252", false},
    {u"WCP1253 [Greek]", 17, "CP1253", false},
    {u"CP852 [Latina 2]", 18, "CP852", false},
    {u"CP858 Multilingual Latin \u2160+Euro)", 19, "CP858", false},
    {u"Iran II", 20, nullptr, false},
    {u"Latvian", 21, nullptr, false},
    {u"CP864 [Arabic]", 22, "CP864", false},
    {u"ISO-8859-1 [West Europe]", 23, "ISO-8859-1", false},
    {u"CP737 [Greek]", 24, "CP737", false},
    {u"WCP1257 [Baltic]", 25, "CP1257", false},
    {u"Thai", 26, "TIS-620", false},
    {u"CP720[Arabic]", 27, nullptr, false},
    {u"CP855", 28, "CP855", false},
    {u"CP857[Turkish]", 29, "CP857", false},
    {u"WCP1250[Central Eurpoe]", 30, "CP1250", false},
    {u"CP775", 31, "CP775", false},
    {u"WCP1254[Turkish]", 32, "CP1254", false},
    {u"WCP1255[Hebrew]", 33, "CP1255", false},
    {u"WCP1256[Arabic]", 34, "CP1256", false},
    {u"WCP1258[Vietnam]", 35, "CP1258", false},
    {u"ISO-8859-2[Latin 2]", 36, "ISO-8859-2", false},
    {u"ISO-8859-3[Latin 3]", 37, "ISO-8859-3", false},
    {u"ISO-8859-4[Baltic]", 38, "ISO-8859-4", false},
    {u"ISO-8859-5[Cyrillic]", 39, "ISO-8859-5", false},
    {u"ISO-8859-6[Arabic]", 40, "ISO-8859-6", false},
    {u"ISO-8859-7[Greek]", 41, "ISO-8859-7", false},
    {u"ISO-8859-8[Hebrew]", 42, "ISO-8859-8", false},
    {u"ISO-8859-9[Turkish]", 43, "ISO-8859-9", false},
    {u"ISO-8859-15 [Latin 3]", 44, "ISO-8859-15", false},
    {u"Thai2", 45, nullptr, false},
    {u"CP856", 46, nullptr, false},
    {u"Cp874", 47, "CP874", false},
    {u"TCVN3", 48, nullptr, false},
    {u"Armenian", 49, nullptr, false},
    {u"LAO1132", 50, nullptr, false},
    {u"LAO1133", 51, nullptr, false},
};
// The row count is checked when compiling, so adding or removing a row fails the build until this
// number is changed along with it.
static_assert(sizeof kRows / sizeof kRows[0] == 55);

}  // namespace

// The span views the array itself, with nothing copied, and keeps the rows in the order written
// above.
std::span<const PrinterCodeTable> printerCodeTables() { return kRows; }

const PrinterCodeTable* findPrinterCodeTable(int number) {
    // A linear walk over the rows, where the first row whose byte equals number wins; each byte
    // appears only once in the table. For example, 26 gives the Thai row with TIS-620.
    for (const auto& row : kRows)
        if (row.byte == number) return &row;
    // Numbers with no row give null, for example 11 to 14, 52 to 248, or any negative number.
    return nullptr;
}

}  // namespace vornik::platform
