/*
 * Turns an ESC/POS byte stream into receipt images. feed appends bytes to a pending buffer and
 * calls step repeatedly; step dispatches on the first byte to text or to the ESC, GS, FS and DLE
 * handlers. Each handler either consumes a whole command and updates State, or returns NeedMore
 * with pos still at the command's start, so the next feed retries it with more bytes. Text
 * collects in a line buffer that printLine draws onto the Paper, or onto a page bitmap in page
 * mode, which FF turns onto the paper. Cuts and finish close a receipt, which goes to the handler
 * or is kept for takeReceipts. Skipped commands become notes through notDrawn.
 */
#include "EscPosRenderer.h"

#include "Characters.h"
#include "Glyphs.h"
#include "Paper.h"
#include "Symbols.h"

#include <algorithm>
#include <cstdio>

namespace vornik::vprinter {

namespace {

constexpr std::uint8_t HT = 0x09, LF = 0x0A, FF = 0x0C, CR = 0x0D, DLE = 0x10, CAN = 0x18, ESC = 0x1B, FS = 0x1C,
                       GS = 0x1D;
// Dots between lines; ESC 2 and resetSettings restore it.
constexpr int kDefaultLineSpacing = 30;
// Caps pageY and pageH in setPageArea, and marks the limit ESC W reports against.
constexpr int kMaxPageDots = 8000;  // a page-mode area is at most this long
// The page length used until ESC W sets another, and restored by ESC @.
constexpr int kDefaultPageLength = 1662;

std::string hex(std::uint8_t b) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02x", b);
    return buf;
}

// Little-endian low byte then high byte, as in the pL pH of a command: 0x40 0x02 gives 576.
int u16(const std::uint8_t* p) { return p[0] | (p[1] << 8); }

// An item of the line being assembled: its dots and where it starts.
struct Item {
    Bitmap dots;
    // Offset from the start of the line before alignment; printLine adds the alignment offset.
    int x = 0;
};

// NeedMore means the command at pos is incomplete and no byte of it has been consumed.
enum class Step { Done, NeedMore };

}  // namespace

// Everything the interpreter keeps between feed calls: the unconsumed input, the paper, the text
// and symbol settings, the line being built and the page-mode canvas.
struct EscPosRenderer::State {
    Options opt;
    std::function<void(RenderedReceipt&&)> handler;
    std::vector<RenderedReceipt> receipts;
    // Bytes not yet consumed, kept across feed calls; feed erases the consumed prefix before
    // returning.
    std::vector<std::uint8_t> pending;
    std::size_t pos = 0;  // into pending

    Paper paper;

    // Character and layout settings.
    TextDecoder decoder;
    TextStyle style;  // its bold is emphasized || doubleStrike
    // Emphasis and double strike are kept apart, so turning one off leaves bold on while the other
    // is set; textStyle merges them.
    bool emphasized = false, doubleStrike = false, upsideDown = false;
    // align 0 is left, 1 centre and 2 right. leftMargin comes from GS L and areaWidth from GS W,
    // both in dots.
    int align = 0, leftMargin = 0, areaWidth = 0;
    int lineSpacing = kDefaultLineSpacing;
    std::vector<int> tabs;  // in character widths; empty: every 8
    // Bar codes and symbols.
    int hriPosition = 0, hriFontB = 0, barHeight = 162, barWidth = 3;
    int qrModel = 2, qrSize = 3;
    char qrEcc = 'L';
    std::string qrData;
    // GS ( k 81 prints only after a store (fn 80) has set this flag.
    bool qrStored = false;
    int pdfColumns = 0, pdfRows = 0, pdfModule = 3, pdfRowHeight = 3, pdfLevel = -1;
    bool pdfTruncated = false;
    std::string pdfData;
    bool pdfStored = false;
    int twoDType = 0;  // GS Z

    // The line being assembled.
    std::vector<Item> line;
    int lineX = 0;

    // Page mode: the page is drawn in the direction of writing (its width
    // runs along the lines) and turned onto the paper by FF.
    bool pageMode = false;
    int pageX = 0, pageY = 0, pageW = 0, pageH = kDefaultPageLength, direction = 0;
    Bitmap page;
    int pagePosY = 0;  // top of the next line on the page
    bool pageUsed = false;

    // Clamps the options so odd values still give usable paper: a paperWidth of 0 becomes 8, and a
    // maxLength of 10 becomes 64.
    static Options checked(Options o) {
        o.paperWidth = std::clamp(o.paperWidth, 8, 4096);
        o.maxLength = std::clamp(o.maxLength, 64, 1000000);
        return o;
    }
    explicit State(Options o) : opt(checked(o)), paper(opt.paperWidth, opt.maxLength) {
        // Both the print area and the page width start as the full paper width.
        areaWidth = pageW = opt.paperWidth;
    }

    // Joins the command and the reason into one note and hands it to paper.note.
    void notDrawn(const std::string& command, const std::string& why) { paper.note(command + ": " + why); }

    TextStyle textStyle() const {
        TextStyle t = style;
        t.bold = emphasized || doubleStrike;
        return t;
    }
    // The smaller of the GS W area and the room right of the left margin, and never below 8 dots.
    // For example, paper 576, margin 100 and area 576 give 476.
    int printableWidth() const { return std::max(8, std::min(areaWidth, opt.paperWidth - leftMargin)); }
    int lineWidth() const { return pageMode ? page.width() : printableWidth(); }
    // Centring a 200-dot block on a 576-dot line gives x 188; right alignment gives 376. A block
    // wider than the line starts at 0.
    int alignedX(int width) const {
        const int room = lineWidth() - width;
        return std::max(0, align == 1 ? room / 2 : align == 2 ? room : 0);
    }

