// The driver's raster lines: size, alignment, style and order of what it draws.
// They need the fonts of the Debian packages the Makefile installs
// (fonts-noto-core, fonts-noto-cjk or fonts-wqy-zenhei, fonts-symbola).
#include "text/LineRenderer.h"

#include <gtest/gtest.h>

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

TEST(LineRenderer, TurnedHalfATurn) {
    const LineBitmap b = draw(U"\u05d0 x");
    const LineBitmap t = b.rotated180();
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) ASSERT_EQ(b.get(x, y), t.get(b.width - 1 - x, b.height - 1 - y));
}

}  // namespace
