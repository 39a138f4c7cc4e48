// The driver's raster lines: size, alignment, style and order of what it draws.
// They need the fonts of the Debian packages the Makefile installs
// (fonts-noto-core, fonts-noto-cjk or fonts-wqy-zenhei, fonts-symbola).
#include "text/LineRenderer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using namespace vornik::so::text;

LineBitmap draw(std::u32string text, TextStyle style = {}, int maxWidth = 576) {
    return LineRenderer::shared().render({StyledSpan{std::move(text), style}}, maxWidth);
}

int ink(const LineBitmap& b) {
    int n = 0;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) n += b.get(x, y);
    return n;
}

int inkInRow(const LineBitmap& b, int y) {
    int n = 0;
    for (int x = 0; x < b.width; ++x) n += b.get(x, y);
    return n;
}

// The first and last column with ink.
std::pair<int, int> inkColumns(const LineBitmap& b) {
    int first = b.width, last = -1;
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x)
            if (b.get(x, y)) first = std::min(first, x), last = std::max(last, x);
    return {first, last};
}

TEST(LineRenderer, FontsForEveryScriptOfAReceipt) {
    auto& r = LineRenderer::shared();
    for (char32_t c : {U'A', U'\u00e9', U'\u03a9', U'\u0416', U'\u4e2d', U'\u0628', U'\u05d0', U'\u0e01', U'\u0915',
                       U'\U0001F600', U'\u2615'})
        EXPECT_TRUE(r.canDraw(c)) << "no font for U+" << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(r.canDraw(0x10FFFD)) << "a private-use character no font has";
    EXPECT_TRUE(r.canDraw(0x200D)) << "a joiner draws nothing and is no fault";
}

TEST(LineRenderer, TheLineIsTheCellHighAndAsWideAsItsText) {
    const struct Case {
        const char* what;
        TextStyle style;
        int height;
    } cases[] = {
        {"Font A", {}, 24},
        {"Font B", {.fontB = true}, 17},
        {"double height", {.heightMul = 2}, 48},
        {"double width and height, Font B", {.widthMul = 2, .heightMul = 2, .fontB = true}, 34},
    };
    for (const auto& c : cases) {
        const LineBitmap b = draw(U"\u05e9\u05dc\u05d5\u05dd Shalom", c.style);
        EXPECT_EQ(b.height, c.height) << c.what;
        EXPECT_EQ(b.width % 8, 0) << c.what;
        EXPECT_EQ(b.bytesPerRow * 8, b.width) << c.what;
        EXPECT_EQ(b.bits.size(), static_cast<std::size_t>(b.bytesPerRow * b.height)) << c.what;
        EXPECT_LT(b.width - inkColumns(b).second, 16) << c.what << ": no blank beyond the text";
        EXPECT_LT(inkColumns(b).first, 4) << c.what << ": the text starts at the left; ESC a places the image";
    }
    const LineBitmap plain = draw(U"\u05e9\u05dc\u05d5\u05dd Shalom");
    const LineBitmap wide = draw(U"\u05e9\u05dc\u05d5\u05dd Shalom", {.widthMul = 2});
    EXPECT_NEAR(inkColumns(wide).second, 2 * inkColumns(plain).second, 3) << "double width doubles the width";
    EXPECT_EQ(wide.height, 24);
    // A line longer than the paper is cut at the paper's width.
    const LineBitmap longLine = draw(std::u32string(200, U'\u05d0'), {}, 384);
    EXPECT_EQ(longLine.width, 384);
}

TEST(LineRenderer, BoldUnderlineAndReverse) {
    const std::u32string text = U"\u0645\u0631\u062d\u0628\u0627 abc";
    const LineBitmap plain = draw(text);
    const LineBitmap bold = draw(text, {.bold = true});
    EXPECT_GT(ink(bold), ink(plain) * 5 / 4) << "bold is drawn twice, a dot apart";
    EXPECT_EQ(bold.height, plain.height);

    const LineBitmap underlined = draw(text, {.underline = 2});
    const auto [first, last] = inkColumns(plain);
    EXPECT_GE(inkInRow(underlined, 23), (last - first) * 9 / 10);
    EXPECT_GE(inkInRow(underlined, 22), (last - first) * 9 / 10) << "two dots thick";
    EXPECT_LT(inkInRow(plain, 23), (last - first) / 4);

    const LineBitmap reversed = draw(text, {.reverse = true});
    EXPECT_GT(ink(reversed), reversed.width * reversed.height / 2) << "white on black";
}

