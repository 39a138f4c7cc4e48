/*
 * Wraps libzint for printer bar codes and two-dimensional symbols. Each public function first
 * checks the data the way the printer would and puts any refusal in Symbol.error. It then calls
 * encode(), which can pass a setup callback with an argument pointer so that captureless lambdas
 * can set zint options before encoding. The resulting module grid is turned into a Bitmap scaled
 * by the module sizes. When error is non-empty, dots stays default-constructed.
 */
#include "Symbols.h"

#include <zint.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace vornik::vprinter {

namespace {

// The deleter releases the zint symbol on every return path, including the early error returns.
struct SymbolDeleter {
    void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using ZintPtr = std::unique_ptr<zint_symbol, SymbolDeleter>;

// zint packs each row least significant bit first: column 10 is bit 2 of byte 1.
bool moduleSet(const zint_symbol* s, int row, int col) { return ((s->encoded_data[row][col >> 3] >> (col & 7)) & 1) != 0; }

// An empty string is rejected, so the length checks never see empty data as digits.
bool allDigits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// For "03600029145", weighting the digits 3, 1 from the right sums to 58, so the check digit is
// (10 - 8) % 10 = 2.
int checkDigit(const std::string& digits) {  // UPC/EAN modulo 10, weights 3,1 from the right
    int sum = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[digits.size() - 1 - i] - '0';
        sum += (i % 2 == 0) ? 3 * d : d;
    }
    return (10 - sum % 10) % 10;
}

// Encodes and checks; the error text when zint refuses.
ZintPtr encode(int symbology, const std::string& data, std::string& error, void (*setup)(zint_symbol*, const void*) = nullptr,
               const void* arg = nullptr) {
    ZintPtr s(ZBarcode_Create());
    if (!s) {
        error = "out of memory";
        return nullptr;
    }
    s->symbology = symbology;
    // Data mode hands the bytes to zint as they are, without any character-set conversion.
    s->input_mode = DATA_MODE;
    if (setup) setup(s.get(), arg);
    const int rc = ZBarcode_Encode(s.get(), reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
    // Results below ZINT_ERROR are warnings and are accepted; for an error, zint's own text
    // becomes the reason.
    if (rc >= ZINT_ERROR) {
        error = s->errtxt;
        return nullptr;
    }
    return s;
}

// Every row of a symbol, each module mw x rowHeight dots.
Bitmap matrixDots(const zint_symbol* s, int mw, int rowHeight) {
    // A symbol 21 modules wide with mw 4 becomes 84 dots wide.
    Bitmap b(s->width * mw, s->rows * rowHeight);
    for (int r = 0; r < s->rows; ++r)
        for (int c = 0; c < s->width; ++c)
            if (moduleSet(s, r, c)) b.fill(c * mw, r * rowHeight, mw, rowHeight);
    return b;
}

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Code 128 data with code-set selectors ({A, {B, {C, {S shift, {{ a brace)
// to the characters the symbol holds. False with a reason for data the
// printer refuses.
bool code128Text(const std::string& in, std::string& out, std::string& error) {
    // set stays 0 until the first selector, and any data byte before one is refused.
    char set = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '{') {
            if (i + 1 >= in.size()) return error = "Code 128 data ends with a lone {", false;
            // Each selector uses two input bytes; {{ emits one brace, and only in set B.
            const char f = in[++i];
            if (f == 'A' || f == 'B' || f == 'C') set = f;
            else if (f == '{') {
                if (set == 'A' || set == 'C' || set == 0) return error = "a brace outside code set B", false;
                out += '{';
            } else if (f == 'S') {
                if (i + 1 >= in.size()) return error = "Code 128 shift at the end of the data", false;
                // The shifted byte is copied as it is, without the set checks that apply below.
                out += in[++i];
            } else {
                return error = std::string("Code 128 function {") + f + " is not drawn", false;
            }
            continue;
        }
        if (set == 0) return error = "Code 128 data must begin with {A, {B or {C", false;
        if (set == 'A' && c > 0x5F) return error = "a character outside code set A (lower case or above 0x5F)", false;
        if (set == 'B' && (c < 0x20 || c > 0x7F)) return error = "a character outside code set B", false;
        // In set C each byte holds two digits: byte 7 becomes "07" and byte 42 becomes "42".
        if (set == 'C') {
            if (c > 99) return error = "a code set C value above 99", false;
            out += static_cast<char>('0' + c / 10);
            out += static_cast<char>('0' + c % 10);
            continue;
        }
        out += static_cast<char>(c);
    }
    // Data made only of selectors leaves nothing to encode and is refused.
    if (out.empty()) return error = "no Code 128 data", false;
    return true;
}

}  // namespace

// Both forms of systems 0-6 share one name; 72 and 73 exist only in the length form.
const char* symbologyName(int m) {
    switch (m) {
    case 0: case 65: return "UPC-A";
    case 1: case 66: return "UPC-E";
    case 2: case 67: return "EAN13";
    case 3: case 68: return "EAN8";
    case 4: case 69: return "CODE39";
    case 5: case 70: return "ITF";
    case 6: case 71: return "CODABAR";
    case 72: return "CODE93";
    case 73: return "CODE128";
    default: return "";
    }
}

// m holds digits 1-5 and p holds digits 6-10. For "04210000526", m is "42100" and p is "00526", so
// the first rule gives "425261" and the result is "0425261". A given check digit is verified and
// then dropped.
std::string upcaToUpce(const std::string& in) {
    if (!allDigits(in) || (in.size() != 11 && in.size() != 12) || (in[0] != '0' && in[0] != '1')) return {};
    if (in.size() == 12 && checkDigit(in.substr(0, 11)) != in[11] - '0') return {};
    const std::string m = in.substr(1, 5), p = in.substr(6, 5);
    std::string e;
    if ((m.substr(2) == "000" || m.substr(2) == "100" || m.substr(2) == "200") && p.substr(0, 2) == "00")
        e = m.substr(0, 2) + p.substr(2) + m[2];
    else if (m.substr(3) == "00" && p.substr(0, 3) == "000")
        e = m.substr(0, 3) + p.substr(3) + "3";
    else if (m[4] == '0' && p.substr(0, 4) == "0000")
        e = m.substr(0, 4) + p[4] + "4";
    else if (m[4] != '0' && p.substr(0, 4) == "0000" && p[4] >= '5')
        e = m + p[4];
    else
        return {};
    return std::string(1, in[0]) + e;
}

// Each case only records an error and picks a symbology; the shared check after the switch returns
// before encoding, and only Code 128 returns from inside the switch.
Symbol linearBarcode(int m, const std::string& raw, int moduleWidth, int height) {
    Symbol out;
    std::string data = raw;
    int symbology = 0;
    switch (m) {
    case 0: case 65:
        if (!allDigits(data) || (data.size() != 11 && data.size() != 12)) out.error = "UPC-A needs 11 or 12 digits";
        symbology = BARCODE_UPCA;
        break;
    case 1: case 66:
        if (allDigits(data) && (data.size() == 11 || data.size() == 12)) {
            // An 11- or 12-digit UPC-E argument is treated as UPC-A and compressed; 6 to 8 digits
            // go to zint as they are.
            data = upcaToUpce(data);
            if (data.empty()) out.error = "this UPC-A number has no UPC-E form";
        } else if (!(allDigits(data) && data.size() >= 6 && data.size() <= 8)) {
            out.error = "UPC-E needs 6 to 8, 11 or 12 digits";
        }
        symbology = BARCODE_UPCE;
        break;
    case 2: case 67:
        if (!allDigits(data) || (data.size() != 12 && data.size() != 13)) out.error = "EAN-13 needs 12 or 13 digits";
        symbology = data.size() == 13 ? BARCODE_EANX_CHK : BARCODE_EANX;  // a 13th digit is a check digit to verify
        break;
    case 3: case 68:
        if (!allDigits(data) || (data.size() != 7 && data.size() != 8)) out.error = "EAN-8 needs 7 or 8 digits";
        // As with EAN-13, a full-length EAN-8 number has its last digit checked rather than
        // computed.
        symbology = data.size() == 8 ? BARCODE_EANX_CHK : BARCODE_EANX;
        break;
    case 4: case 69:
        // Asterisks around Code 39 data are stripped, so the data passed holds only what lies
        // between them.
        if (data.size() >= 2 && data.front() == '*' && data.back() == '*') data = data.substr(1, data.size() - 2);
        symbology = BARCODE_CODE39;
        break;
    case 5: case 70:
        if (!allDigits(data) || data.size() % 2 != 0) out.error = "ITF needs an even number of digits";
        symbology = BARCODE_C25INTER;
        break;
    case 6: case 71:
        // Codabar data is upper-cased before it is encoded.
        data = upper(data);
        symbology = BARCODE_CODABAR;
        break;
    case 72: symbology = BARCODE_CODE93; break;
    case 73: {
        std::string text;
        if (!code128Text(data, text, out.error)) return out;
        data = text;
        symbology = BARCODE_CODE128;
        break;
    }
    default: out.error = "bar code system " + std::to_string(m) + " is not known"; return out;
    }
    if (!out.error.empty()) return out;
    auto s = encode(symbology, data, out.error);
    if (!s) return out;
    // A UPC/EAN symbol may carry an add-on row; the bars are the first row.
    Bitmap bars(s->width * moduleWidth, height);
    for (int c = 0; c < s->width; ++c)
        if (moduleSet(s.get(), 0, c)) bars.fill(c * moduleWidth, 0, moduleWidth, height);
    out.dots = std::move(bars);
    out.hri = reinterpret_cast<const char*>(s->text);
    return out;
}

Symbol qrCode(const std::string& data, int model, int moduleSize, char ecc, int version) {
    Symbol out;
    if (data.empty()) return out.error = "no QR Code data stored", out;
    struct Arg {
        int level, version;
    } arg{ecc == 'M' ? 2 : ecc == 'Q' ? 3 : ecc == 'H' ? 4 : 1, version};
    // Model 3 selects Micro QR; models 1 and 2 both go to the ordinary QR encoder.
    auto s = encode(model == 3 ? BARCODE_MICROQR : BARCODE_QRCODE, data, out.error, [](zint_symbol* z, const void* a) {
        const auto* p = static_cast<const Arg*>(a);
        z->option_1 = p->level;
        z->option_2 = p->version;
    }, &arg);
    if (!s) return out;
    out.dots = matrixDots(s.get(), moduleSize, moduleSize);
    return out;
}

Symbol pdf417(const std::string& data, int columns, int rows, int moduleWidth, int rowHeight, int level, bool truncated) {
    Symbol out;
    if (data.empty()) return out.error = "no PDF417 data stored", out;
    struct Arg {
        int level, columns, rows;
    } arg{level, columns, rows};
    auto s = encode(truncated ? BARCODE_PDF417COMP : BARCODE_PDF417, data, out.error, [](zint_symbol* z, const void* a) {
        const auto* p = static_cast<const Arg*>(a);
        z->option_1 = p->level;
        z->option_2 = p->columns;
        z->option_3 = p->rows;
    }, &arg);
    if (!s) return out;
    out.dots = matrixDots(s.get(), moduleWidth, rowHeight);
    return out;
}

Symbol dataMatrix(const std::string& data, int moduleSize) {
    Symbol out;
    // Empty data is refused before zint is called.
    if (data.empty()) return out.error = "no Data Matrix data", out;
    auto s = encode(BARCODE_DATAMATRIX, data, out.error);
    if (!s) return out;
    out.dots = matrixDots(s.get(), moduleSize, moduleSize);
    return out;
}

}  // namespace vornik::vprinter