    // A paper feed; in page mode it moves the position on the page.
    void feedDots(int dots) {
        // In page mode the feed only moves the write position, clamped to the page's height.
        paper.touch();
        if (pageMode) pagePosY = std::clamp(pagePosY + dots, 0, page.height());
        else paper.feed(dots);
    }
    // Puts a block at the current position with the current alignment, and moves past it.
    void placeBlock(const Bitmap& block) {
        // The paper is fed past the block only when paper.put reports that it placed it.
        paper.touch();
        const int x = alignedX(block.width());
        if (pageMode) {
            page.draw(block, x, pagePosY);
            pagePosY += block.height();
            pageUsed = true;
        } else if (paper.put(block, leftMargin + x)) {
            paper.feed(block.height());
        }
    }

    // Flushes any buffered line without a feed first. A page being built in page mode is not
    // printed. No receipt is produced while paper.touched() is false.
    void closeReceipt(const std::string& endedBy) {
        printLine(false);
        if (pageMode && pageUsed) notDrawn(endedBy, "cut in page mode: the unprinted page is discarded");
        if (!paper.touched()) return;
        RenderedReceipt r = paper.take(endedBy);
        if (handler) handler(std::move(r));
        else receipts.push_back(std::move(r));
    }

    // ESC @ defaults: this also leaves page mode and resets the page area. qrData, pdfData and
    // their stored flags are left as they are.
    void resetSettings() {
        decoder.reset();
        style = TextStyle{};
        emphasized = doubleStrike = upsideDown = false;
        align = leftMargin = 0;
        areaWidth = opt.paperWidth;
        lineSpacing = kDefaultLineSpacing;
        tabs.clear();
        hriPosition = hriFontB = 0;
        barHeight = 162;
        barWidth = 3;
        qrModel = 2;
        qrSize = 3;
        qrEcc = 'L';
        pdfColumns = pdfRows = 0;
        pdfModule = pdfRowHeight = 3;
        pdfLevel = -1;
        pdfTruncated = false;
        twoDType = 0;
        pageMode = pageUsed = false;
        direction = pageX = pageY = 0;
        pageW = opt.paperWidth;
        pageH = kDefaultPageLength;
    }

    // ---- text ----------------------------------------------------------
    void addToLine(Bitmap dots) {
        paper.touch();
        const int width = lineWidth();
        if (dots.width() > width) return notDrawn("character", "wider than the print area");
        if (lineX + dots.width() > width) printLine(true);
        line.push_back(Item{std::move(dots), lineX});
        lineX += line.back().dots.width();
    }

    // Prints the line buffer; feed moves the paper by the line spacing
    // (at least the height of the tallest item), else by the line's height.
    void printLine(bool feed) {
        // Without a feed, an empty line does nothing; LF on an empty line still feeds lineSpacing.
        if (line.empty() && !feed) return;
        int h = 0;
        for (const auto& it : line) h = std::max(h, it.dots.height());
        Bitmap row(lineWidth(), h);
        // The alignment offset comes from lineX, which includes tab and ESC $ gaps, not only the
        // widths of the items.
        const int offset = alignedX(lineX);
        for (const auto& it : line) row.draw(it.dots, offset + it.x, h - it.dots.height());  // bottoms line up
        // The whole row turns, so the alignment mirrors too: left-aligned text ends up at the
        // right edge.
        if (upsideDown && !pageMode) row = row.rotated180();
        // With lineSpacing 30 and a double-height 48-dot item, LF advances 48; without a feed, the
        // advance is the row height h alone.
        const int advanceBy = feed ? (line.empty() ? lineSpacing : std::max(lineSpacing, h)) : h;
        line.clear();
        lineX = 0;
        paper.touch();
        if (pageMode) {
            page.draw(row, 0, pagePosY);
            pageUsed = pageUsed || h > 0;
            pagePosY += advanceBy;
            return;
        }
        // An empty row is fed past without being put; when put fails, the paper is not fed.
        if (h > 0 && !paper.put(row, leftMargin)) return;
        paper.feed(advanceBy);
    }

    void tab() {
        // cw is one character width in the current font, with spacing and width multiplier. For
        // example, Font A, no spacing and widthMul 2 give 24, so the default stops fall at 192,
        // 384 and so on.
        const int cw = std::max(1, ((style.fontB ? 9 : 12) + style.charSpacing) * style.widthMul);
        int next = -1;
        if (tabs.empty()) {
            next = (lineX / (8 * cw) + 1) * 8 * cw;
        } else {
            for (int t : tabs)
                if (t * cw > lineX) {
                    next = t * cw;
                    break;
                }
        }
        // A stop past the line width, or none past lineX, leaves the position unchanged.
        if (next >= 0 && next <= lineWidth()) lineX = next;
    }

