#include "text/Scripts.h"

namespace vornik::so::text {

namespace {

struct Range {
    char32_t first, last;
};

const Range kShaped[] = {
    {0x0300, 0x036F},    // combining diacritical marks
    {0x0483, 0x0489},    // Cyrillic combining marks
    {0x0590, 0x08FF},    // Hebrew, Arabic, Syriac, Arabic Supplement, Thaana, NKo, Samaritan, Mandaic, Arabic Extended
    {0x0900, 0x0DFF},    // Devanagari, Bengali, Gurmukhi, Gujarati, Oriya, Tamil, Telugu, Kannada, Malayalam, Sinhala
    {0x0E00, 0x0FFF},    // Thai, Lao, Tibetan
    {0x1000, 0x109F},    // Myanmar
    {0x1780, 0x18AF},    // Khmer, Mongolian
    {0x1900, 0x1AFF},    // Limbu, Tai Le, New Tai Lue, Khmer symbols, Buginese, Tai Tham, combining marks extended
    {0x1B00, 0x1C4F},    // Balinese, Sundanese, Batak, Lepcha
    {0x1CD0, 0x1CFF},    // Vedic extensions
    {0x1DC0, 0x1DFF},    // combining marks supplement
    {0x200C, 0x200F},    // joiners, directional marks
    {0x202A, 0x202E},    // directional embeddings
    {0x2066, 0x2069},    // directional isolates
    {0x20D0, 0x20FF},    // combining marks for symbols
    {0x231A, 0x231B},    // watch, hourglass
    {0x23E9, 0x23FA},    // media and clock emoji
    {0x2600, 0x27BF},    // miscellaneous symbols, dingbats
    {0x2B05, 0x2B07},    // arrows used as emoji
    {0x2B1B, 0x2B1C},    // large squares
    {0x2B50, 0x2B55},    // star, circle
    {0xA8E0, 0xA8FF},    // Devanagari extended
    {0xA980, 0xAADF},    // Javanese, Myanmar extended, Cham, Tai Viet
    {0xFB1D, 0xFDFF},    // Hebrew and Arabic presentation forms
    {0xFE00, 0xFE0F},    // variation selectors
    {0xFE20, 0xFE2F},    // combining half marks
    {0xFE70, 0xFEFF},    // Arabic presentation forms B
    {0x10800, 0x10FFF},  // historic right-to-left scripts
    {0x11000, 0x11FFF},  // historic Indic scripts
    {0x1F000, 0x1FAFF},  // emoji, symbols and pictographs
    {0xE0000, 0xE01EF},  // tags, variation selectors supplement
};

}  // namespace

bool needsShaping(char32_t c) {
    for (const auto& r : kShaped)
        if (c >= r.first && c <= r.last) return true;
    return false;
}

bool lineNeedsRaster(std::u32string_view text, const CodeTables& tables) {
    for (char32_t c : text) {
        if (c < 0x20) continue;
        if (needsShaping(c) || !tables.holdsAnywhere(c)) return true;
    }
    return false;
}

std::u32string toCodePoints(std::u16string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            out.push_back(0xFFFD);
        } else {
            out.push_back(u);
        }
    }
    return out;
}

}  // namespace vornik::so::text
