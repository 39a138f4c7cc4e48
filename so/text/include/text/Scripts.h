// Which characters the driver draws itself instead of sending them as text:
// those of scripts that need shaping (joining, reordering or stacking marks)
// or right-to-left order, which a printer's code table prints as isolated
// left-to-right glyphs: Arabic, Hebrew and the other right-to-left scripts,
// Thai, Lao, Devanagari and the other Indic scripts, Tibetan, Myanmar, Khmer,
// combining marks, emoji and their joiners and selectors, and the
// directional controls.
#pragma once

#include "text/CodeTableRuns.h"

#include <string_view>

namespace vornik::so::text {

bool needsShaping(char32_t c);

// Whether a line's text must be drawn as a raster line: it holds a
// character that needs shaping or that no table of the printer holds.
// Control characters (below U+0020) never decide it.
bool lineNeedsRaster(std::u32string_view text, const CodeTables& tables);

// UTF-16 to code points; a lone surrogate becomes U+FFFD.
std::u32string toCodePoints(std::u16string_view text);

}  // namespace vornik::so::text