    // ---- page mode -----------------------------------------------------
    void startPage() {
        // Any standard-mode line is printed before the switch, without a feed.
        printLine(false);
        pageMode = true;
        newPageCanvas();
    }
    // The area is kept outside page mode too, for the next page.
    void setPageArea(int x, int yy, int w, int h) {
        // For example, x 600 on 576-dot paper becomes 575, and its width is clamped to 1.
        pageX = std::clamp(x, 0, opt.paperWidth - 1);
        pageY = std::clamp(yy, 0, kMaxPageDots);
        pageW = std::clamp(w, 1, opt.paperWidth - pageX);
        pageH = std::clamp(h, 1, kMaxPageDots);
        if (pageMode) newPageCanvas();
    }
    // Directions 0 and 2 keep the area's width along the lines; 1 and 3 swap the sides, so area
    // 576 x 1662 in direction 1 gives a canvas 1662 wide and 576 tall. The buffered line is
    // dropped.
    void newPageCanvas() {
        const bool across = direction == 0 || direction == 2;
        page = Bitmap(across ? pageW : pageH, across ? pageH : pageW);
        pagePosY = 0;
        pageUsed = false;
        line.clear();
        lineX = 0;
    }
    void printPage() {
        printLine(false);
        pageMode = false;
        paper.touch();
        const bool across = direction == 0 || direction == 2;
        // For either orientation the term added to pageY is pageH, so a default empty page feeds
        // pageY + 1662.
        if (!pageUsed) {  // an empty page feeds its length
            paper.feed(pageY + (across ? page.height() : page.width()));
            return;
        }
        Bitmap turned;
        switch (direction) {
        case 1: turned = page.rotatedCounterClockwise(); break;  // bottom to top, from the lower left
        case 2: turned = page.rotated180(); break;               // right to left, from the lower right
        case 3: turned = page.rotatedClockwise(); break;         // top to bottom, from the upper right
        default: turned = std::move(page); break;
        }
        page = Bitmap();
        // The turned page goes at pageX, pageY, and the paper is fed past it.
        if (paper.put(turned, pageX, pageY)) paper.feed(pageY + turned.height());
    }

    // ---- bar codes -----------------------------------------------------
    void printSymbol(const std::string& command, const Symbol& s, bool linear) {
        printLine(false);
        if (!s.error.empty()) return notDrawn(command, s.error);
        if (s.dots.width() > lineWidth())
            return notDrawn(command, "the symbol (" + std::to_string(s.dots.width()) + " dots) is wider than the print area");
        if (!linear || hriPosition == 0 || s.hri.empty()) return placeBlock(s.dots);
        // Human-readable characters centred above and/or below the bars, in plain Font A or B.
        TextStyle plain;
        plain.fontB = hriFontB != 0;
        const Bitmap text = textRun(s.hri, plain);
        const bool above = hriPosition & 1, below = hriPosition & 2;
        const int gap = 4;
        const int w = std::max(s.dots.width(), text.width());
        const int h = s.dots.height() + (above ? text.height() + gap : 0) + (below ? text.height() + gap : 0);
        Bitmap block(w, h);
        const int bars = above ? text.height() + gap : 0;
        if (above) block.draw(text, (w - text.width()) / 2, 0);
        block.draw(s.dots, (w - s.dots.width()) / 2, bars);
        if (below) block.draw(text, (w - text.width()) / 2, bars + s.dots.height() + gap);
        placeBlock(block);
    }

    // The drawer kick: a black tab in the right margin with the pin number
    // cut out of it, beside the line that follows; the paper does not move.
    void drawerMark(int pin) {
        Bitmap tab(14, 26);
        tab.fill(0, 0, 14, 26);
        // The digit's black dots are cleared inside a one-dot border, and the tab is placed
        // against the right edge of the paper.
        const Bitmap digit = Glyphs::shared().glyph(static_cast<char32_t>('0' + pin % 10), 12, 24, false);
        for (int y = 0; y < digit.height(); ++y)
            for (int x = 0; x < digit.width(); ++x)
                if (digit.at(x, y)) tab.set(1 + x, 1 + y, false);
        paper.put(tab, opt.paperWidth - tab.width());
    }

    // ---- the command interpreter ----------------------------------------
    bool has(std::size_t k) const { return pos + k <= pending.size(); }
    std::uint8_t at(std::size_t k) const { return pending[pos + k]; }
    // Up to n bytes from pos as spaced hex, for the note about an incomplete command.
    std::string bytesText(std::size_t n) const {
        std::string s;
        for (std::size_t i = 0; i < n && pos + i < pending.size(); ++i) s += (i ? " " : "") + hex(pending[pos + i]);
        return s;
    }

    Step step();
    Step text();
    Step escCommand();
    Step gsCommand();
    Step fsCommand();
    Step dleCommand();
    Step gsParenK(std::size_t len);
};

// The decoder decides how many bytes form a character; 0 means the character is split across
// feeds, and the bytes stay pending.
Step EscPosRenderer::State::text() {
    char32_t cp = 0;
    bool wide = false;
    const std::size_t n = decoder.decode(pending.data() + pos, pending.size() - pos, cp, wide);
    if (n == 0) return Step::NeedMore;
    pos += n;
    addToLine(characterCell(cp, wide, textStyle()));
    return Step::Done;
}

Step EscPosRenderer::State::step() {
    const std::uint8_t b = at(0);
    // Every byte from 0x20 up is text except DEL (0x7F), which falls to the unknown-control-byte
    // case.
    if (b >= 0x20 && b != 0x7F) return text();
    switch (b) {
    case LF: ++pos; printLine(true); return Step::Done;
    case CR: ++pos; return Step::Done;  // as a printer with automatic line feed off: nothing
    case HT: ++pos; tab(); return Step::Done;
    case FF:
        ++pos;
        // Outside page mode, FF only prints the buffered line, without a feed.
        if (pageMode) printPage();
        else printLine(false);
        return Step::Done;
    case CAN:
        ++pos;
        if (pageMode) newPageCanvas();
        else notDrawn("CAN", "only clears a page in page mode");
        return Step::Done;
    case ESC: return escCommand();
    case GS: return gsCommand();
    case FS: return fsCommand();
    case DLE: return dleCommand();
    default:
        ++pos;
        notDrawn("byte " + hex(b), "unknown control byte");
        return Step::Done;
    }
}

