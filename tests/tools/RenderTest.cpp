// The ESC/POS interpreter of the virtual printer, fed bytes directly: what
// lands on the paper, what is listed as not drawn, and that no input breaks it.
#include "EscPosRenderer.h"
#include "Png.h"
#include "SymbolReader.h"
#include "Symbols.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace vornik::vprinter;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Takes the left side by value and appends to it, so command bytes and text can be chained in one
// expression without changing either operand.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
// The string's bytes without a terminator; a NUL only goes in where a test adds it.
Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }
// ESC i, a cut; most tests end with it so the receipt is closed by a cut rather than by the end of
// the data.
const Bytes kCut = {0x1B, 0x69};

// Renders bytes that must give exactly one receipt.
RenderedReceipt one(const Bytes& data, int paperWidth = 576) {
    // A wrong receipt count fails the test through EXPECT, but an empty receipt is returned
    // instead of indexing an empty vector, so the later checks still run.
    EscPosRenderer::Options o;
    o.paperWidth = paperWidth;
    auto r = EscPosRenderer::render(data, o);
    EXPECT_EQ(r.size(), 1u);
    return r.empty() ? RenderedReceipt{} : r.front();
}

// Substring match over every not-drawn entry, so a test can check part of a message without its
// full wording.
bool listed(const RenderedReceipt& r, const std::string& part) {
    for (const auto& l : r.notDrawn)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

// An empty string means the renderer found the fonts; the other drawing tests depend on it.
TEST(Render, FontsAreInstalled) { EXPECT_EQ(EscPosRenderer::fontError(), ""); }

// ESC E 1, ESC G 1 and ESC ! with bit 0x08 all embolden. Bold needs over 25% more black dots, e.g.
// 1000 plain dots need more than 1250, while the ink width stays within 2 dots, so the strokes
// thicken without widening.
TEST(Render, BoldIsDarkerThanPlainOnTheSameText) {
    const auto plain = one(text("Total 5.70\n") + kCut).image;
    for (const Bytes& on : {Bytes{0x1B, 0x45, 1}, Bytes{0x1B, 0x47, 1}, Bytes{0x1B, 0x21, 0x08}}) {
        const auto bold = one(on + text("Total 5.70\n") + kCut).image;
        EXPECT_GT(bold.blackDots(), plain.blackDots() * 5 / 4) << "command " << int(on[1]);
        EXPECT_NEAR(bold.inkBox().width(), plain.inkBox().width(), 2);
    }
}

// GS ! n holds the width factor minus one in its high nibble and the height factor minus one in
// its low nibble: 0x72 gives 8 wide, 3 high. ESC ! 0x20 doubles the width and 0x30 doubles both.
// The tolerance grows with the factor because a stroke dot scales too.
TEST(Render, CharacterSizesScaleTheInk) {
    const auto plain = one(text("W8x") + kCut).image.inkBox();
    const struct {
        Bytes command;
        int width, height;
    } sizes[] = {
        {{0x1D, 0x21, 0x10}, 2, 1}, {{0x1D, 0x21, 0x01}, 1, 2}, {{0x1D, 0x21, 0x11}, 2, 2},
        {{0x1D, 0x21, 0x72}, 8, 3}, {{0x1B, 0x21, 0x20}, 2, 1}, {{0x1B, 0x21, 0x30}, 2, 2},
    };
    for (const auto& s : sizes) {
        const auto box = one(s.command + text("W8x") + kCut).image.inkBox();
        EXPECT_NEAR(box.width(), plain.width() * s.width, s.width + 1) << "GS/ESC ! " << int(s.command[2]);
        EXPECT_NEAR(box.height(), plain.height() * s.height, s.height + 1) << "GS/ESC ! " << int(s.command[2]);
    }
    // ESC M 1 selects Font B, whose narrower cells must give under 80% of Font A's ink width.
    const auto fontB = one(Bytes{0x1B, 0x4D, 1} + text("W8x") + kCut).image.inkBox();
    EXPECT_LT(fontB.width(), plain.width() * 4 / 5) << "Font B is narrower";
}

// 60 is the width of five 12-dot cells. ESC a takes 0, 1, 2 or the digit characters; GS L sets a
// left margin of 100 dots, which leaves 476 for centring; GS W sets a print area 200 dots wide, so
// right alignment ends at 200. Centred: (576 - 60) / 2 = 258.
TEST(Render, AlignmentAndMarginPlaceTheInk) {
    const auto width = one(text("ALIGN") + kCut).image.inkBox().width();
    const struct {
        Bytes setup;
        int expectedLeft;
    } cases[] = {
        {{0x1B, 0x61, 0}, 0},
        {{0x1B, 0x61, 1}, (576 - 60) / 2},
        {{0x1B, 0x61, 2}, 576 - 60},
        {{0x1B, 0x61, 50}, 576 - 60},                     // ASCII '2'
        {{0x1D, 0x4C, 100, 0}, 100},                      // left margin
        {{0x1D, 0x4C, 100, 0, 0x1B, 0x61, 1}, 100 + (476 - 60) / 2},
        {{0x1D, 0x57, 200, 0, 0x1B, 0x61, 2}, 200 - 60},  // print area 200 dots wide
    };
    for (const auto& c : cases) {
        const auto box = one(c.setup + text("ALIGN\n") + kCut).image.inkBox();
        // Five 12-dot cells; the ink sits inside them, a few dots in from the cell edges.
        EXPECT_NEAR(box.left, c.expectedLeft + (60 - width) / 2, 3) << "setup ends with " << int(c.setup.back());
    }
}

// ESC { 1 turns the line half round on the whole paper width, so a line starting at a.left ends at
// 575 - a.left with the same height and dot count.
TEST(Render, UpsideDownTurnsTheLine) {
    const auto normal = one(text("Upside\n") + kCut).image;
    const auto turned = one(Bytes{0x1B, 0x7B, 1} + text("Upside\n") + kCut).image;
    ASSERT_EQ(normal.height(), turned.height());
    const auto a = normal.inkBox(), b = turned.inkBox();
    EXPECT_EQ(a.width(), b.width());
    EXPECT_EQ(b.right, 576 - 1 - a.left) << "the left-aligned line ends up at the right";
    EXPECT_EQ(normal.blackDots(), turned.blackDots());
}

// ESC V 1 turns each 12 x 24 cell a quarter, so four characters lie lower and wider than upright.
TEST(Render, QuarterTurnedCharactersLieOnTheirSide) {
    const auto upright = one(text("HHHH\n") + kCut).image.inkBox();
    const auto turned = one(Bytes{0x1B, 0x56, 1} + text("HHHH\n") + kCut).image.inkBox();
    EXPECT_GT(upright.height(), 12);
    EXPECT_LE(turned.height(), 12) << "each 12 x 24 cell is drawn 24 wide and 12 high";
    EXPECT_GT(turned.width(), upright.width() * 3 / 2);
}

// Spaces draw no glyph, so only the underline is ink: two 12-dot cells times n rows gives 24 or 48
// dots, n dots high.
TEST(Render, UnderlineIsOneOrTwoDotsUnderTheCells) {
    for (int n : {1, 2}) {
        const auto img = one(Bytes{0x1B, 0x2D, static_cast<std::uint8_t>(n)} + text("  ") + Bytes{0x0A} + kCut).image;
        EXPECT_EQ(img.blackDots(), 24LL * n) << "two spaces underlined, " << n << " dot(s)";
        EXPECT_EQ(img.inkBox().height(), n);
    }
}

// GS B 1 with two spaces blackens both cells fully: 2 x 12 x 24 = 576 dots.
TEST(Render, ReverseFillsTheCells) {
    const auto img = one(Bytes{0x1D, 0x42, 1} + text("  \n") + kCut).image;
    EXPECT_EQ(img.blackDots(), 2LL * 12 * 24);
}

// Default spacing is 30 dots; ESC 3 50 sets 50, so two LFs give 100; ESC J 77 feeds 77; ESC d 3
// feeds 3 x 30 = 90. With "A" pending, ESC d 2 gives 60, not 90, since the feed also prints that
// line. GS V 66 40 feeds 40 and cuts by itself.
TEST(Render, FeedsMoveThePaper) {
    EXPECT_EQ(one(text("\n") + kCut).image.height(), 30) << "default line spacing";
    EXPECT_EQ(one(Bytes{0x1B, 0x33, 50, 0x0A, 0x0A} + kCut).image.height(), 100);
    EXPECT_EQ(one(Bytes{0x1B, 0x4A, 77} + kCut).image.height(), 77);
    EXPECT_EQ(one(Bytes{0x1B, 0x64, 3} + kCut).image.height(), 90);
    EXPECT_EQ(one(Bytes{'A', 0x1B, 0x64, 2} + kCut).image.height(), 60);
    EXPECT_EQ(one(Bytes{0x1D, 0x56, 66, 40}).image.height(), 40) << "feed and cut";
}

// GS v 0 m xL xH yL yH: 10 bytes across give 80 dots and 40 rows, so 400 data bytes. Mode 3
// doubles both ways: 160 x 80, centred at (576 - 160) / 2 = 208.
TEST(Render, RasterLogoAppearsAtItsSize) {
    Bytes logo = {0x1D, 0x76, 0x30, 0, 10, 0, 40, 0};  // 80 x 40 dots, all black
    Bytes scaled = {0x1D, 0x76, 0x30, 3, 10, 0, 40, 0};
    for (int i = 0; i < 400; ++i) logo.push_back(0xFF), scaled.push_back(0xFF);
    const struct {
        Bytes bytes;
        int left, width, height;
    } cases[] = {
        {logo, 0, 80, 40},
        {Bytes{0x1B, 0x61, 1} + logo, (576 - 80) / 2, 80, 40},
        {Bytes{0x1B, 0x61, 2} + logo, 576 - 80, 80, 40},
        {Bytes{0x1B, 0x61, 1} + scaled, (576 - 160) / 2, 160, 80},
    };
    for (const auto& c : cases) {
        const auto img = one(c.bytes + kCut).image;
        const auto box = img.inkBox();
        EXPECT_EQ(box.left, c.left);
        EXPECT_EQ(box.width(), c.width);
        EXPECT_EQ(box.height(), c.height);
        EXPECT_EQ(img.blackDots(), 1LL * c.width * c.height) << "every dot black";
    }
}

// One page, 200 x 120 dots, with "PAGE" written in direction d.
Bitmap page(int d) {
    // ESC L enters page mode; ESC W sets x 0, y 0, width 200, height 120, each as two bytes low
    // first; ESC T takes the direction as an ASCII digit; FF prints the page.
    const Bytes b = Bytes{0x1B, 0x4C, 0x1B, 0x57, 0, 0, 0, 0, 200, 0, 120, 0, 0x1B, 0x54, static_cast<std::uint8_t>('0' + d)} +
                    text("PAGE\n") + Bytes{0x0C} + kCut;
    return one(b).image;
}

TEST(Render, PageModeWritesInAllFourDirections) {
    // Each direction is rendered on its own, so every page starts from the renderer's default
    // state.
    const Bitmap p0 = page(0), p1 = page(1), p2 = page(2), p3 = page(3);
    const auto b0 = p0.inkBox(), b1 = p1.inkBox(), b2 = p2.inkBox(), b3 = p3.inkBox();
    EXPECT_EQ(p0.height(), 120) << "the page area is fed whole";
    EXPECT_GT(b0.width(), b0.height());
    EXPECT_LT(b1.width(), b1.height()) << "bottom to top";
    EXPECT_LT(b3.width(), b3.height()) << "top to bottom";
    // Starting corners: 0 upper left, 1 lower left, 2 lower right, 3 upper right.
    EXPECT_LT(b0.left, 10);
    EXPECT_LT(b0.top, 10);
    EXPECT_LT(b1.left, 10);
    EXPECT_GT(b1.bottom, 110);
    EXPECT_GT(b2.right, 190);
    EXPECT_GT(b2.bottom, 110);
    EXPECT_GT(b3.right, 190);
    EXPECT_LT(b3.top, 10);
    // Direction 2 is direction 0 turned half-way round inside the area; 1 is 3 turned.
    Bitmap area0(200, 120), area2(200, 120);
    area0.draw(p0, 0, 0);
    area2.draw(p2, 0, 0);
    EXPECT_EQ(area0.rotated180().dots(), area2.dots());
    Bitmap area1(200, 120), area3(200, 120);
    area1.draw(p1, 0, 0);
    area3.draw(p3, 0, 0);
    EXPECT_EQ(area3.rotated180().dots(), area1.dots());
}

TEST(Render, PagePositionsAndStandardModeReturn) {
    // ESC $ and GS $ place the text; ESC S throws an unprinted page away.
    const auto placed = one(Bytes{0x1B, 0x4C, 0x1B, 0x57, 0, 0, 0, 0, 0x40, 1, 200, 0, 0x1B, 0x24, 100, 0, 0x1D, 0x24, 80, 0} +
                            text("X") + Bytes{0x0C} + kCut)
                            .image.inkBox();
    EXPECT_NEAR(placed.left, 100, 4);
    EXPECT_NEAR(placed.top, 80, 8);
    // Nothing is fed for the discarded page, so the paper holds one 30-dot line.
    const auto dropped = one(Bytes{0x1B, 0x4C} + text("lost") + Bytes{0x1B, 0x53} + text("kept\n") + kCut);
    EXPECT_TRUE(listed(dropped, "ESC S"));
    EXPECT_LT(dropped.image.inkBox().top, 8) << "only the standard-mode line is on paper";
    EXPECT_EQ(dropped.image.height(), 30);
}

// Reference pictures of the character sets; a few dots may differ where a font version draws differently.
void expectLike(const Bitmap& got, const std::string& name) {
    // VORNIK_RENDER_DATA is the directory of the reference PNGs.
    const std::string path = std::string(VORNIK_RENDER_DATA) + "/" + name;
    if (std::getenv("VORNIK_WRITE_REFERENCES")) {  // after a deliberate change of the drawing, regenerate and look at them
        ASSERT_TRUE(writePng(got, path));
    }
    Bitmap want;
    std::string error;
    ASSERT_TRUE(readPng(path, want, &error)) << error;
    ASSERT_EQ(got.width(), want.width());
    ASSERT_EQ(got.height(), want.height());
    // Dots that differ either way are counted; up to a twentieth of the reference's black dots may
    // differ, e.g. 100 of 2000.
    long long differ = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) differ += got.at(x, y) != want.at(x, y);
    EXPECT_LE(differ, want.blackDots() / 20) << name << ": " << differ << " of " << want.blackDots() << " dots differ";
}

