// Printer bytes to Unicode, by the character code table of ESC t and the
// double-byte mode of FS & / FS . with the code system of ESC 9.
//
// Code tables (ESC t n), as this package's printers number them:
//   0 CP437   1 Katakana  2 CP850   3 CP860   4 CP863   5 CP865   6 CP1251
//   7 CP866  15 CP862    16 CP1252 17 CP1253 18 CP852  19 CP858  22 CP864
//  23 ISO-8859-1        24 CP737  25 CP1257 26 Thai (TIS-620)    28 CP855
//  29 CP857  30 CP1250   31 CP775  32 CP1254 33 CP1255 34 CP1256 35 CP1258
//  36-43 ISO-8859-2 to -9           44 ISO-8859-15               47 CP874
// 255 Chinese (GB18030) 254 BIG5 253 UTF-8 252 Shift-JIS 251 EUC-KR
// Other values keep CP437 and are reported by the renderer.
//
// In double-byte mode (FS &) a byte from 0x80 up starts a multi-byte
// character of the code system chosen by ESC 9 (0 GB18030, 1 UTF-8,
// 3 BIG5); without ESC 9 the ESC t table decides when it is one of the
// multi-byte tables 251-255, else GB18030.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace vornik::vprinter {

class TextDecoder {
public:
    TextDecoder();
    ~TextDecoder();
    TextDecoder(const TextDecoder&) = delete;
    TextDecoder& operator=(const TextDecoder&) = delete;

    // False (the table stays as it was) for a number that names no table.
    bool selectTable(int n);
    void setDoubleByte(bool on) { m_doubleByte = on; }
    // False for a code system that is not known (the setting is kept anyway).
    bool selectCodeSystem(int n);
    void reset();

    // Decodes the character at data[0]: the number of bytes it takes, or 0
    // when more bytes are needed to tell. wide is set for a double-byte
    // character. Bytes that do not decode give U+FFFD.
    std::size_t decode(const std::uint8_t* data, std::size_t length, char32_t& out, bool& wide);

    // The iconv name of the single-byte table in use.
    const std::string& tableName() const { return m_table; }

private:
    char32_t convert(const std::string& encoding, const std::uint8_t* bytes, std::size_t n);
    std::string multiByteSystem() const;

    std::string m_table = "CP437";
    int m_tableNumber = 0;
    bool m_doubleByte = false;
    int m_codeSystem = -1;
    std::map<std::string, void*> m_iconv;                // encoding -> iconv_t
    std::map<std::pair<std::string, std::uint32_t>, char32_t> m_cache;
};

}  // namespace vornik::vprinter