TEST(LineRenderer, RightToLeftTextIsOrderedAndArabicIsJoined) {
    // Hebrew: the first letter in memory is the rightmost on paper.
    const LineBitmap alef = draw(U"\u05d0"), bet = draw(U"\u05d1"), both = draw(U"\u05d0\u05d1");
    const int betRight = inkColumns(bet).second;
    int same = 0, total = 0;
    for (int y = 0; y < bet.height; ++y)
        for (int x = 0; x <= betRight; ++x) {
            same += bet.get(x, y) == both.get(x, y);
            ++total;
        }
    EXPECT_GT(same, total * 95 / 100) << "bet stands on the left of alef-bet";
    EXPECT_GT(inkColumns(both).second, inkColumns(alef).second);

    // Arabic: joined letters are other glyphs than the same letters apart.
    const LineBitmap joined = draw(U"\u0628\u0628\u0628");
    const LineBitmap apart = draw(U"\u0628 \u0628 \u0628");
    EXPECT_LT(inkColumns(joined).second, inkColumns(apart).second);
    const LineBitmap one = draw(U"\u0628");
    EXPECT_NE(ink(joined), 3 * ink(one)) << "the initial, medial and final forms are not three isolated ones";
}

// A line wider than the paper is not cut: it goes on in lines of their own,
// broken at the spaces, with all of its ink.
TEST(LineRenderer, ALineWiderThanThePaperIsWrappedNotCut) {
    std::u32string words;
    for (int i = 0; i < 12; ++i) words += U"\u05e9\u05dc\u05d5\u05dd \u0645\u0631\u062d\u0628\u0627 ";
    const LineBitmap whole = draw(words, {}, 8000);
    ASSERT_GT(whole.advance, 2 * 576);
    const std::vector<LineBitmap> lines = LineRenderer::shared().renderWrapped({StyledSpan{words, {}}}, 576);
    ASSERT_GE(lines.size(), 3u);
    int wrappedInk = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_LE(lines[i].advance, 576);
        if (i + 1 < lines.size()) {
            EXPECT_GT(lines[i].advance, 576 / 2) << "only the last part is short";
        }
        wrappedInk += ink(lines[i]);
    }
    EXPECT_NEAR(wrappedInk, ink(whole), ink(whole) / 20) << "nothing is lost at the breaks";
    // Double width: the same text takes twice the lines.
    TextStyle wide;
    wide.widthMul = 2;
    EXPECT_GE(LineRenderer::shared().renderWrapped({StyledSpan{words, wide}}, 576).size(), 2 * lines.size() - 1);
    // A line that fits is one line, as render draws it.
    const std::vector<LineBitmap> one = LineRenderer::shared().renderWrapped({StyledSpan{U"\u05e9\u05dc\u05d5\u05dd", {}}}, 576);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].bits, draw(U"\u05e9\u05dc\u05d5\u05dd").bits);
}

// One renderer serves every printer of the process, each on its own window
// thread: lines drawn at once, finding fonts for new characters meanwhile,
// come out as each does alone (and the thread sanitizer build sees no race).
TEST(LineRenderer, SharedByThreadsDrawingAtOnce) {
    const std::u32string lines[] = {U"\u05e9\u05dc\u05d5\u05dd 12", U"\u0645\u0631\u062d\u0628\u0627",
                                    U"\u0e22\u0e34\u0e19\u0e14\u0e35", U"\u0928\u092e\u0938\u094d\u0924\u0947"};
    std::vector<std::vector<std::uint8_t>> alone;
    for (const auto& l : lines) alone.push_back(draw(l).bits);
    std::vector<std::thread> threads;
    std::atomic<int> differing{0};
    for (std::size_t t = 0; t < std::size(lines); ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 25; ++k) {
                if (draw(lines[t]).bits != alone[t]) ++differing;
                LineRenderer::shared().canDraw(static_cast<char32_t>(0x4E00 + 64 * t + static_cast<unsigned>(k)));
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(differing.load(), 0);
}

TEST(LineRenderer, TurnedHalfATurn) {
    const LineBitmap b = draw(U"\u05d0 x");
    const LineBitmap t = b.rotated180();
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) ASSERT_EQ(b.get(x, y), t.get(b.width - 1 - x, b.height - 1 - y));
}

}  // namespace