TEST(Render, CodeTablesAndDoubleByteTextMatchTheirReferences) {
    // ESC t 0 selects code page 437 and ESC t 16 code page 1252; the high bytes cover accented
    // letters and box-drawing characters.
    const Bytes cp437 = Bytes{0x1B, 0x74, 0} + text("437 ") + Bytes{0x82, 0x9C, 0xB0, 0xB1, 0xB2, 0xC9, 0xCD, 0xBB, 0xE1, 0x0A};
    const Bytes cp1252 = Bytes{0x1B, 0x74, 16} + text("1252 Caf") + Bytes{0xE9, ' ', 0x80, ' ', 0xC4, 0xD6, 0xDC, 0xDF, 0x0A};
    // FS & enters double-byte mode, ESC 9 0 selects GB18030 and FS . leaves double-byte mode
    // again.
    const Bytes gbk = Bytes{0x1C, 0x26, 0x1B, 0x39, 0} + text("936 ") +
                      Bytes{0xD6, 0xD0, 0xCE, 0xC4, 0xB2, 0xE2, 0xCA, 0xD4, 0x0A, 0x1C, 0x2E};  // 中文测试
    expectLike(one(cp437 + kCut).image, "cp437.png");
    expectLike(one(cp1252 + kCut).image, "cp1252.png");
    expectLike(one(gbk + kCut).image, "gbk.png");
    // The same characters from two code tables are the same dots: é is 82 in 437 and E9 in 1252.
    EXPECT_EQ(one(Bytes{0x1B, 0x74, 0, 0x82} + kCut).image.dots(), one(Bytes{0x1B, 0x74, 16, 0xE9} + kCut).image.dots());
    // 中 in GB18030 and in UTF-8 (ESC 9 1): one 24 x 24 cell either way.
    const auto gb = one(Bytes{0x1C, 0x26, 0x1B, 0x39, 0, 0xD6, 0xD0, 0x0A} + kCut).image;
    const auto utf8 = one(Bytes{0x1C, 0x26, 0x1B, 0x39, 1, 0xE4, 0xB8, 0xAD, 0x0A} + kCut).image;
    EXPECT_EQ(gb.dots(), utf8.dots());
    EXPECT_GT(gb.inkBox().width(), 14) << "a double-byte character fills a wide cell";
    // A lead byte cut short by a control byte is one unreadable character; the control byte still acts.
    const auto cut = one(Bytes{0x1C, 0x26, 0xD6, 0x0A, 'A', 0x0A} + kCut);
    EXPECT_EQ(cut.image.height(), 60) << "both line feeds moved the paper";
    // Without FS & the same two bytes are two single-byte characters of the code table.
    EXPECT_NE(one(Bytes{0xD6, 0xD0, 0x0A} + kCut).image.dots(), gb.dots());
}