Step EscPosRenderer::State::dleCommand() {
    if (!has(2)) return Step::NeedMore;
    const std::uint8_t c = at(1);
    // DLE EOT n and DLE ENQ n are three bytes each and are consumed whole.
    if (c == 0x04 || c == 0x05) {  // status request, real-time request: the printer answers, nothing to draw
        if (!has(3)) return Step::NeedMore;
        pos += 3;
        return Step::Done;
    }
    // DLE DC4 is five bytes. Function 1 with m 0 marks pin 2, and m 1 marks pin 5; anything else
    // is noted.
    if (c == 0x14) {
        if (!has(5)) return Step::NeedMore;
        const int fn = at(2), m = at(3);
        const std::string cmd = "DLE DC4 " + std::to_string(fn) + " " + std::to_string(m) + " " + std::to_string(at(4));
        pos += 5;
        if (fn == 1 && (m == 0 || m == 1)) drawerMark(m == 0 ? 2 : 5);
        else notDrawn(cmd, "real-time function not drawn");
        return Step::Done;
    }
    // Only the DLE byte is consumed, so the byte after it is read again as a command or text.
    ++pos;
    notDrawn("byte 10", "DLE without a known command");
    return Step::Done;
}

Step EscPosRenderer::State::escCommand() {
    if (!has(2)) return Step::NeedMore;
    const std::uint8_t c = at(1);
    // Printable command bytes are shown as characters, others in hex: ESC 0x0C gives "ESC 0c".
    const std::string name = std::string("ESC ") + (c >= 0x21 && c < 0x7F ? std::string(1, static_cast<char>(c)) : hex(c));
    switch (c) {
    // The line is discarded, not printed, before the reset. Touching the paper makes the reset
    // count as receipt content for closeReceipt.
    case '@':
        pos += 2;
        if (!line.empty()) notDrawn("ESC @", "initialising discarded an unprinted line");
        line.clear();
        lineX = 0;
        if (pageMode && pageUsed) notDrawn("ESC @", "initialising discarded an unprinted page");
        resetSettings();
        paper.touch();
        return Step::Done;
    // Cuts with no feed: the receipt closes at once.
    case 'i': case 'm':
        pos += 2;
        closeReceipt(name);
        return Step::Done;
    case 'L':
        pos += 2;
        if (!pageMode) startPage();
        return Step::Done;
    // Returns to standard mode and discards the buffered line; the page's contents are not
    // printed.
    case 'S':
        pos += 2;
        if (pageMode) {
            if (pageUsed || !line.empty()) notDrawn("ESC S", "page discarded without printing");
            line.clear();
            lineX = 0;
            pageMode = false;
        }
        return Step::Done;
    case '2': pos += 2; lineSpacing = kDefaultLineSpacing; return Step::Done;
    // Four little-endian values: x, y, width and height. A zero size is ignored; an oversized area
    // is noted and then clamped by setPageArea.
    case 'W': {
        if (!has(10)) return Step::NeedMore;
        const int x = u16(&pending[pos + 2]), yy = u16(&pending[pos + 4]), w = u16(&pending[pos + 6]), h = u16(&pending[pos + 8]);
        pos += 10;
        if (w == 0 || h == 0) {
            notDrawn("ESC W", "empty page area ignored");
            return Step::Done;
        }
        if (x + w > opt.paperWidth || h > kMaxPageDots)
            notDrawn("ESC W " + std::to_string(x) + "," + std::to_string(yy) + " " + std::to_string(w) + "x" + std::to_string(h),
                     "page area clipped to the paper");
        setPageArea(x, yy, w, h);
        return Step::Done;
    }
    // ESC $ is absolute. For ESC \, the value is a signed 16-bit offset, so FF FF moves one dot
    // left. A result outside the line is ignored.
    case '$': case '\\': {
        if (!has(4)) return Step::NeedMore;
        int v = u16(&pending[pos + 2]);
        if (c == '\\') v = lineX + static_cast<std::int16_t>(v);
        pos += 4;
        if (v >= 0 && v < lineWidth()) lineX = v;
        return Step::Done;
    }
    // m 1 or '1' (49) marks pin 5, any other m pin 2. The t1 and t2 bytes are consumed unread.
    case 'p': {
        if (!has(5)) return Step::NeedMore;
        const int m = at(2);
        pos += 5;
        drawerMark(m == 1 || m == 49 ? 5 : 2);
        return Step::Done;
    }
    // For example, ESC D 8 16 0 sets the stops {8, 16} and consumes 5 bytes. After 32 values
    // without a NUL, the scan stops and the byte after them is not consumed.
    case 'D': {  // tab positions, NUL-terminated (at most 32)
        std::size_t k = 2;
        while (has(k + 1) && at(k) != 0 && k < 2 + 32) ++k;
        if (!has(k + 1)) return Step::NeedMore;
        tabs.clear();
        for (std::size_t i = 2; i < k; ++i) tabs.push_back(at(i));
        pos += k + (at(k) == 0 ? 1 : 0);
        return Step::Done;
    }
    case 'Z': {  // two-dimensional code of the type GS Z chose
        if (!has(7)) return Step::NeedMore;
        const int p1 = at(2), p2 = at(3), k = at(4);
        // The receipt printers this package drives count the data and two
        // more in the length field, and the driver sends it that way: the
        // data is the field's value less two bytes.
        const std::size_t field = static_cast<std::size_t>(u16(&pending[pos + 5]));
        // A field below 2 gives empty data. A field of 12 means 10 data bytes, so the command is
        // 17 bytes long.
        const std::size_t len = field >= 2 ? field - 2 : 0;
        if (!has(7 + len)) return Step::NeedMore;
        const std::string data(pending.begin() + static_cast<long>(pos + 7), pending.begin() + static_cast<long>(pos + 7 + len));
        const std::string cmd = "ESC Z " + std::to_string(p1) + " " + std::to_string(p2) + " " + std::to_string(k);
        pos += 7 + len;
        // PDF417 takes p1 as its columns (0 to 30) and p2 as its level (0 to 8). The module width
        // is barWidth clamped to 1 to 8, and the row height is k modules, so k 3 with module 3
        // gives 9 dots.
        if (twoDType == 0) {
            const int mw = std::clamp(barWidth, 1, 8);
            printSymbol(cmd + " (PDF417)", pdf417(data, std::clamp(p1, 0, 30), 0, mw, std::clamp(k, 1, 8) * mw, std::clamp(p2, 0, 8), false), false);
        } else if (twoDType == 1) {
            printSymbol(cmd + " (Data Matrix)", dataMatrix(data, std::clamp(k, 1, 16)), false);
        } else {
            // Only 'M', 'Q' or 'H' in p2 select those levels; any other value gives 'L'.
            const char ecc = (p2 == 'M' || p2 == 'Q' || p2 == 'H') ? static_cast<char>(p2) : 'L';
            printSymbol(cmd + " (QR Code)", qrCode(data, 2, std::clamp(k, 1, 16), ecc, std::clamp(p1, 0, 40)), false);
        }
        return Step::Done;
    }
    case '*': {  // bit image, not drawn but skipped whole
        if (!has(5)) return Step::NeedMore;
        const int m = at(2);
        // n counts columns. Modes 32 and 33 take 3 bytes a column and the others 1, so m 33 with n
        // 100 is 300 data bytes, 305 in all.
        const std::size_t n = static_cast<std::size_t>(u16(&pending[pos + 3])) * ((m == 32 || m == 33) ? 3 : 1);
        if (!has(5 + n)) return Step::NeedMore;
        pos += 5 + n;
        notDrawn("ESC * " + std::to_string(m), "bit images are not drawn");
        return Step::Done;
    }
    // Commands with one parameter byte, except ESC c, which takes two and is skipped whole. Many
    // of them accept both n and the ASCII digit '0' + n, hence the n - 48.
    case '=': case 'E': case 'G': case '-': case 'a': case '!': case 'd': case 'J': case 't': case 'M': case '{':
    case 'V': case '9': case 'R': case '3': case ' ': case 'T': case 'K': case 'e': case 'U': case 'r': case 'c':
    case '%': case '?': {
        std::size_t len = (c == 'c') ? 4 : 3;
        if (!has(len)) return Step::NeedMore;
        const int n = at(2);
        const std::string cmd = name + " " + std::to_string(n);
        pos += len;
        switch (c) {
        case '=': notDrawn(cmd, "select peripheral device (nothing to draw)"); break;
        case 'E': emphasized = n & 1; break;
        case 'G': doubleStrike = n & 1; break;
        case '-': {
            const int u = n >= 48 ? n - 48 : n;
            if (u <= 2) style.underline = u;
            else notDrawn(cmd, "underline thickness out of range, ignored");
            break;
        }
        case 'a': {
            const int a = n >= 48 ? n - 48 : n;
            if (a <= 2) align = a;
            else notDrawn(cmd, "alignment out of range, ignored");
            break;
        }
        // Bit 0 selects Font B, bit 3 emphasis, bit 4 double height, bit 5 double width and bit 7
        // a 1-dot underline: 0x30 gives double width and height in Font A. doubleStrike is left as
        // it is.
        case '!':
            style.fontB = n & 0x01;
            emphasized = n & 0x08;
            style.heightMul = (n & 0x10) ? 2 : 1;
            style.widthMul = (n & 0x20) ? 2 : 1;
            style.underline = (n & 0x80) ? 1 : 0;
            break;
        case 'd':
            // ESC d n feeds n lines in all: one through printLine(true) and n - 1 more. With
            // spacing 30 and n 3, that is at least 30 + 60 dots.
            if (n == 0) printLine(false);
            else printLine(true), feedDots(lineSpacing * (n - 1));
            break;
        // The line is printed without a feed, then the paper moves exactly n dots.
        case 'J': printLine(false); feedDots(n); break;
        case 't':
            if (!decoder.selectTable(n)) notDrawn(cmd, "code table not known to this printer; the previous one is kept");
            break;
        case 'M': {
            const int f = n >= 48 ? n - 48 : n;
            if (f <= 1) style.fontB = f == 1;
            else notDrawn(cmd, "font not known; Font " + std::string(style.fontB ? "B" : "A") + " kept");
            break;
        }
        case '{': upsideDown = n & 1; break;
        case 'V': {
            const int r = n >= 48 ? n - 48 : n;
            // 0 turns the rotation off and 1 or 2 turn it on; values above 2 leave it off, with a
            // note.
            style.quarterTurn = r == 1 || r == 2;
            if (r > 2) notDrawn(cmd, "rotation out of range, ignored");
            break;
        }
        case '9':
            if (!decoder.selectCodeSystem(n)) notDrawn(cmd, "double-byte code system not known; GB18030 used");
            break;
        case 'R':
            if (n != 0) notDrawn(cmd, "international character set: characters drawn as the U.S.A. set");
            break;
        // Spacing in dots, 0 allowed; printLine still advances at least the tallest item on LF.
        case '3': lineSpacing = n; break;
        case ' ': style.charSpacing = n; break;
        // Outside page mode the direction is kept for the next page. In page mode a change starts
        // a new canvas, losing what was drawn.
        case 'T': {
            const int d = n >= 48 ? n - 48 : n;
            if (d > 3) {
                notDrawn(cmd, "print direction out of range, ignored");
            } else if (pageMode) {
                if (d != direction) {
                    if (pageUsed) notDrawn(cmd, "direction changed on a page with data: the data is discarded");
                    direction = d;
                    newPageCanvas();
                }
            } else {
                direction = d;  // kept for the next page
            }
            break;
        }
        case 'K': case 'e': notDrawn(cmd, "reverse feed is not drawn"); break;
        default: notDrawn(cmd, "setting with nothing to draw"); break;
        }
        return Step::Done;
    }
    default:
        pos += 2;
        notDrawn(name, "unknown command");
        return Step::Done;
    }
}

