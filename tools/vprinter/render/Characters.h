// Character cells as the printer draws them: a glyph in its font cell, then
// bold, quarter turn, character spacing, size, underline and reverse.
#pragma once

#include "Bitmap.h"

#include <string>

namespace vornik::vprinter {

struct TextStyle {
    bool fontB = false;        // 9 x 17 cells instead of 12 x 24
    bool bold = false;         // ESC E / ESC G: each dot doubled one to the right
    bool reverse = false;      // GS B: white on black
    bool quarterTurn = false;  // ESC V: the glyph turned 90 degrees clockwise
    int underline = 0;         // 0, 1 or 2 dots under the cell
    int widthMul = 1, heightMul = 1;
    int charSpacing = 0;       // dots right of each single-byte character, before scaling
};

// One character: single-byte characters in Font A or B cells, double-byte
// (wide) characters in 24 x 24 cells.
Bitmap characterCell(char32_t codePoint, bool wide, const TextStyle& style);

// Characters side by side in one style (bar code text, one byte a character).
Bitmap textRun(const std::string& text, const TextStyle& style);

}  // namespace vornik::vprinter