TEST(Render, StylesMatchTheirReference) {
    const Bytes b = Bytes{0x1B, 0x61, 1, 0x1D, 0x21, 0x11, 0x1B, 0x45, 1} + text("VORNIK\n") +
                    Bytes{0x1D, 0x21, 0, 0x1B, 0x45, 0, 0x1B, 0x61, 0, 0x1B, 0x2D, 1} + text("under") +
                    Bytes{0x1B, 0x2D, 0, ' ', 0x1D, 0x42, 1} + text("reverse") + Bytes{0x1D, 0x42, 0, ' ', 0x1B, 0x4D, 1} +
                    text("font B") + Bytes{0x1B, 0x4D, 0, 0x0A} + kCut;
    // 384 dots is the 58 mm paper width.
    expectLike(one(b, 384).image, "styles-58mm.png");
}

TEST(Render, HumanReadableTextGoesAboveOrBelowTheBars) {
    for (int position : {0, 1, 2, 3}) {
        // GS H 0 to 3 puts the human-readable text nowhere, above, below or both; GS h 60 sets the
        // bar height, GS w 2 the module width, and GS k 73 with length 6 prints CODE128 where "{B"
        // selects code set B.
        const Bytes b = Bytes{0x1D, 0x48, static_cast<std::uint8_t>(position), 0x1D, 0x68, 60, 0x1D, 0x77, 2, 0x1D, 0x6B, 73, 6} +
                        text("{B1234") + kCut;
        const auto img = one(b).image;
        const auto found = vornik::test::readSymbols(img);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0].data, "1234");
        // Each text row adds a 24-dot font line plus 4 dots: position 3 gives 60 + 28 + 28 = 116.
        const int text = 24 + 4;
        EXPECT_EQ(img.height(), 60 + ((position & 1) ? text : 0) + ((position & 2) ? text : 0)) << "GS H " << position;
    }
}

