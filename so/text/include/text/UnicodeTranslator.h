// Print data in Unicode mode: the OPOS escape sequences as the translator
// handles them in every mode, and the text of each line either as text in
// the printer's code tables or, when the line needs it, drawn by the driver
// as a raster line.
//
// A line (up to and including LF, or the end of the data) whose text the
// tables hold and that needs no shaping goes as text: split into runs, each
// preceded by the command that selects its table when that is not the one
// selected (ESC t n; FS & with ESC 9 0 for the Chinese mode and FS . to
// leave it). Any other line is drawn (LineRenderer) with the style in force
// at each character (character size, bold, underline, reverse, font) and
// sent as one image (GS v 0) at the line's end (one per line it takes when
// it is wider than the paper: it wraps as text does), which the printer's
// justification (ESC a) places; the sequences of the line still go out, in
// their order, before the image, except that one whose commands print what
// the printer holds (ESC|N, a feed, a cut, a stored bitmap) sends the text
// drawn before it first, as its own image, as the printer would print its
// own text there. A line ended by LF is followed by a feed
// that makes its advance the line spacing of text (30 dots) when the image
// is lower than that. Control characters in a drawn line are dropped, except
// GS B n (reverse), which is drawn and passed on.
#pragma once

#include "pipeline/Cmd.h"
#include "pipeline/OposDataParser.h"
#include "text/CodeTableRuns.h"
#include "text/LineRenderer.h"

#include <string_view>

namespace vornik::so::text {

// What the printer has selected between calls: its table (and whether that
// is the Chinese mode), and reverse printing.
struct TextState {
    int table = -1;
    bool doubleByte = false;
    bool reverse = false;
};

struct TranslateOptions {
    int maxWidth = 576;       // dots a drawn line may take
    // Drawn lines are turned half a turn and justified to the other side
    // (ESC { 1 turns text lines, not images).
    bool upsideDown = false;
    int lineSpacing = 30;     // the advance of a text line, in dots
};

struct TranslateResult {
    int characters = 0;   // text characters sent (as text or drawn)
    int rasterLines = 0;  // lines drawn
    bool cutShort = false;  // an ESC not followed by | ended the data
};

// Translates text (UTF-16) into out, appending; parser holds the style and
// handles the sequences. Throws OposError as the translator does (a
// negative feed).
TranslateResult TranslateUnicode(std::u16string_view text, OposDataParser& parser, const CodeTables& tables,
                                 TextState& state, const TranslateOptions& options, Cmd& out);

// ValidateData's answer for Unicode text: the sequences' answer (0, 106,
// 111), else 106 when a character can neither be sent in a table nor drawn.
int ValidateUnicode(std::u16string_view text, OposDataParser& parser, const CodeTables& tables);

}  // namespace vornik::so::text
