/*
 * Maps printer bytes to Unicode code points through iconv. selectTable() picks a single-byte table
 * by number, and reset() restores table 0 and turns double-byte mode off. When double-byte mode is
 * on, multiByteSystem() chooses the encoding from the code system or the table number. decode()
 * decides how many bytes form a character, and convert() runs iconv with one descriptor per
 * encoding name, cached results and descriptors that stay open until destruction.
 */
#include "TextDecoder.h"

#include <iconv.h>

#include <cstring>

namespace vornik::vprinter {

namespace {

// Numbers not listed yield nullptr, which makes selectTable() refuse them and keep the current
// table.
const char* tableEncoding(int n) {
    switch (n) {
    case 0: return "CP437";
    case 1: return "SHIFT_JIS";  // its single bytes: half-width katakana from A1
    case 2: return "CP850";
    case 3: return "CP860";
    case 4: return "CP863";
    case 5: return "CP865";
    case 6: return "CP1251";
    case 7: return "CP866";
    case 15: return "CP862";
    case 16: return "CP1252";
    case 17: return "CP1253";
    case 18: return "CP852";
    case 19: return "CP858";
    case 22: return "CP864";
    case 23: return "ISO-8859-1";
    case 24: return "CP737";
    case 25: return "CP1257";
    case 26: return "TIS-620";
    case 28: return "CP855";
    case 29: return "CP857";
    case 30: return "CP1250";
    case 31: return "CP775";
    case 32: return "CP1254";
    case 33: return "CP1255";
    case 34: return "CP1256";
    case 35: return "CP1258";
    case 36: return "ISO-8859-2";
    case 37: return "ISO-8859-3";
    case 38: return "ISO-8859-4";
    case 39: return "ISO-8859-5";
    case 40: return "ISO-8859-6";
    case 41: return "ISO-8859-7";
    case 42: return "ISO-8859-8";
    case 43: return "ISO-8859-9";
    case 44: return "ISO-8859-15";
    case 47: return "CP874";
    case 251: return "EUC-KR";
    case 252: return "SHIFT_JIS";
    case 253: return "UTF-8";
    case 254: return "BIG5";
    case 255: return "GB18030";
    default: return nullptr;
    }
}

bool isMultiByteTable(int n) { return n >= 251 && n <= 255; }

}  // namespace

TextDecoder::TextDecoder() = default;

// A failed iconv_open is stored as (void*)-1 and must not be closed.
TextDecoder::~TextDecoder() {
    for (auto& [name, cd] : m_iconv)
        if (cd != reinterpret_cast<void*>(-1)) iconv_close(static_cast<iconv_t>(cd));
}

bool TextDecoder::selectTable(int n) {
    const char* e = tableEncoding(n);
    if (!e) return false;
    m_tableNumber = n;
    // A multi-byte table number leaves CP437 as the single-byte table but is remembered for
    // multiByteSystem().
    m_table = isMultiByteTable(n) ? "CP437" : e;
    return true;
}

bool TextDecoder::selectCodeSystem(int n) {
    // The number is stored even when it is refused; only 0, 1 and 3 report success.
    m_codeSystem = n;
    return n == 0 || n == 1 || n == 3;
}

void TextDecoder::reset() {
    m_table = "CP437";
    m_tableNumber = 0;
    m_doubleByte = false;
    m_codeSystem = -1;
}

// An accepted code system decides first; otherwise a table from 251 to 255 names the encoding, and
// anything else falls back to GB18030.
std::string TextDecoder::multiByteSystem() const {
    switch (m_codeSystem) {
    case 1: return "UTF-8";
    case 3: return "BIG5";
    case 0: return "GB18030";
    default: return isMultiByteTable(m_tableNumber) ? tableEncoding(m_tableNumber) : "GB18030";
    }
}

char32_t TextDecoder::convert(const std::string& encoding, const std::uint8_t* bytes, std::size_t n) {
    std::uint32_t key = 0;
    // Up to four bytes are packed big-endian, so 0x82 0xA0 gives key 0x82A0.
    for (std::size_t i = 0; i < n; ++i) key = (key << 8) | bytes[i];
    if (auto it = m_cache.find({encoding, key}); it != m_cache.end()) return it->second;
    auto cdIt = m_iconv.find(encoding);
    if (cdIt == m_iconv.end())
        cdIt = m_iconv.emplace(encoding, reinterpret_cast<void*>(iconv_open("UTF-32LE", encoding.c_str()))).first;
    char32_t result = 0xFFFD;
    if (cdIt->second != reinterpret_cast<void*>(-1)) {
        auto cd = static_cast<iconv_t>(cdIt->second);
        // Clears any shift state left by an earlier conversion.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[4];
        std::memcpy(in, bytes, n);
        unsigned char outBuf[16];
        char* ip = in;
        char* op = reinterpret_cast<char*>(outBuf);
        std::size_t inLeft = n, outLeft = sizeof outBuf;
        // A result counts only when all input was consumed and at least one UTF-32 unit came out;
        // anything else stays U+FFFD and is cached as such.
        if (iconv(cd, &ip, &inLeft, &op, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0 &&
            sizeof outBuf - outLeft >= 4) {
            result = static_cast<char32_t>(outBuf[0] | (outBuf[1] << 8) | (outBuf[2] << 16) | (static_cast<std::uint32_t>(outBuf[3]) << 24));
        }
    }
    if (m_cache.size() > 50000) m_cache.clear();
    m_cache.emplace(std::make_pair(encoding, key), result);
    return result;
}

std::size_t TextDecoder::decode(const std::uint8_t* d, std::size_t n, char32_t& out, bool& wide) {
    wide = false;
    if (n == 0) return 0;
    const std::uint8_t b = d[0];
    // ASCII bytes pass through unconverted in every table and mode.
    if (b < 0x80) {
        out = b;
        return 1;
    }
    if (!m_doubleByte) {
        out = convert(m_table, d, 1);
        return 1;
    }
    const std::string system = multiByteSystem();
    std::size_t need = 2;
    if (system == "UTF-8") {
        // In UTF-8, a lead byte from F0 up needs 4 bytes, from E0 up 3, and otherwise 2; bytes
        // below C2 or above F4 stand alone.
        need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        if (b < 0xC2 || b > 0xF4) need = 1;
    } else if (system == "GB18030") {
        // A second byte from 0x30 to 0x39 marks the GB18030 four-byte form.
        if (b == 0x80 || b == 0xFF) need = 1;
        else if (n >= 2 && d[1] >= 0x30 && d[1] <= 0x39) need = 4;
    } else if (system == "SHIFT_JIS") {
        if (!((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) need = 1;  // half-width katakana
    } else if (b == 0x80 || b == 0xFF) {
        need = 1;
    }
    // A control byte never belongs to a character: the lead byte alone is then invalid.
    for (std::size_t i = 1; i < need && i < n; ++i)
        if (d[i] < 0x30) need = 1;
    // A return of 0 means the character is incomplete, and the caller has to wait for more bytes.
    if (n < need) return 0;
    out = convert(system, d, need);
    // Half-width forms stay in single cells; everything else of a multi-byte code is a full cell.
    wide = need > 1 && !(out >= 0xFF61 && out <= 0xFF9F) && out >= 0x1100;
    return need;
}

}  // namespace vornik::vprinter