Step EscPosRenderer::State::gsCommand() {
    if (!has(2)) return Step::NeedMore;
    const std::uint8_t c = at(1);
    const std::string name = std::string("GS ") + (c >= 0x21 && c < 0x7F ? std::string(1, static_cast<char>(c)) : hex(c));
    switch (c) {
    // Cuts with a feed (m 65, 66, 97, 98, 103, 104) take an n: GS V 66 3 feeds 3 dots and closes
    // the receipt as ended by "GS V 66 3". The other cuts are three bytes and close at once.
    case 'V': {
        if (!has(3)) return Step::NeedMore;
        const int m = at(2);
        if (m == 65 || m == 66 || m == 97 || m == 98 || m == 103 || m == 104) {
            if (!has(4)) return Step::NeedMore;
            const int n = at(3);
            pos += 4;
            printLine(false);
            feedDots(n);
            closeReceipt("GS V " + std::to_string(m) + " " + std::to_string(n));
            return Step::Done;
        }
        pos += 3;
        closeReceipt("GS V " + std::to_string(m));
        return Step::Done;
    }
    // Header GS v '0' m xL xH yL yH, then xBytes * rows data bytes, one bit a dot with the
    // leftmost dot in the high bit. Bit 0 of m doubles the width and bit 1 the height.
    case 'v': {
        if (!has(8)) return Step::NeedMore;
        const int m = at(3);
        const std::size_t xBytes = static_cast<std::size_t>(u16(&pending[pos + 4])), rows = static_cast<std::size_t>(u16(&pending[pos + 6]));
        // Only GS v is consumed, so the bytes after it are read again.
        if (at(2) != '0') {
            const std::uint8_t fn = at(2);
            pos += 2;
            notDrawn(name, "unknown raster function " + hex(fn));
            return Step::Done;
        }
        if (!has(8 + xBytes * rows)) return Step::NeedMore;
        const std::uint8_t* bits = &pending[pos + 8];
        pos += 8 + xBytes * rows;
        printLine(false);
        // For example, 10 bytes a row with m 1 give 160 dots; each source bit covers 2 columns,
        // and sxx = xx / sx maps each column back to its bit.
        const int sx = (m & 1) ? 2 : 1, sy = (m & 2) ? 2 : 1;
        const int maxW = printableWidth();
        const int w = static_cast<int>(std::min<std::size_t>(xBytes * 8 * sx, static_cast<std::size_t>(maxW)));
        // The width is cut to the printable width and the height to maxLength; the dots past those
        // limits are skipped, not drawn.
        const int h = static_cast<int>(std::min<std::size_t>(rows * sy, static_cast<std::size_t>(opt.maxLength)));
        if (xBytes * 8 * sx > static_cast<std::size_t>(maxW))
            notDrawn("GS v 0", "image wider than the print area: the right part is cut off");
        Bitmap img(w, h);
        for (int yy = 0; yy < h; ++yy) {
            const std::uint8_t* row = bits + static_cast<std::size_t>(yy / sy) * xBytes;
            for (int xx = 0; xx < w; ++xx) {
                const int sxx = xx / sx;
                if (row[sxx >> 3] & (0x80 >> (sxx & 7))) img.set(xx, yy);
            }
        }
        placeBlock(img);
        return Step::Done;
    }
    case 'k': {
        if (!has(3)) return Step::NeedMore;
        const int m = at(2);
        std::string data;
        // Types 0 to 6 end their data with a NUL (at most 255 bytes). Higher types give a length
        // byte: GS k 73 5 "12345" is 9 bytes.
        if (m <= 6) {
            std::size_t k = 3;
            while (has(k + 1) && at(k) != 0 && k < 3 + 255) ++k;
            if (!has(k + 1)) return Step::NeedMore;
            data.assign(pending.begin() + static_cast<long>(pos + 3), pending.begin() + static_cast<long>(pos + k));
            pos += k + (at(k) == 0 ? 1 : 0);
        } else {
            if (!has(4)) return Step::NeedMore;
            const std::size_t n = at(3);
            if (!has(4 + n)) return Step::NeedMore;
            data.assign(pending.begin() + static_cast<long>(pos + 4), pending.begin() + static_cast<long>(pos + 4 + n));
            pos += 4 + n;
        }
        const std::string cmd = "GS k " + std::to_string(m) + " (" + (symbologyName(m)[0] ? symbologyName(m) : "?") + ")";
        // A height of 0 set by GS h draws nothing, with a note.
        if (barHeight == 0) notDrawn(cmd, "bar code height 0");
        else printSymbol(cmd, linearBarcode(m, data, barWidth, barHeight), true);
        return Step::Done;
    }
    case '(': {
        // pL pH give the length of what follows; the whole command must be present before it is
        // read. Only function k is interpreted.
        if (!has(5)) return Step::NeedMore;
        const std::size_t len = static_cast<std::size_t>(u16(&pending[pos + 3]));
        if (!has(5 + len)) return Step::NeedMore;
        if (at(2) == 'k') return gsParenK(len);
        const std::string cmd = "GS ( " + std::string(1, static_cast<char>(at(2) >= 0x21 && at(2) < 0x7F ? at(2) : '?'));
        pos += 5 + len;
        notDrawn(cmd + " (" + std::to_string(len) + " bytes)", "function not drawn");
        return Step::Done;
    }
    case '8': {  // GS 8 L: graphics with a 32-bit length
        if (!has(7)) return Step::NeedMore;
        // A four-byte little-endian length. Above 16 MiB, only the 7-byte header is skipped, and
        // the rest is read again as commands.
        const std::size_t len = static_cast<std::size_t>(at(3)) | (static_cast<std::size_t>(at(4)) << 8) |
                                (static_cast<std::size_t>(at(5)) << 16) | (static_cast<std::size_t>(at(6)) << 24);
        if (len > 16u * 1024 * 1024) {
            pos += 7;
            notDrawn("GS 8", "implausible length, header skipped");
            return Step::Done;
        }
        if (!has(7 + len)) return Step::NeedMore;
        pos += 7 + len;
        notDrawn("GS 8 L", "graphics function not drawn");
        return Step::Done;
    }
    case 'L': case 'W': case '$': case '\\': case 'P': {
        if (!has(4)) return Step::NeedMore;
        const int v = u16(&pending[pos + 2]);
        pos += 4;
        if (c == 'L') {
            printLine(false);
            leftMargin = std::min(v, opt.paperWidth - 8);
        } else if (c == 'W') {
            areaWidth = v == 0 ? opt.paperWidth : v;
        } else if (c == '$' || c == '\\') {
            if (!pageMode) notDrawn(name + " " + std::to_string(v), "vertical position outside page mode, ignored");
            else {
                printLine(false);
                pagePosY = c == '$' ? v : pagePosY + static_cast<std::int16_t>(v);
                pagePosY = std::clamp(pagePosY, 0, page.height());
            }
        } else {
            notDrawn(name, "motion units: this printer keeps 8 dots per mm");
        }
        return Step::Done;
    }
    case '*': {
        if (!has(4)) return Step::NeedMore;
        // x and y count blocks of 8 bytes each, so GS * 2 3 carries 48 data bytes.
        const std::size_t n = static_cast<std::size_t>(at(2)) * at(3) * 8;
        if (!has(4 + n)) return Step::NeedMore;
        pos += 4 + n;
        notDrawn("GS *", "downloaded bit images are not drawn");
        return Step::Done;
    }
    case 'I': case 'r': case 'a':  // queries and automatic status: answered, not drawn
        if (!has(3)) return Step::NeedMore;
        pos += 3;
        return Step::Done;
    case '!': case 'h': case 'w': case 'H': case 'f': case 'B': case 'Z': case '/': case 'b': {
        if (!has(3)) return Step::NeedMore;
        const int n = at(2);
        pos += 3;
        const std::string cmd = name + " " + std::to_string(n);
        switch (c) {
        case '!':
            // Bits 4 to 6 give the width and bits 0 to 2 the height, each plus one: 0x11 doubles
            // both, and 0x70 makes characters 8 times wide.
            style.widthMul = ((n >> 4) & 7) + 1;
            style.heightMul = (n & 7) + 1;
            break;
        case 'h': barHeight = n; break;
        case 'w':
            if (n >= 1 && n <= 6) barWidth = n;
            else notDrawn(cmd, "bar width out of range (1-6), " + std::to_string(barWidth) + " kept");
            break;
        // Accepts 0 to 3 or '0' to '3'.
        case 'H': hriPosition = (n >= 48 ? n - 48 : n) & 3; break;
        case 'f': hriFontB = (n == 1 || n == 49); break;
        case 'B': style.reverse = n & 1; break;
        case 'Z':
            if (n <= 2) twoDType = n;
            else notDrawn(cmd, "two-dimensional code type not known");
            break;
        default: notDrawn(cmd, "not drawn"); break;
        }
        return Step::Done;
    }
    default:
        pos += 2;
        notDrawn(name, "unknown command");
        return Step::Done;
    }
}