TEST(Render, EveryBarCodeSystemFromBytesScans) {
    const struct {
        int m;
        std::string data, expected;
    } cases[] = {
        {0, "01234567890", "012345678905"}, {65, "012345678905", "012345678905"}, {67, "400638133393", "4006381333931"},
        {68, "9638507", "96385074"},        {68, "96385074", "96385074"},        {69, "CODE 39", "CODE 39"},           {4, "*AB12*", "AB12"},
        {70, "00123456", "00123456"},       {71, "A40156B", "A40156B"},           {72, "CODE93", "CODE93"},
        {73, "{C\x0c\x22\x38", "123456"},   {73, "{Babc{{1", "abc{1"},
    };
    for (const auto& c : cases) {
        // GS k m below 65 takes NUL-terminated data, m from 65 up takes a length byte first; both
        // branches below build that form.
        Bytes b = {0x1D, 0x68, 60, 0x1D, 0x77, 2, 0x1D, 0x6B, static_cast<std::uint8_t>(c.m)};
        if (c.m >= 65) b.push_back(static_cast<std::uint8_t>(c.data.size()));
        b = b + text(c.data);
        if (c.m < 65) b.push_back(0);
        const auto r = one(b + kCut);
        const auto found = vornik::test::readSymbols(r.image);
        ASSERT_EQ(found.size(), 1u) << "GS k " << c.m << " " << c.data;
        EXPECT_EQ(found[0].data, c.expected) << "GS k " << c.m;
    }
}

