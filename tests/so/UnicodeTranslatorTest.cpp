// Unicode print data to printer bytes: text in the tables where they hold it,
// raster lines where they do not, the escape sequences as always.
#include "pipeline/Cmd.h"
#include "pipeline/OposDataParser.h"
#include "text/UnicodeTranslator.h"

#include "EscPosRenderer.h"

#include <vornik/OposConstants.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace vornik::so;
using namespace vornik::so::text;

std::string bytesOf(const Cmd& c) { return std::string(reinterpret_cast<const char*>(c.Data()), static_cast<std::size_t>(c.Length())); }

struct Translated {
    std::string bytes;
    TranslateResult result;
};

Translated translate(std::u16string_view text, TextState& state) {
    EscCmd out;
    OposDataParser parser;
    TranslateOptions options;
    const TranslateResult r = TranslateUnicode(text, parser, CodeTables::model(), state, options, out);
    return {bytesOf(out), r};
}

TEST(UnicodeTranslator, TextTheTablesHoldGoesAsTextWithTheTableSwitches) {
    const struct Case {
        const char* what;
        std::u16string text;
        int startTable;
        std::string bytes;
        int endTable;
    } cases[] = {
        {"Latin with accents in the selected table: no switch", u"Cr\u00e8me 5.70\n", 16, "Cr\xe8me 5.70\n", 16},
        {"Greek: ESC t 17", u"\u03a9\u03bc\u03ad\u03b3\u03b1\n", 16, "\x1bt\x11\xd9\xec\xdd\xe3\xe1\n", 17},
        {"Greek then a euro sign, which WCP1253 holds too", u"\u03a9 \u20ac\n", 16, "\x1bt\x11\xd9 \x80\n", 17},
        {"Chinese: FS & ESC 9 0", u"\u4e2d\n", 16, std::string("\x1c&\x1b" "9", 4) + std::string(1, '\0') + "\xd6\xd0\n", 255},
        {"out of the Chinese mode: FS . then ESC t", u"\u00e9", 255, std::string("\x1c.\x1bt\x00\x82", 6), 0},
        // CP437 has an omega but no mu: the table is chosen for the whole line, across the sequence.
        {"sequences keep their place; the table is chosen for the line", u"\u03a9\x1b|bC\u03bc\n", 16,
         "\x1bt\x11\xd9\x1bG\x01\xec\n", 17},
    };
    for (const auto& c : cases) {
        TextState state{c.startTable, c.startTable == 255, false};
        const Translated t = translate(c.text, state);
        EXPECT_EQ(t.bytes, c.bytes) << c.what;
        EXPECT_EQ(t.result.rasterLines, 0) << c.what;
        EXPECT_EQ(state.table, c.endTable) << c.what;
    }
}

// The GS v 0 commands in bytes: (bytes per row, rows) of each.
std::vector<std::pair<int, int>> images(const std::string& bytes, std::vector<std::size_t>* at = nullptr) {
    std::vector<std::pair<int, int>> out;
    for (std::size_t i = 0; i + 8 <= bytes.size();) {
        if (bytes.compare(i, 4, std::string("\x1dv0\0", 4)) == 0) {
            const int x = static_cast<unsigned char>(bytes[i + 4]) | (static_cast<unsigned char>(bytes[i + 5]) << 8);
            const int y = static_cast<unsigned char>(bytes[i + 6]) | (static_cast<unsigned char>(bytes[i + 7]) << 8);
            out.emplace_back(x, y);
            if (at) at->push_back(i);
            i += 8 + static_cast<std::size_t>(x) * static_cast<std::size_t>(y);
        } else {
            ++i;
        }
    }
    return out;
}