Step EscPosRenderer::State::fsCommand() {
    if (!has(2)) return Step::NeedMore;
    const std::uint8_t c = at(1);
    const std::string name = std::string("FS ") + (c >= 0x21 && c < 0x7F ? std::string(1, static_cast<char>(c)) : hex(c));
    switch (c) {
    // FS & and FS . switch the decoder between double-byte and single-byte characters.
    case '&': pos += 2; decoder.setDoubleByte(true); return Step::Done;
    case '.': pos += 2; decoder.setDoubleByte(false); return Step::Done;
    case '3': case '!': case '-': case 'W': case 'C': {
        if (!has(3)) return Step::NeedMore;
        const int n = at(2);
        pos += 3;
        notDrawn(name + " " + std::to_string(n), c == '3' ? "printer setting with nothing to draw"
                                                           : "double-byte character mode setting not drawn");
        return Step::Done;
    }
    case 'S': case 'p': {
        if (!has(4)) return Step::NeedMore;
        const std::string cmd = name + " " + std::to_string(at(2)) + " " + std::to_string(at(3));
        pos += 4;
        notDrawn(cmd, c == 'p' ? "stored (NV) images are not drawn" : "double-byte character spacing not drawn");
        return Step::Done;
    }
    default:
        pos += 2;
        notDrawn(name, "unknown command");
        return Step::Done;
    }
}

