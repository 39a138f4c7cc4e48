// Unicode text to the printer's code tables, and which lines the driver draws.
#include "platform/CodePages.h"
#include "platform/PrinterCodeTables.h"
#include "text/CodeTableRuns.h"
#include "text/Scripts.h"
#include "TextDecoder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace vornik::so::text;
using vornik::platform::PrinterCodeTable;

// Goes through toCodePoints, so a surrogate pair becomes one code point, as the last test of this
// group checks.
std::u32string u32(std::u16string_view s) { return toCodePoints(s); }

// Expected bytes for non-ASCII scripts come from the platform's conversion to the given code page
// number, so the cases carry no byte tables of their own.
std::string in(std::u16string_view s, unsigned codePage) { return vornik::platform::utf16ToCodePage(s, codePage); }

// One expected run: the printer table number and the bytes encoded in it; 255 marks the
// double-byte Chinese mode, as the doubleByte check below relies on.
struct ExpectedRun {
    int table;
    std::string bytes;
};

TEST(CodeTableRuns, SplitsIntoRunsOfOneTablePreferringTheSelectedOne) {
    const CodeTables& tables = CodeTables::model();
    const struct Case {
        const char* what;
        std::u16string text;
        // The table the printer has selected before the text; split keeps it while it holds the
        // characters, so plain ASCII with 16 selected stays in 16.
        int current;
        std::vector<ExpectedRun> runs;
    } cases[] = {
        {"ASCII stays in the selected table", u"Total 5.70", 16, {{16, "Total 5.70"}}},
        {"accents the selected table holds", u"Cr\u00e8me br\u00fbl\u00e9e", 16, {{16, "Cr\xe8me br\xfbl\xe9""e"}}},
        {"the same accents in CP437 when that is selected", u"Cr\u00e8me", 0, {{0, "Cr\x8ame"}}},
        {"Greek: the first Greek table of the model", u"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", 16,
         {{17, in(u"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", 1253)}}},
        {"Cyrillic: WCP1251", u"\u041f\u0440\u0438\u0432\u0435\u0442", 16, {{6, in(u"\u041f\u0440\u0438\u0432\u0435\u0442", 1251)}}},
        {"the table that holds the longest stretch: CP852 lacks the euro sign, WCP1257 is the first that has all",
         u"\u0141\u00f3d\u017a \u20ac5", 16, {{25, in(u"\u0141\u00f3d\u017a \u20ac5", 1257)}}},
        {"a switch back only where the table lacks a character", u"\u0416 \u00e9",
         6, {{6, in(u"\u0416 ", 1251)}, {0, "\x82"}}},
        {"Chinese in the double-byte mode, ASCII with it", u"\u4e2d\u6587 OK", 16, {{255, "\xd6\xd0\xce\xc4 OK"}}},
        {"Latin then Chinese", u"Tea \u8336", 16, {{16, "Tea "}, {255, "\xb2\xe8"}}},
    };
    for (const auto& c : cases) {
        std::vector<TextRun> runs;
        // split fills runs and returns true only when every character found a table of the model.
        ASSERT_TRUE(tables.split(u32(c.text), c.current, runs)) << c.what;
        ASSERT_EQ(runs.size(), c.runs.size()) << c.what;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            EXPECT_EQ(runs[i].table, c.runs[i].table) << c.what << " run " << i;
            EXPECT_EQ(runs[i].bytes, c.runs[i].bytes) << c.what << " run " << i;
            // The double-byte flag must be set for runs in table 255 and for no others.
            EXPECT_EQ(runs[i].doubleByte, c.runs[i].table == 255) << c.what;
        }
    }
}

TEST(CodeTableRuns, OnlyTheModelsTablesAreUsed) {
    // A model with CP437 alone: Cyrillic and Chinese are in no table.
    const PrinterCodeTable only437[] = {{u"CP437", 0, "CP437", false}};
    const CodeTables small(only437);
    // Filled with one run beforehand, so the test can see that a failed split leaves it untouched.
    std::vector<TextRun> runs{{7, false, "kept"}};
    EXPECT_FALSE(small.split(u32(u"\u041f\u0440"), 0, runs));
    EXPECT_FALSE(small.split(u32(u"\u4e2d"), 0, runs));
    ASSERT_EQ(runs.size(), 1u) << "a failed split leaves the runs as they were";
    // A current table of -1 means none is selected yet; é still goes to table 0, the only table
    // this model has.
    EXPECT_TRUE(small.split(u32(u"\u00e9"), -1, runs));
    EXPECT_EQ(runs.back().table, 0);
    // The CP437-only model has no Chinese table, which chineseTable reports as -1.
    EXPECT_EQ(small.chineseTable(), -1);

    // Tables of the model without an encoding (Armenian, Iran, MIK, ...) are never used.
    const CodeTables& model = CodeTables::model();
    // Each listed number must be absent from tables(), and every number that is present must be
    // known to findPrinterCodeTable.
    for (int unknown : {8, 9, 10, 20, 21, 27, 45, 46, 48, 49, 50, 51, 249, 250})
        EXPECT_EQ(std::count(model.tables().begin(), model.tables().end(), unknown), 0) << unknown;
    for (int n : model.tables()) EXPECT_NE(vornik::platform::findPrinterCodeTable(n), nullptr) << n;
    EXPECT_FALSE(model.holdsAnywhere(U'\u0531')) << "Armenian: the model's Armenian table has no known encoding";
    EXPECT_FALSE(model.holdsAnywhere(U'\u2603'));
}