TEST(UnicodeTranslator, ALineTheTablesCannotPrintIsOneImage) {
    TextState state{16, false, false};
    std::vector<std::size_t> at;
    const Translated t = translate(u"Cola 1.50\n\u05e9\u05dc\u05d5\u05dd 2.00\nTea\n", state);
    const auto found = images(t.bytes, &at);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].second, 24) << "Font A's cell";
    EXPECT_EQ(t.result.rasterLines, 1);
    EXPECT_EQ(t.bytes.substr(0, 10), "Cola 1.50\n") << "the Latin line before it is text";
    const std::size_t end = at[0] + 8 + static_cast<std::size_t>(found[0].first * found[0].second);
    EXPECT_EQ(t.bytes.substr(end), "\x1bJ\x06Tea\n") << "a feed to the text's line spacing, then text again";
    EXPECT_EQ(t.bytes.find("\xf9"), std::string::npos) << "no Hebrew letter goes as a code-table byte";
}

TEST(UnicodeTranslator, SequencesInADrawnLineGoOutAndStyleIt) {
    TextState state{16, false, false};
    const Translated t = translate(u"\x1b|cA\x1b|4C\u05d0\u05d1\n", state);
    std::vector<std::size_t> at;
    const auto found = images(t.bytes, &at);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].second, 48) << "double height";
    const std::string before = t.bytes.substr(0, at[0]);
    EXPECT_NE(before.find("\x1b" "a\x01"), std::string::npos) << "centred by the printer";
    EXPECT_NE(before.find("\x1d!\x11"), std::string::npos);
    // Reverse from GS B in the data is drawn, and the command goes on for the text after it.
    TextState reverse{16, false, false};
    const Translated r = translate(u"\x1d" u"B\x01\u05d0\n", reverse);
    EXPECT_TRUE(reverse.reverse);
    EXPECT_EQ(r.bytes.substr(0, 3), "\x1d" "B\x01");
}

// A sequence that prints the line (ESC|N's ESC J 0, a feed) ends the drawn
// text there, as it ends the printer's own: what came before it is printed
// first, centred when the line began centred, and what follows goes under it.
TEST(UnicodeTranslator, ASequenceThatPrintsTheLineSendsWhatWasDrawnBeforeIt) {
    EscCmd normal;  // ESC|N's commands: ESC J 0 first, the justification reset among them
    OposDataParser().HandleEscapeSequence("N", 1, normal);
    const struct Case {
        const char* what;
        std::u16string text;
        std::size_t images;
        std::string between;  // after the first image, up to the next one or the end
        int justification;    // of the first image, -1: none selected
    } cases[] = {
        {"ESC|N at the end of a centred line", u"\x1b|cA\u05d0\u05d1\x1b|N\n", 1, bytesOf(normal) + "\x1bJ\x06", 1},
        {"a feed between two parts", u"\u05d0\x1b|2lF\u05d1\n", 2, "\x1b" "d\x02", -1},
        {"a style changes nothing", u"\u05d0\x1b|bC\u05d1\n", 1, "\x1bJ\x06", -1},
    };
    for (const auto& c : cases) {
        TextState state{16, false, false};
        const Translated t = translate(c.text, state);
        std::vector<std::size_t> at;
        const auto found = images(t.bytes, &at);
        ASSERT_EQ(found.size(), c.images) << c.what;
        EXPECT_EQ(t.result.rasterLines, static_cast<int>(c.images)) << c.what;
        const std::size_t end = at[0] + 8 + static_cast<std::size_t>(found[0].first * found[0].second);
        EXPECT_EQ(t.bytes.substr(end, (c.images > 1 ? at[1] : t.bytes.size()) - end), c.between) << c.what;
        const std::size_t justified = t.bytes.rfind("\x1b" "a", at[0]);
        EXPECT_EQ(justified == std::string::npos ? -1 : t.bytes[justified + 2], c.justification) << c.what;
    }
}