// p points at cn; len counts cn, fn and the parameters. pos is advanced before anything else, so
// every return leaves the command consumed. param(i) gives -1 past the end, which fails every
// range check below.
Step EscPosRenderer::State::gsParenK(std::size_t len) {
    // GS ( k pL pH cn fn [parameters]; the whole command is in the buffer.
    const std::uint8_t* p = &pending[pos + 5];
    pos += 5 + len;
    if (len < 2) {
        notDrawn("GS ( k", "too short");
        return Step::Done;
    }
    const int cn = p[0], fn = p[1];
    const std::string cmd = "GS ( k " + std::to_string(cn) + " " + std::to_string(fn);
    auto param = [&](std::size_t i) { return i < len ? static_cast<int>(p[i]) : -1; };
    if (cn == 49) {  // QR Code
        switch (fn) {
        case 65: {
            // 49 to 51 select models 1 to 3; model 1 is noted and later drawn as model 2.
            const int model = param(2);
            if (model == 49 || model == 50 || model == 51) qrModel = model - 48;
            else notDrawn(cmd, "QR Code model not known");
            if (qrModel == 1) notDrawn(cmd, "QR Code model 1 is drawn as model 2");
            break;
        }
        case 67:
            if (param(2) >= 1 && param(2) <= 16) qrSize = param(2);
            else notDrawn(cmd, "module size out of range, ignored");
            break;
        case 69: {
            const int e = param(2);
            if (e >= 48 && e <= 51) qrEcc = "LMQH"[e - 48];
            else notDrawn(cmd, "error correction level out of range, ignored");
            break;
        }
        case 80:
            // The data starts after cn, fn and one more byte: len 8 gives 5 data bytes. The min
            // keeps a shorter command from reading past p + len.
            qrData.assign(reinterpret_cast<const char*>(p) + std::min<std::size_t>(3, len), reinterpret_cast<const char*>(p) + len);
            qrStored = true;
            break;
        case 81:
            if (!qrStored) notDrawn(cmd, "print without stored QR Code data");
            else printSymbol("QR Code", qrCode(qrData, qrModel == 1 ? 2 : qrModel, qrSize, qrEcc), false);
            break;
        case 82: break;  // size query: answered, not drawn
        default: notDrawn(cmd, "QR Code function not known");
        }
        return Step::Done;
    }
    if (cn == 48) {  // PDF417
        switch (fn) {
        // An out-of-range value keeps the previous setting without a note.
        case 65: if (param(2) >= 0 && param(2) <= 30) pdfColumns = param(2); break;
        case 66: if (param(2) == 0 || (param(2) >= 3 && param(2) <= 90)) pdfRows = param(2); break;
        case 67: if (param(2) >= 2 && param(2) <= 8) pdfModule = param(2); break;
        case 68: if (param(2) >= 2 && param(2) <= 8) pdfRowHeight = param(2); break;
        case 69:
            // Only m 48 with a level byte '0' to '8' sets a level; anything else sets -1.
            if (param(2) == 48 && param(3) >= 48 && param(3) <= 56) pdfLevel = param(3) - 48;
            else pdfLevel = -1;
            break;
        case 70: pdfTruncated = param(2) == 1; break;
        case 80:
            pdfData.assign(reinterpret_cast<const char*>(p) + std::min<std::size_t>(3, len), reinterpret_cast<const char*>(p) + len);
            pdfStored = true;
            break;
        case 81:
            if (!pdfStored) notDrawn(cmd, "print without stored PDF417 data");
            else
                printSymbol("PDF417", pdf417(pdfData, pdfColumns, pdfRows, pdfModule, pdfModule * pdfRowHeight, pdfLevel, pdfTruncated),
                            false);
            break;
        case 82: break;
        default: notDrawn(cmd, "PDF417 function not known");
        }
        return Step::Done;
    }
    // Other values of cn are consumed and noted.
    notDrawn(cmd, "symbol type not drawn");
    return Step::Done;
}

