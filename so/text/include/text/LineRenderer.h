// A line of Unicode text drawn as the printer would draw its own text, for
// the characters no code table of the printer holds or that need shaping:
// ordered by the Unicode bidirectional algorithm (FriBidi), shaped by
// HarfBuzz, drawn by FreeType from the font that fontconfig finds for each
// character (Debian's Noto fonts, a monochrome emoji font), one dot per
// pixel at 203 dpi.
//
// The line is the height of the printer font's cell times the height
// factor (Font A 24 dots, Font B 17), its text sits on one baseline, and it
// is as wide as its text (rounded up to whole bytes, at most maxWidth; what
// lies beyond is cut off, renderWrapped breaks it into lines instead), so
// the printer's own justification places it.
// Each span keeps its style: width and height factors, bold (drawn twice,
// one dot apart, as double-strike does), underline of 1 or 2 dots, reverse
// (white on a black cell).
//
// One shared instance per process, guarded by a lock; faces and the font of
// each character are kept once found.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vornik::so::text {

struct TextStyle {
    bool bold = false;
    int underline = 0;  // dots: 0, 1 or 2
    bool reverse = false;
    int widthMul = 1, heightMul = 1;  // 1 to 8
    bool fontB = false;
    bool operator==(const TextStyle&) const = default;
};

struct StyledSpan {
    std::u32string text;
    TextStyle style;
};

// A one-bit image, rows top first, most significant bit first, 1 = black.
struct LineBitmap {
    int width = 0, height = 0, bytesPerRow = 0;
    int advance = 0;  // the text's width in dots, also what lay beyond maxWidth
    std::vector<std::uint8_t> bits;
    bool get(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height &&
               (bits[static_cast<std::size_t>(y) * bytesPerRow + x / 8] & (0x80 >> (x % 8))) != 0;
    }
    void set(int x, int y, bool on = true);
    // The same image turned half a turn.
    LineBitmap rotated180() const;
};

// The printer font's cell: Font A 12 x 24, Font B 9 x 17 dots.
inline int cellHeight(bool fontB) { return fontB ? 17 : 24; }

class LineRenderer {
public:
    static LineRenderer& shared();

    LineBitmap render(const std::vector<StyledSpan>& spans, int maxWidth);
    // The line in as many lines of at most maxWidth as it takes, as the
    // printer wraps its own text: broken after the last space that keeps a
    // part within the width (else between two characters, never before a
    // mark or joiner), the spaces at a break dropped, each part drawn as a
    // line of its own (its own bidirectional order).
    std::vector<LineBitmap> renderWrapped(const std::vector<StyledSpan>& spans, int maxWidth);
    // Whether some font draws the character (controls and joiners count as drawn).
    bool canDraw(char32_t c);
    // The file of the font that draws the character, empty when none does.
    std::string fontFileFor(char32_t c);

    ~LineRenderer();
    LineRenderer(const LineRenderer&) = delete;
    LineRenderer& operator=(const LineRenderer&) = delete;

private:
    LineRenderer();
    struct Impl;
    std::unique_ptr<Impl> m;
    std::mutex m_lock;
};

}  // namespace vornik::so::text