// Upside down (ESC { 1) the printer turns a text line within the print
// area, so a left-justified line ends up at the right edge of the paper; a
// drawn line must stand there too, beside the text lines, whatever the
// justification.
TEST(UnicodeTranslator, UpsideDownADrawnLineStandsWhereTheTextDoes) {
    for (const char16_t* justify : {u"", u"\x1b|rA", u"\x1b|cA"}) {
        EscCmd out;
        out.SetUpsideDown(1);
        OposDataParser parser;
        TextState state{16, false, false};
        TranslateOptions options;
        options.upsideDown = true;
        TranslateUnicode(std::u16string(justify) + u"Tea 1.50\n\u05d0\u05d1\u05d2\n", parser, CodeTables::model(), state,
                         options, out);
        const std::string bytes = bytesOf(out);
        const auto receipts = vornik::vprinter::EscPosRenderer::render(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_EQ(receipts.size(), 1u);
        const auto& paper = receipts[0].image;
        const auto text = paper.inkBox(0, 29), drawn = paper.inkBox(30, 59);
        ASSERT_FALSE(text.empty());
        ASSERT_FALSE(drawn.empty());
        const auto middle = [](const vornik::vprinter::Bitmap::Box& b) { return (b.left + b.right) / 2; };
        EXPECT_NEAR(middle(drawn), middle(text), 60) << "justified by \"" << (justify[0] ? "ESC|" : "")
                                                     << static_cast<char>(justify[0] ? justify[2] : ' ') << "\"";
    }
}

// A drawn line longer than the paper is wrapped, as the printer wraps its
// text: nothing of it is lost, and each part is a line spacing below the last.
TEST(UnicodeTranslator, ADrawnLineLongerThanThePaperGoesOnInTheNext) {
    std::u16string text;
    for (int i = 0; i < 15; ++i) text += u"\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd ";
    TextState state{16, false, false};
    const Translated t = translate(text + u"\n", state);
    std::vector<std::size_t> at;
    const auto found = images(t.bytes, &at);
    ASSERT_GE(found.size(), 3u);
    EXPECT_EQ(t.result.rasterLines, static_cast<int>(found.size()));
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_LE(found[i].first, 72) << "within 576 dots";
        const std::size_t end = at[i] + 8 + static_cast<std::size_t>(found[i].first * found[i].second);
        EXPECT_EQ(t.bytes.substr(end, 3), "\x1bJ\x06") << "then the rest of the line spacing";
    }
}

TEST(UnicodeTranslator, AnEscWithoutABarEndsTheData) {
    TextState state{16, false, false};
    const Translated t = translate(u"ab\x1bxcd", state);
    EXPECT_TRUE(t.result.cutShort);
    EXPECT_EQ(t.bytes, "ab");
}

// A model none of whose tables iconv knows (a system without the converter
// modules) holds not even ASCII: every line is drawn, a bare LF too.
TEST(UnicodeTranslator, WithoutUsableTablesEveryLineIsDrawn) {
    const vornik::platform::PrinterCodeTable unknown[] = {{u"Nowhere", 0, "NO-SUCH-ENCODING", false}};
    const CodeTables none(unknown);
    ASSERT_TRUE(none.tables().empty());
    EscCmd out;
    OposDataParser parser;
    TextState state{-1, false, false};
    const TranslateResult r = TranslateUnicode(u"ab\n\n\x1b|bC\n", parser, none, state, {}, out);
    EXPECT_EQ(r.rasterLines, 3);
    EXPECT_EQ(images(bytesOf(out)).size(), 3u);
    EXPECT_EQ(state.table, -1) << "no table was selected";
}

TEST(UnicodeTranslator, ValidateSaysWhatWillPrint) {
    OposDataParser parser;
    const CodeTables& tables = CodeTables::model();
    EXPECT_EQ(ValidateUnicode(u"\u05e9\u05dc\u05d5\u05dd \u4e2d \U0001F600 \u00e9\n", parser, tables), 0);
    EXPECT_EQ(ValidateUnicode(u"\U0010FFFD\n", parser, tables), vornik::opos::OPOS_E_ILLEGAL) << "no table, no font";
    EXPECT_EQ(ValidateUnicode(u"\u05d0\x1b|3uC", parser, tables), vornik::opos::OPOS_E_ILLEGAL) << "the sequences' answer";
    EXPECT_EQ(ValidateUnicode(u"\u05d0\x1b|rvC", parser, tables), vornik::opos::OPOS_E_FAILURE);
}

}  // namespace
