/*
 * Builds character bitmaps the way the printer lays them down, and puts them side by side for
 * textRun. Each character is a glyph fetched from the shared glyph source at the font's cell size,
 * then thickened, turned, padded, scaled, underlined and inverted, in that order.
 */
#include "Characters.h"

#include "Glyphs.h"

#include <algorithm>
#include <vector>

namespace vornik::vprinter {

// The order matters. Spacing is added before scaling, so it grows with widthMul: Font B with
// charSpacing 3 and widthMul 2 gives (9+3)*2 = 24 dots. The underline is added after scaling, so
// it stays 1 or 2 dots thick. Reverse comes last, so the underline is inverted too.
Bitmap characterCell(char32_t cp, bool wide, const TextStyle& s) {
    const int w = wide ? 24 : s.fontB ? 9 : 12;
    const int h = wide ? 24 : s.fontB ? 17 : 24;
    Bitmap g = Glyphs::shared().glyph(cp, w, h, wide);
    if (s.bold) {
        Bitmap b = g;
        for (int y = 0; y < g.height(); ++y)
            for (int x = 0; x + 1 < g.width(); ++x)
                if (g.at(x, y)) b.set(x + 1, y);
        g = std::move(b);
    }
    if (s.quarterTurn) g = g.rotatedClockwise();
    Bitmap cell(g.width() + (wide ? 0 : s.charSpacing), g.height());
    cell.draw(g, 0, 0);
    cell = cell.scaled(s.widthMul, s.heightMul);
    if (s.underline > 0 && !s.quarterTurn) cell.fill(0, cell.height() - s.underline, cell.width(), s.underline);
    if (s.reverse)
        for (int y = 0; y < cell.height(); ++y)
            for (int x = 0; x < cell.width(); ++x) cell.invert(x, y);
    return cell;
}

Bitmap textRun(const std::string& text, const TextStyle& style) {
    std::vector<Bitmap> cells;
    int w = 0, h = 0;
    // Each byte goes in as an unsigned char, so bytes 0x80 and up become code points 128 to 255,
    // never negative. Cells are bottom-aligned in the run.
    for (unsigned char c : text) {
        cells.push_back(characterCell(c, false, style));
        w += cells.back().width();
        h = std::max(h, cells.back().height());
    }
    Bitmap run(w, h);
    int x = 0;
    for (const auto& c : cells) {
        run.draw(c, x, h - c.height());
        x += c.width();
    }
    return run;
}

}  // namespace vornik::vprinter