EscPosRenderer::EscPosRenderer() : EscPosRenderer(Options{}) {}
EscPosRenderer::EscPosRenderer(Options options) : m(std::make_unique<State>(options)) {}
EscPosRenderer::~EscPosRenderer() = default;

void EscPosRenderer::setReceiptHandler(std::function<void(RenderedReceipt&&)> handler) { m->handler = std::move(handler); }

// Null or empty input is ignored. Steps run until every byte is consumed or a command is
// incomplete; then the consumed prefix is erased. For example, feeding 1B alone leaves pending
// {1B}, and a later feed of 40 completes ESC @.
void EscPosRenderer::feed(const std::uint8_t* data, std::size_t length) {
    if (!data || length == 0) return;
    m->pending.insert(m->pending.end(), data, data + length);
    while (m->pos < m->pending.size())
        if (m->step() == Step::NeedMore) break;
    m->pending.erase(m->pending.begin(), m->pending.begin() + static_cast<long>(m->pos));
    m->pos = 0;
}

// Drops and reports an incomplete tail, showing at most its first 16 bytes in hex, and any page
// never printed. Then it prints the last line and closes the receipt as "end of data".
void EscPosRenderer::finish() {
    if (!m->pending.empty()) {
        m->paper.note("incomplete command at the end of the data: " + m->bytesText(std::min<std::size_t>(m->pending.size(), 16)) +
                (m->pending.size() > 16 ? " ..." : ""));
        m->pending.clear();
        m->pos = 0;
    }
    if (m->pageMode && (m->pageUsed || !m->line.empty())) {
        m->paper.note("page mode data never printed (no FF)");
        m->line.clear();
        m->lineX = 0;
        m->pageMode = false;
    }
    m->printLine(false);
    if (m->paper.touched()) m->closeReceipt("end of data");
}

// Receipts are collected here only when no handler is set; the swap leaves the list empty.
std::vector<RenderedReceipt> EscPosRenderer::takeReceipts() {
    std::vector<RenderedReceipt> out;
    out.swap(m->receipts);
    return out;
}

// One-shot rendering with no handler, so every receipt comes back in the returned vector.
std::vector<RenderedReceipt> EscPosRenderer::render(const std::vector<std::uint8_t>& data, Options options) {
    EscPosRenderer r(options);
    r.feed(data);
    r.finish();
    return r.takeReceipts();
}

std::string EscPosRenderer::fontError() { return Glyphs::shared().error(); }

}  // namespace vornik::vprinter
