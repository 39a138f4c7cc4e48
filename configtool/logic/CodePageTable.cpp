#include "logic/CodePageTable.h"

namespace vornik::configtool {

namespace {

const CodePageRow kRows[] = {
    {u"CHINESE", 255},
    {u"BIG5", 254},
    {u"UTF-8", 253},
    {u"SHIFT-JIS", 252},
    {u"EUC-KR", 251},
    {u"UNICODE", 250},
    {u"Kazakhstan", 249},
    {u"CP437 [U.S.A., Standard Europe]", 0},
    {u"Katakana", 1},
    {u"CP850 [Multilingual]", 2},
    {u"CP860 [Portuguese]", 3},
    {u"CP863 [Canadian-French]", 4},
    {u"CP865 [Nordic]", 5},
    {u"WCP1251 [Cyrillic]", 6},
    {u"CP866 Cyrilliec #2", 7},
    {u"MIK[Cyrillic /Bulgarian]", 8},
    {u"CP755 [East Europe\uFF0CLatvian 2]", 9},
    {u"Iran", 10},
    {u"CP862 [Hebrew]", 15},
    {u"WCP1252 Latin I", 16},
    {u"WCP1253 [Greek]", 17},
    {u"CP852 [Latina 2]", 18},
    {u"CP858 Multilingual Latin \u2160+Euro)", 19},
    {u"Iran II", 20},
    {u"Latvian", 21},
    {u"CP864 [Arabic]", 22},
    {u"ISO-8859-1 [West Europe]", 23},
    {u"CP737 [Greek]", 24},
    {u"WCP1257 [Baltic]", 25},
    {u"Thai", 26},
    {u"CP720[Arabic]", 27},
    {u"CP855", 28},
    {u"CP857[Turkish]", 29},
    {u"WCP1250[Central Eurpoe]", 30},
    {u"CP775", 31},
    {u"WCP1254[Turkish]", 32},
    {u"WCP1255[Hebrew]", 33},
    {u"WCP1256[Arabic]", 34},
    {u"WCP1258[Vietnam]", 35},
    {u"ISO-8859-2[Latin 2]", 36},
    {u"ISO-8859-3[Latin 3]", 37},
    {u"ISO-8859-4[Baltic]", 38},
    {u"ISO-8859-5[Cyrillic]", 39},
    {u"ISO-8859-6[Arabic]", 40},
    {u"ISO-8859-7[Greek]", 41},
    {u"ISO-8859-8[Hebrew]", 42},
    {u"ISO-8859-9[Turkish]", 43},
    {u"ISO-8859-15 [Latin 3]", 44},
    {u"Thai2", 45},
    {u"CP856", 46},
    {u"Cp874", 47},
    {u"TCVN3", 48},
    {u"Armenian", 49},
    {u"LAO1132", 50},
    {u"LAO1133", 51},
};
static_assert(sizeof kRows / sizeof kRows[0] == 55);

}  // namespace

std::span<const CodePageRow> codePageTable() { return kRows; }

}  // namespace vornik::configtool