// zbar reads no PDF417: the printed symbol must be zint's symbol of the data, dot for dot.
TEST(Render, Pdf417IsZintsSymbolOfTheData) {
    const std::string data = "VORNIK 417";
    const struct {
        Bytes bytes;
        Symbol expected;
    } cases[] = {
        // ESC Z's length field counts the data and two more, as the driver sends it.
        {Bytes{0x1D, 0x77, 2, 0x1D, 0x5A, 0, 0x1B, 0x5A, 1, 3, 2, 12, 0} + text(data), pdf417(data, 1, 0, 2, 4, 3, false)},
        {Bytes{0x1D, 0x28, 0x6B, 3, 0, 0x30, 0x41, 2, 0x1D, 0x28, 0x6B, 3, 0, 0x30, 0x43, 3, 0x1D, 0x28, 0x6B, 3, 0, 0x30, 0x44, 3,
               0x1D, 0x28, 0x6B, 13, 0, 0x30, 0x50, 0x30} +
             text(data) + Bytes{0x1D, 0x28, 0x6B, 3, 0, 0x30, 0x51, 0x30},
         pdf417(data, 2, 0, 3, 9, -1, false)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.expected.error.empty()) << c.expected.error;
        const auto r = one(c.bytes + kCut);
        const auto ink = r.image.inkBox();
        EXPECT_EQ(ink.width(), c.expected.dots.width());
        EXPECT_EQ(ink.height(), c.expected.dots.height());
        // Cropping the ink box lets the symbol compare dot for dot with zint's bitmap wherever it
        // sits on the paper.
        Bitmap printed(ink.width(), ink.height());
        for (int y = 0; y < ink.height(); ++y)
            for (int x = 0; x < ink.width(); ++x) printed.set(x, y, r.image.at(ink.left + x, ink.top + y));
        EXPECT_TRUE(printed.dots() == c.expected.dots.dots());
        EXPECT_TRUE(r.notDrawn.empty());
    }
}

