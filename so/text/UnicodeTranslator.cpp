#include "text/UnicodeTranslator.h"

#include "text/Scripts.h"

#include <vornik/OposConstants.h>

#include <string>
#include <vector>

namespace vornik::so::text {

namespace {

constexpr char32_t ESC = 0x1B, GS = 0x1D, LF = 0x0A;

inline bool isCapital(char32_t c) { return c >= U'A' && c <= U'Z'; }

// One piece of the data: a character, or an escape sequence's body.
struct Item {
    bool sequence = false;
    char32_t c = 0;
    std::string body;
};

// The data in pieces, as the translator reads it: ESC | up to the next
// capital letter is a sequence (a body longer than the translator takes is
// dropped, an unterminated one drops the rest), an ESC without | ends the data.
std::vector<Item> itemsOf(const std::u32string& cps, bool& cutShort) {
    std::vector<Item> items;
    const std::size_t n = cps.size();
    for (std::size_t k = 0; k < n;) {
        if (cps[k] != ESC) {
            items.push_back(Item{false, cps[k], {}});
            ++k;
            continue;
        }
        if (k + 1 >= n || cps[k + 1] != U'|') {
            cutShort = true;
            break;
        }
        std::size_t end = k + 2;
        while (end < n && !isCapital(cps[end])) ++end;
        if (end >= n) break;
        const std::size_t length = end - (k + 2) + 1;
        if (length <= static_cast<std::size_t>(OposDataParser::kMaxBodyLength)) {
            Item seq{true, 0, {}};
            for (std::size_t j = k + 2; j <= end; ++j) seq.body += cps[j] < 0x80 ? static_cast<char>(cps[j]) : '?';
            items.push_back(std::move(seq));
        }
        k = end + 1;
    }
    return items;
}

TextStyle styleNow(const OposDataParser& parser, const TextState& state) {
    TextStyle s;
    s.bold = parser.bold != 0;
    s.underline = parser.underlineDots;
    s.reverse = state.reverse;
    s.widthMul = parser.widthMul;
    s.heightMul = parser.heightMul;
    s.fontB = parser.font == 1 || parser.font == '1';
    return s;
}

// Whether the sequence's commands print what the printer holds: ESC|N
// (ESC J 0 first), feeds (ESC|#lF, ESC|#uF), cuts (ESC|#P, ESC|#fP) and
// stored bitmaps (ESC|#B).
bool printsTheLine(const Item& item) {
    if (item.body.empty()) return false;
    const char last = item.body.back();
    return last == 'N' || last == 'F' || last == 'P' || last == 'B';
}

void noteSequence(const Item& item, TextState& state) {
    if (!item.body.empty() && item.body.back() == 'N') state.reverse = false;  // ESC|N ends reverse printing
}

// Selects a table unless the printer has it selected.
void select(int table, const CodeTables& tables, TextState& state, Cmd& out) {
    if (table == state.table) return;
    if (tables.isDoubleByte(table)) {
        out.SelectDoubleByteCode(table);
    } else {
        if (state.doubleByte || state.table < 0) out.SelectDoubleByteCode(0);
        out.SelectCodeTable(table);
    }
    state.table = table;
    state.doubleByte = tables.isDoubleByte(table);
}

}  // namespace

TranslateResult TranslateUnicode(std::u16string_view text, OposDataParser& parser, const CodeTables& tables,
                                 TextState& state, const TranslateOptions& options, Cmd& out) {
    TranslateResult result;
    parser.ResetStyles(out);
    const std::vector<Item> items = itemsOf(toCodePoints(text), result.cutShort);
    for (std::size_t lineStart = 0; lineStart < items.size();) {
        std::size_t lineEnd = lineStart;
        while (lineEnd < items.size() && (items[lineEnd].sequence || items[lineEnd].c != LF)) ++lineEnd;
        const bool endedByLf = lineEnd < items.size();
        if (endedByLf) ++lineEnd;

        std::u32string shown;
        for (std::size_t k = lineStart; k < lineEnd; ++k)
            if (!items[k].sequence && items[k].c >= 0x20) shown += items[k].c;
        result.characters += static_cast<int>(shown.size());

        // The tables are chosen for the line's whole text, so that a
        // sequence between two characters does not change the choice. A
        // line no table can carry (a model without usable tables: not even
        // its control characters) is drawn.
        std::u32string lineText;
        for (std::size_t k = lineStart; k < lineEnd; ++k)
            if (!items[k].sequence) lineText += items[k].c;
        std::vector<int> tableOf;
        if (!lineNeedsRaster(shown, tables) && tables.chooseTables(lineText, state.table, tableOf)) {
            std::size_t at = 0;
            for (std::size_t k = lineStart; k < lineEnd; ++k) {
                const Item& item = items[k];
                if (item.sequence) {
                    parser.HandleEscapeSequence(item.body.data(), static_cast<int>(item.body.size()), out);
                    noteSequence(item, state);
                    continue;
                }
                if (at + 2 < lineText.size() && item.c == GS && lineText[at + 1] == U'B')
                    state.reverse = (lineText[at + 2] & 1) != 0;
                select(tableOf[at], tables, state, out);
                const std::string bytes = tables.encode(tableOf[at], item.c);
                out.Append(bytes.data(), static_cast<int>(bytes.size()));
                ++at;
            }
        } else {
            std::vector<StyledSpan> spans;
            int drawnHeight = -1;  // the last image's rows, -1 before the first
            auto draw = [&] {
                // Upside down the printer turns a text line within the
                // whole print area, so that left-justified text stands at
                // the right edge; an image it does not turn: the driver
                // turns it and puts it on the other side itself.
                const int justification = parser.alignmentSet ? parser.alignment : 0;
                const bool mirrored = options.upsideDown && justification != 1;
                // A line wider than the paper goes on in the next, as the
                // printer's own text does, each a line spacing below the last.
                std::vector<LineBitmap> lines = LineRenderer::shared().renderWrapped(spans, options.maxWidth);
                for (std::size_t i = 0; i < lines.size(); ++i) {
                    LineBitmap& line = lines[i];
                    if (i > 0 && drawnHeight < options.lineSpacing) out.FeedDots(options.lineSpacing - drawnHeight);
                    if (options.upsideDown) line = line.rotated180();
                    if (mirrored) out.SetJustification(2 - justification);
                    out.PrintRasterRows(line.bytesPerRow, line.height, line.bits.data(), line.bits.size());
                    if (mirrored) out.SetJustification(justification);
                    drawnHeight = line.height;
                    ++result.rasterLines;
                }
                spans.clear();
            };
            for (std::size_t k = lineStart; k < lineEnd; ++k) {
                const Item& item = items[k];
                if (item.sequence) {
                    // A sequence that prints what the printer holds (ESC|N
                    // with its ESC J 0, a feed, a cut, a stored bitmap) ends
                    // the text before it there, as it would end the
                    // printer's own text: that part goes out first, in the
                    // justification it began with.
                    EscCmd commands;
                    parser.HandleEscapeSequence(item.body.data(), static_cast<int>(item.body.size()), commands);
                    if (!spans.empty() && commands.Length() > 0 && printsTheLine(item)) draw();
                    out.Append(commands);
                    noteSequence(item, state);
                    continue;
                }
                if (item.c == GS && k + 2 < lineEnd && !items[k + 1].sequence && items[k + 1].c == U'B' &&
                    !items[k + 2].sequence && items[k + 2].c < 0x100) {
                    const char bytes[3] = {0x1D, 'B', static_cast<char>(items[k + 2].c)};
                    out.Append(bytes, 3);
                    state.reverse = (items[k + 2].c & 1) != 0;
                    k += 2;
                    continue;
                }
                if (item.c < 0x20) continue;
                const TextStyle style = styleNow(parser, state);
                if (spans.empty() || !(spans.back().style == style)) spans.push_back(StyledSpan{{}, style});
                spans.back().text += item.c;
            }
            if (!spans.empty() || drawnHeight < 0) draw();
            if (endedByLf && drawnHeight < options.lineSpacing) out.FeedDots(options.lineSpacing - drawnHeight);
        }
        lineStart = lineEnd;
    }
    return result;
}

int ValidateUnicode(std::u16string_view text, OposDataParser& parser, const CodeTables& tables) {
    std::u16string sequencesOnly(text);
    for (char16_t& c : sequencesOnly)
        if (c >= 0x80) c = u'x';
    if (const int rc = parser.ValidateOposData(sequencesOnly); rc != 0) return rc;
    for (char32_t c : toCodePoints(text)) {
        if (c < 0x20 || (!needsShaping(c) && tables.holdsAnywhere(c))) continue;
        if (!LineRenderer::shared().canDraw(c)) return opos::OPOS_E_ILLEGAL;
    }
    return 0;
}

}  // namespace vornik::so::text
