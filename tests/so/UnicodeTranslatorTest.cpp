// Unicode print data to printer bytes: text in the tables where they hold it,
// raster lines where they do not, the escape sequences as always.
#include "pipeline/Cmd.h"
#include "pipeline/OposDataParser.h"
#include "text/UnicodeTranslator.h"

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

TEST(UnicodeTranslator, AnEscWithoutABarEndsTheData) {
    TextState state{16, false, false};
    const Translated t = translate(u"ab\x1bxcd", state);
    EXPECT_TRUE(t.result.cutShort);
    EXPECT_EQ(t.bytes, "ab");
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