TEST(Render, RefusedBarCodesAreListedNotDrawn) {
    const struct {
        Bytes bytes;
        const char* why;
    } cases[] = {
        {Bytes{0x1D, 0x6B, 65, 3} + text("123"), "11 or 12 digits"},
        {Bytes{0x1D, 0x6B, 70, 3} + text("123"), "even number"},
        {Bytes{0x1D, 0x6B, 67, 13} + text("4006381333932"), "check digit"},
        {Bytes{0x1D, 0x6B, 73, 5} + text("{Aabc"), "code set A"},
        {Bytes{0x1D, 0x6B, 73, 4} + text("abcd"), "must begin"},
        {Bytes{0x1D, 0x6B, 99, 1, '1'}, "not known"},
        {Bytes{0x1D, 0x77, 6, 0x1D, 0x6B, 73, 42} + text("{B") + Bytes(40, 'W'), "wider than the print area"},
    };
    for (const auto& c : cases) {
        const auto r = one(c.bytes + kCut);
        EXPECT_TRUE(listed(r, c.why)) << c.why;
        EXPECT_EQ(r.image.blackDots(), 0);
    }
}

TEST(Render, CutsCloseReceipts) {
    const Bytes cuts[] = {{0x1B, 0x69}, {0x1B, 0x6D}, {0x1D, 0x56, 0}, {0x1D, 0x56, 1}, {0x1D, 0x56, 49}, {0x1D, 0x56, 66, 0}};
    Bytes all;
    for (const auto& c : cuts) all = all + text("receipt\n") + c;
    // Every one of the six cuts closes a receipt; the two extra cuts come after nothing and add
    // none.
    const auto r = EscPosRenderer::render(all + kCut + kCut);  // cuts with nothing before them make no receipt
    ASSERT_EQ(r.size(), std::size(cuts));
    EXPECT_EQ(r[0].endedBy, "ESC i");
    EXPECT_EQ(r[1].endedBy, "ESC m");
    EXPECT_EQ(r[5].endedBy, "GS V 66 0");
    const auto open = EscPosRenderer::render(text("no cut\n"));
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].endedBy, "end of data");
}

