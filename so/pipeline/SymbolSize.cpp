#include "pipeline/SymbolSize.h"

#include <algorithm>
#include <cstring>

namespace vornik::so {

namespace {

bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

// Symbol characters of Code 128 data as sent (the first selector is the
// start character and not counted); -1 when a printer refuses the data.
int code128Codes(std::string_view d) {
    if (d.size() < 2 || d[0] != '{' || (d[1] != 'A' && d[1] != 'B' && d[1] != 'C')) return -1;
    char set = d[1];
    int codes = 0, data = 0;
    auto inSet = [](char s, unsigned char c) {
        if (s == 'A') return c <= 0x5F;
        if (s == 'B') return c >= 0x20 && c <= 0x7F;
        return c <= 99;  // code set C: one byte a digit pair
    };
    for (std::size_t i = 2; i < d.size(); ++i) {
        const auto c = static_cast<unsigned char>(d[i]);
        if (c != '{') {
            if (!inSet(set, c)) return -1;
            ++codes, ++data;
            continue;
        }
        if (++i >= d.size()) return -1;  // a '{' at the end
        switch (d[i]) {
        case 'A': case 'B': case 'C': set = d[i]; ++codes; break;
        case 'S': {  // the next character from the other of A and B
            if (set == 'C' || ++i >= d.size()) return -1;
            if (!inSet(set == 'A' ? 'B' : 'A', static_cast<unsigned char>(d[i]))) return -1;
            codes += 2, ++data;
            break;
        }
        case '1': case '2': case '3': ++codes; break;
        case '4': if (set == 'C') return -1; ++codes; break;
        case '{': if (set != 'B') return -1; ++codes, ++data; break;
        default: return -1;
        }
    }
    return data > 0 ? codes : -1;
}

bool code93Native(unsigned char c) {
    return isDigit(c) || (c >= 'A' && c <= 'Z') || (c != 0 && std::strchr("-. $/+%", c) != nullptr);
}

bool code39Char(unsigned char c) {
    return c != 0 && (isDigit(c) || (c >= 'A' && c <= 'Z') || std::strchr(" $%+-./", c) != nullptr);
}

bool codabarChar(unsigned char c) {
    return c != 0 && (isDigit(c) || (c >= 'A' && c <= 'D') || (c >= 'a' && c <= 'd') || std::strchr("-$:/.+", c) != nullptr);
}

// Data codewords of QR Code versions 1 to 40 at error correction level L.
constexpr int kQrDataCodewordsL[40] = {19,   34,   55,   80,   108,  136,  156,  194,  232,  274,  324,  370,  428,  461,
                                       523,  589,  647,  721,  795,  861,  932,  1006, 1094, 1174, 1276, 1370, 1468, 1531,
                                       1631, 1735, 1843, 1955, 2071, 2191, 2306, 2434, 2566, 2702, 2812, 2956};

bool qrAlphanumeric(unsigned char c) {
    return c != 0 && (isDigit(c) || (c >= 'A' && c <= 'Z') || std::strchr(" $%*+-./:", c) != nullptr);
}

}  // namespace

int LinearSymbolModules(int type, std::string_view d) {
    const int n = static_cast<int>(d.size());
    if (n < 1 || n > 255) return -1;
    switch (type) {
    case 65: return 95;  // UPC-A
    case 66: return 51;  // UPC-E
    case 67: return 95;  // EAN-13
    case 68: return 67;  // EAN-8
    case 69: {           // Code 39: a '*' only as the start and stop characters around the data
        std::string_view inner = d;
        if (n >= 2 && d.front() == '*' && d.back() == '*') inner = d.substr(1, d.size() - 2);
        if (inner.empty()) return -1;
        for (unsigned char c : inner)
            if (!code39Char(c)) return -1;
        return 16 * (static_cast<int>(inner.size()) + 2) - 1;
    }
    case 70: return 9 * n + 9;  // ITF, digit pairs
    case 71:                    // Codabar
        for (unsigned char c : d)
            if (!codabarChar(c)) return -1;
        return 14 * n;
    case 72: {  // Code 93, full ASCII: characters outside its own set take two
        int codes = 0;
        for (unsigned char c : d) {
            if (c > 0x7F) return -1;
            codes += code93Native(c) ? 1 : 2;
        }
        return 9 * (codes + 4) + 1;
    }
    case 73: {
        const int codes = code128Codes(d);
        return codes < 0 ? -1 : 11 * (codes + 3) + 2;
    }
    default: return -1;
    }
}

int QrCodeVersion(std::string_view d) {
    const long long n = static_cast<long long>(d.size());
    if (n == 0) return 0;
    const bool numeric = std::all_of(d.begin(), d.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); });
    const bool alphanumeric = std::all_of(d.begin(), d.end(), [](char c) { return qrAlphanumeric(static_cast<unsigned char>(c)); });
    for (int v = 1; v <= 40; ++v) {
        const int band = v <= 9 ? 0 : v <= 26 ? 1 : 2;
        long long bits = 4;
        if (numeric) bits += (10 + 2 * band) + 10 * (n / 3) + (n % 3 == 1 ? 4 : n % 3 == 2 ? 7 : 0);
        else if (alphanumeric) bits += (9 + 2 * band) + 11 * (n / 2) + 6 * (n % 2);
        else bits += (band == 0 ? 8 : 16) + 8 * n;
        if (bits <= 8LL * kQrDataCodewordsL[v - 1]) return v;
    }
    return 0;
}

int Pdf417Columns(std::string_view d, int level) {
    const long long n = static_cast<long long>(d.size());
    if (n == 0 || level < 0 || level > 8) return 0;
    // Codewords for the data: numeric compaction for digits alone (15 for
    // each 44 digits), else at most byte compaction (5 for each 6 bytes),
    // each with its mode latch.
    const bool numeric = std::all_of(d.begin(), d.end(), [](char c) { return isDigit(static_cast<unsigned char>(c)); });
    const long long data = numeric ? 1 + 15 * (n / 44) + (n % 44 ? n % 44 / 3 + 1 : 0) : 1 + 5 * (n / 6) + n % 6;
    const long long total = data + 1 + (2LL << level);  // length descriptor and error correction
    if (total > 928) return 0;
    const long long columns = std::max(1LL, (total + 89) / 90);
    return columns > 30 ? 0 : static_cast<int>(columns);
}

}  // namespace vornik::so