TEST(RasterDecision, LinesTheTablesCannotPrintRightAreDrawn) {
    const CodeTables& tables = CodeTables::model();
    const struct Case {
        std::u16string text;
        bool drawn;
        const char* why;
    } cases[] = {
        {u"Total 5.70\x1d" u"B\x01", false, "ASCII and control characters"},
        {u"Cr\u00e8me br\u00fbl\u00e9e \u0141\u00f3d\u017a", false, "Latin with accents: in tables"},
        {u"\u039a\u03b1\u03bb\u03b7\u03bc\u03ad\u03c1\u03b1", false, "Greek: in a table"},
        {u"\u041f\u0440\u0438\u0432\u0435\u0442", false, "Cyrillic: in a table"},
        {u"\u4e2d\u6587", false, "Chinese: the double-byte mode"},
        {u"\u0645\u0631\u062d\u0628\u0627", true, "Arabic joins and runs right to left (CP864 holds it, unjoined)"},
        {u"\u05e9\u05dc\u05d5\u05dd", true, "Hebrew runs right to left (CP862 holds it)"},
        {u"\u0e2a\u0e27\u0e31\u0e2a\u0e14\u0e35", true, "Thai stacks its marks (TIS-620 holds it)"},
        {u"\u0928\u092e\u0938\u094d\u0924\u0947", true, "Devanagari needs shaping"},
        {u"Coffee \u2615", true, "emoji"},
        {u"Coffee \U0001F600", true, "emoji outside the BMP"},
        {u"e\u0301", true, "a combining mark"},
        {u"\u0531\u0580\u0561\u0574", true, "Armenian: no table of the model holds it"},
    };
    // The Arabic, Hebrew and Thai cases show that a table holding every character is not enough: a
    // script that needs joining, reordering or stacking is still drawn.
    for (const auto& c : cases) EXPECT_EQ(lineNeedsRaster(u32(c.text), tables), c.drawn) << c.why;

    // A model without a Greek table draws Greek.
    const PrinterCodeTable latin[] = {{u"CP1252", 16, "CP1252", false}};
    // The same Greek that the full model prints from table 17 is drawn when CP1252 is the only
    // table.
    EXPECT_TRUE(lineNeedsRaster(u32(u"\u039a\u03b1"), CodeTables(latin)));
}

TEST(RasterDecision, CodePointsOfUtf16) {
    EXPECT_EQ(toCodePoints(u"a\U0001F600b"), (std::u32string{U'a', 0x1F600, U'b'}));
    // A high surrogate without its low half becomes U+FFFD, and the character after it is kept.
    EXPECT_EQ(toCodePoints(u"\xd83d" u"x"), (std::u32string{0xFFFD, U'x'})) << "a lone surrogate";
}

}  // namespace

namespace {

// The virtual printer reads the bytes as a printer of the model does (its
// own table of the printer's code tables): every character the driver
// encodes in a table comes back as itself.
TEST(CodeTableRuns, TheVirtualPrinterReadsWhatTheDriverEncodes) {
    const CodeTables& tables = CodeTables::model();
    vornik::vprinter::TextDecoder decoder;
    int checked = 0;
    for (int table : tables.tables()) {
        // Double-byte tables are skipped here and checked through the Chinese mode at the end.
        if (tables.isDoubleByte(table)) continue;
        ASSERT_TRUE(decoder.selectTable(table)) << table;
        for (int b = 0x80; b <= 0xFF; ++b) {
            const std::uint8_t byte = static_cast<std::uint8_t>(b);
            char32_t c = 0;
            bool wide = false;
            // Each upper-half byte is decoded; bytes the decoder maps to U+FFFD, or to a character
            // the driver's table lacks, are not compared.
            decoder.decode(&byte, 1, c, wide);
            if (c == 0xFFFD || !tables.holds(table, c)) continue;
            EXPECT_EQ(tables.encode(table, c), std::string(1, static_cast<char>(byte))) << "table " << table << " byte " << b;
            ++checked;
        }
    }
    // Demands more than 3000 matched bytes over all tables, so a pass where most bytes were
    // skipped fails.
    EXPECT_GT(checked, 30 * 100);
    // The Chinese mode: FS & with ESC 9 0.
    decoder.setDoubleByte(true);
    // selectCodeSystem(0) stands for the ESC 9 0 in the comment above.
    ASSERT_TRUE(decoder.selectCodeSystem(0));
    for (char32_t c : {U'\u4e2d', U'\u6587', U'\u3002', U'\uff01'}) {
        const std::string bytes = tables.encode(tables.chineseTable(), c);
        char32_t back = 0;
        bool wide = false;
        // decode returns the count of bytes it consumed, 2 for each of these wide characters, and
        // gives back the original character.
        EXPECT_EQ(decoder.decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), back, wide), 2u);
        EXPECT_EQ(back, c);
    }
}

}  // namespace