TEST(Render, CommandsWithNothingToDrawAreListedAndQueriesAreNot) {
    // Commands without ink are listed with their parameters, e.g. "ESC = 1". The 6-byte GS ( 0
    // block and the unknown ESC 0x99 are consumed, and the stray 0x01 is listed as a byte, so "x"
    // still prints.
    const Bytes b = Bytes{0x1B, 0x3D, 1, 0x1C, 0x33, 30, 0x1D, 0x28, 0x30, 6, 0, 1, 2, 3, 4, 5, 6, 0x1B, 0x52, 3} +
                    Bytes{0x10, 0x04, 1, 0x10, 0x04, 2, 0x1D, 0x49, 1, 0x1B, 0x99, 0x01} + text("x\n") + kCut;
    const auto r = one(b);
    EXPECT_TRUE(listed(r, "ESC = 1"));
    EXPECT_TRUE(listed(r, "FS 3 30"));
    EXPECT_TRUE(listed(r, "GS ( 0"));
    EXPECT_TRUE(listed(r, "ESC R 3"));
    EXPECT_TRUE(listed(r, "ESC 99: unknown command"));
    EXPECT_TRUE(listed(r, "byte 01"));
    EXPECT_FALSE(listed(r, "DLE")) << "status requests are answered, not listed";
    EXPECT_FALSE(listed(r, "GS I"));
}

TEST(Render, DrawerKickIsAMarkInTheRightMargin) {
    // ESC p and DLE DC4 both kick the drawer.
    for (const Bytes& kick : {Bytes{0x1B, 0x70, 0, 25, 250}, Bytes{0x10, 0x14, 1, 0, 1}}) {
        const auto r = one(text("before\n") + kick + text("after\n") + kCut);
        // A black tab of 14 x 26 dots with the pin number cut out, level with the line after the kick.
        const long long tab = r.image.blackDots(576 - 14, 30, 14, 26);
        EXPECT_GT(tab, 14 * 26 / 2);
        EXPECT_LT(tab, 14 * 26);
        EXPECT_EQ(r.image.blackDots(576 - 14, 0, 14, 30), 0);
        EXPECT_TRUE(r.notDrawn.empty());
    }
}

TEST(Render, BytesSplitAnywhereGiveTheSameReceipt) {
    // The byte stream holds a multi-byte size command, a double-byte character, a GS ( k store
    // with print, and a 2 x 3 byte raster, so one-byte feeds split each kind of command.
    Bytes b = Bytes{0x1B, 0x61, 1, 0x1D, 0x21, 0x11} + text("Split\n") + Bytes{0x1C, 0x26, 0xD6, 0xD0, 0x1C, 0x2E, 0x0A} +
              Bytes{0x1D, 0x28, 0x6B, 6, 0, 0x31, 0x50, 0x30, 'A', 'B', 'C', 0x1D, 0x28, 0x6B, 3, 0, 0x31, 0x51, 0x30} +
              Bytes{0x1D, 0x76, 0x30, 0, 2, 0, 3, 0, 1, 2, 3, 4, 5, 6} + kCut;
    const auto whole = one(b);
    EscPosRenderer r;
    // One byte per feed call puts a break at every position; the state kept between calls must
    // rebuild the same receipt.
    for (std::uint8_t byte : b) r.feed(&byte, 1);
    r.finish();
    const auto pieces = r.takeReceipts();
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0].image.dots(), whole.image.dots());
    EXPECT_EQ(pieces[0].notDrawn, whole.notDrawn);
}

TEST(Render, IncompleteCommandAtTheEndIsListed) {
    // The raster announces 10 x 10 = 100 bytes but only two follow, so finish reports it with its
    // first three bytes in hex.
    const auto r = one(text("x\n") + Bytes{0x1D, 0x76, 0x30, 0, 10, 0, 10, 0, 1, 2});
    EXPECT_TRUE(listed(r, "incomplete command at the end of the data: 1d 76 30"));
}

TEST(Render, FiftyEightMillimetrePaperIs384DotsWide) {
    EXPECT_EQ(one(text("58\n") + kCut, 384).image.width(), 384);
    // 384 / 12 = 32 characters fit a line, so 40 Ws wrap to two 30-dot lines.
    const auto wrapped = one(Bytes(40, 'W') + Bytes{0x0A} + kCut, 384).image;
    EXPECT_EQ(wrapped.height(), 60) << "32 characters fit a line; the rest wraps";
}

TEST(Render, OverlongPaperStopsAtTheLimit) {
    EscPosRenderer::Options o;
    o.maxLength = 1000;
    Bytes b;
    // 100 times ESC d 255 asks for 25500 lines of 30 dots, far past the 1000-dot limit set above.
    for (int i = 0; i < 100; ++i) b = b + Bytes{0x1B, 0x64, 255};
    const auto r = EscPosRenderer::render(b + text("end\n") + kCut, o);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_LE(r[0].image.height(), 1000);
    EXPECT_TRUE(listed(r[0], "paper longer than 1000 dots"));
}

TEST(Render, RandomBytesNeverBreakIt) {
    // A fixed seed makes every run feed the same bytes, so a failure can be repeated.
    std::mt19937 rng(20261212);
    for (int round = 0; round < 300; ++round) {
        Bytes b(static_cast<std::size_t>(rng() % 600));
        // About one byte in four is 0x1B, 0x1C or 0x1D, so ESC, FS and GS commands start often and
        // take the random bytes as parameters.
        for (auto& x : b) x = static_cast<std::uint8_t>(rng() % 4 == 0 ? 0x1B + rng() % 3 : rng());
        EscPosRenderer r;
        r.feed(b);
        r.finish();
        // Only the paper width is checked; the test passes as long as rendering finishes on up to
        // 599 random bytes.
        for (const auto& receipt : r.takeReceipts()) EXPECT_EQ(receipt.image.width(), 576);
    }
}

}  // namespace
