// The translator and the checker on print data; "\x1b|" starts a sequence.
#include "pipeline/Cmd.h"
#include "pipeline/OposDataParser.h"
#include "pipeline/StoredImages.h"
#include "infra/Errors.h"
#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

using namespace vornik::so;
using Bytes = std::vector<int>;

namespace {

// Widens the bytes to int so the comparisons against brace lists print readable values.
Bytes bytesOf(const Cmd& c) { return Bytes(c.Data(), c.Data() + c.Length()); }

// Translates data with the parser; returns the bytes appended.
Bytes translate(OposDataParser& p, const std::string& data, int* result = nullptr) {
    EscCmd out;
    // The parser takes a wide string, so the bytes are widened first; the returned value is handed
    // back unchanged through result.
    int r = p.OposCmdAndDataParing(WidenAnsiBytes(data), out);
    if (result) *result = r;
    return bytesOf(out);
}

// A fresh parser on each call, so no style state carries over from earlier translations.
Bytes translate(const std::string& data, int mapMode = 1) {
    OposDataParser p(mapMode);
    return translate(p, data);
}

// Runs only the checker, with map mode 1, and returns its code: 0, 106 or 111 in the tables below.
int check(const std::string& data) {
    OposDataParser p(1);
    return p.ValidateOposData(WidenAnsiBytes(data));
}

// ESC followed by a bar opens every sequence in these tests.
const std::string E = "\x1b|";

// ESC|N: the zero feed and character size it has always sent, then bold (both
// commands), underline, reverse, font and alignment back to normal.
const Bytes kNormal = {0x1B, 0x4A, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x47, 0x00, 0x1B, 0x45, 0x00,
                       0x1B, 0x2D, 0x00, 0x1D, 0x42, 0x00, 0x1B, 0x4D, 0x00, 0x1B, 0x61, 0x00};

TEST(Translator, TextAndSequencesInOrder) {
    OposDataParser p(1);
    int result = -1;
    Bytes expected = {0x41, 0x42, 0x1B, 0x47, 0x01, 0x43, 0x44};
    expected.insert(expected.end(), kNormal.begin(), kNormal.end());
    // The sequence body ends at its capital letter, so the "CD" after bC is printed as plain text.
    EXPECT_EQ(translate(p, "AB" + E + "bCCD" + E + "N", &result), expected);
    EXPECT_EQ(result, 4);
}

TEST(Translator, AKeptObjectSwitchesOffItsStylesFirst) {
    OposDataParser p(1);
    translate(p, E + "bC" + E + "uC" + E + "2C" + E + "cA");
    // The same parser remembers bold, underline, double size and centring, and switches them off
    // before the next text: bold, underline, size, then alignment.
    EXPECT_EQ(translate(p, "x"), (Bytes{0x1B, 0x47, 0x00, 0x1B, 0x2D, 0x00, 0x1D, 0x21, 0x00, 0x1B, 0x61, 0x00, 'x'}));
    EXPECT_EQ(translate(p, "y"), (Bytes{'y'})) << "nothing left to switch off";
}

struct SeqCase {
    std::string body;  // after ESC |
    Bytes bytes;
    // Passed to the parser's constructor; 1 unless a case sets it.
    int mapMode = 1;
};
// Gives gtest a readable name for a failing case.
void PrintTo(const SeqCase& c, std::ostream* os) { *os << "ESC|" << c.body << " map " << c.mapMode; }

class Sequences : public testing::TestWithParam<SeqCase> {};
TEST_P(Sequences, GiveTheirBytes) { EXPECT_EQ(translate(E + GetParam().body, GetParam().mapMode), GetParam().bytes); }

// Five CR LF pairs: what "fP" sends when no count is given.
const Bytes crlf5 = {0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A, 0x0D, 0x0A};
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Feeds are split into ESC d commands of at most 254, e.g. 600 = 254 + 254 + 92 (0x5C); a missing
// count means 1. Unit feeds depend on the map mode: 100 in mode 4 gives 8, 1440 in mode 2 gives
// 203. Sequences the printer has no form for, such as xA, tbC, rvC, iC, tL and 10E, append
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, Sequences,
    testing::Values(
        SeqCase{"cA", {0x1B, 0x61, 1}}, SeqCase{"lA", {0x1B, 0x61, 0}}, SeqCase{"rA", {0x1B, 0x61, 2}},
        SeqCase{"xA", {}}, SeqCase{"1C", {0x1D, 0x21, 0x00}}, SeqCase{"2C", {0x1D, 0x21, 0x10}},
        SeqCase{"3C", {0x1D, 0x21, 0x01}}, SeqCase{"4C", {0x1D, 0x21, 0x11}}, SeqCase{"C", {}},
        SeqCase{"bC", {0x1B, 0x47, 1}}, SeqCase{"!bC", {0x1B, 0x47, 0}}, SeqCase{"tbC", {}}, SeqCase{"!tbC", {}},
        SeqCase{"3hC", {0x1D, 0x21, 0x20}}, SeqCase{"9hC", {0x1D, 0x21, 0x80}}, SeqCase{"hC", {0x1D, 0x21, 0x00}},
        SeqCase{"3vC", {0x1D, 0x21, 0x02}}, SeqCase{"rvC", {}}, SeqCase{"vC", {}}, SeqCase{"iC", {}},
        SeqCase{"uC", {0x1B, 0x2D, 1}}, SeqCase{"2uC", {0x1B, 0x2D, 2}}, SeqCase{"!uC", {0x1B, 0x2D, 0}},
        SeqCase{"600lF", {0x1B, 0x64, 0xFE, 0x1B, 0x64, 0xFE, 0x1B, 0x64, 0x5C}}, SeqCase{"lF", {0x1B, 0x64, 1}},
        SeqCase{"254lF", {0x1B, 0x64, 0xFE}}, SeqCase{"10uF", {0x1B, 0x4A, 10}},
        SeqCase{"100uF", {0x1B, 0x4A, 8}, 4}, SeqCase{"1440uF", {0x1B, 0x4A, 0xCB}, 2},
        SeqCase{"1000uF", {0x1B, 0x4A, 203}, 3}, SeqCase{"0uF", {}}, SeqCase{"N", kNormal},
        SeqCase{"100P", {0x1B, 0x69}}, SeqCase{"90P", {0x1B, 0x6D}}, SeqCase{"3fP", {0x0A, 0x0A, 0x0A, 0x1B, 0x69}},
        SeqCase{"fP", cat(crlf5, {0x1B, 0x69})}, SeqCase{"2sP", {0x0A, 0x0A, 0x1B, 0x69}}, SeqCase{"P", {}},
        SeqCase{"1fT", {0x1B, 0x4D, 1}}, SeqCase{"T", {0x1B, 0x4D, 0}}, SeqCase{"tL", {}}, SeqCase{"10E", {}},
        SeqCase{std::string(29, ' ') + "1lF", {0x1B, 0x64, 1}},  // body of 32: still a sequence
        SeqCase{std::string(30, ' ') + "1lF", {}}));             // body of 33: dropped

TEST(Translator, NegativeFeedsThrowAndAppendNothingOfThatSequence) {
    OposDataParser p(1);
    EscCmd out;
    for (const std::string& seq : {E + "-3lF", E + "-8uF"}) {
        // out is reused, so it is emptied before each sequence.
        out.Clear();
        try {
            p.OposCmdAndDataParing(WidenAnsiBytes("ab" + seq), out);
            ADD_FAILURE() << "no error";
        } catch (const OposError& e) {
            EXPECT_STREQ(e.what(), "FreeCmd\xA3\xBAInvalid Data");
        }
        // The text before the refused sequence stays in out.
        EXPECT_EQ(bytesOf(out), (Bytes{'a', 'b'}));
    }
}

// A feed longer than a whole paper roll (100 m) is refused before it makes
// megabytes of feed commands; the longest allowed still translates.
TEST(Translator, FeedsLongerThanARollAreRefused) {
    OposDataParser p(1);
    // 33334 lines and 800001 units are refused, as is the largest int.
    for (const std::string& seq : {E + "2147483647lF", E + "33334lF", E + "800001uF", E + "2147483647uF"}) {
        EscCmd out;
        EXPECT_THROW(p.OposCmdAndDataParing(WidenAnsiBytes("ab" + seq), out), OposError) << seq;
        EXPECT_EQ(bytesOf(out), (Bytes{'a', 'b'})) << seq;
    }
    EscCmd longest;
    p.OposCmdAndDataParing(WidenAnsiBytes(E + "33333lF"), longest);
    // 33333 / 254 = 131 full commands plus one for the remaining 59, so 132 commands of 3 bytes =
    // 396.
    EXPECT_EQ(longest.Length(), (33333 / 254 + 1) * 3);
}

TEST(Translator, EscWithoutBarStopsAndKeepsWhatWasAppended) {
    OposDataParser p(1);
    int result = -1;
    // An ESC without a bar ends translation: Y is never reached and only X is appended.
    EXPECT_EQ(translate(p, "X\x1bY", &result), (Bytes{0x58}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(translate(p, "abc\x1b", &result), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(result, 0);
    // Without a capital letter the sequence never ends, so everything after ESC| is dropped.
    EXPECT_EQ(translate(p, "ab" + E + "12lowercase", &result), (Bytes{'a', 'b'})) << "unterminated: rest dropped";
    EXPECT_EQ(result, 2);
}

TEST(Translator, LogoRequestsRaiseTheFlags) {
    // These are process-wide atomics, so they are reset before the translations that should raise
    // them.
    g_topLogoRequested = 0;
    g_bottomLogoRequested = 0;
    translate(E + "tL");
    EXPECT_EQ(g_topLogoRequested.load(), 1);
    EXPECT_EQ(g_bottomLogoRequested.load(), 0);
    translate(E + "bL");
    EXPECT_EQ(g_bottomLogoRequested.load(), 1);
}

TEST(Translator, StoredBitmapsPrintTheirBytesWhilePresent) {
    EscCmd stored;
    stored.SetJustification(1);
    stored.FeedLines(9);
    // Slot 4 is what ESC|5B prints, so the numbers in sequences count from 1.
    ASSERT_EQ(StoreBitmapEntry(g_storedBitmaps, 4, stored), 0);
    EXPECT_EQ(translate(E + "5B"), (Bytes{0x1B, 0x61, 1, 0x1B, 0x64, 9}));
    EXPECT_EQ(check(E + "5B"), 0);
    EXPECT_EQ(translate(E + "6B"), Bytes{});
    // An empty slot translates to nothing and the checker gives 106; 21 gives 106 too.
    EXPECT_EQ(check(E + "6B"), 106);
    EXPECT_EQ(check(E + "21B"), 106);
    // Empties every slot of the global table, so other tests see no stored bitmap.
    FreeBitmapEntries(g_storedBitmaps, kStoredBitmapCount);
    EXPECT_EQ(translate(E + "5B"), Bytes{});
    EXPECT_EQ(check(E + "5B"), 106);
}

TEST(Translator, HandlersRefuseAnEmptyBody) {
    OposDataParser p(1);
    EscCmd out;
    // A body of length zero and a null body both throw instead of being read.
    EXPECT_THROW(p.HandleEscapeSequence("A", 0, out), OposError);
    EXPECT_THROW(p.ValidateEscapeSequence(nullptr, 1), OposError);
}

struct CheckCase {
    std::string body;
    int result;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << "ESC|" << c.body; }

class Checker : public testing::TestWithParam<CheckCase> {};
// The sequence sits between text on both sides, so the answer must come from this one sequence.
TEST_P(Checker, AnswersForOneSequence) { EXPECT_EQ(check("text" + E + GetParam().body + "more"), GetParam().result); }

// The checker refuses some bodies that the translator passes over silently (tL, iC, tbC, rvC, 10E
// give 111) and rejects out-of-range counts with 106. Its feed limits match the translator's:
// 33333 lines is 0, the largest int is 106. 255 feed lines before a cut are 0, 256 are 106.
INSTANTIATE_TEST_SUITE_P(
    Table, Checker,
    testing::Values(CheckCase{"tL", 111}, CheckCase{"bL", 111}, CheckCase{"iC", 111}, CheckCase{"rF", 111},
                    CheckCase{"10E", 111}, CheckCase{"9hC", 106}, CheckCase{"3uC", 106}, CheckCase{"cA", 0},
                    CheckCase{"xA", 0}, CheckCase{"8hC", 0}, CheckCase{"2uC", 0}, CheckCase{"!uC", 0},
                    CheckCase{"2C", 0}, CheckCase{"12C", 111}, CheckCase{"bC", 0}, CheckCase{"tbC", 111},
                    CheckCase{"fC", 111}, CheckCase{"vC", 0}, CheckCase{"rvC", 111}, CheckCase{"9vC", 106},
                    CheckCase{"zC", 0}, CheckCase{"-1lF", 106}, CheckCase{"5lF", 0}, CheckCase{"-1uF", 106},
                    CheckCase{"2147483647lF", 106}, CheckCase{"33333lF", 0}, CheckCase{"800001uF", 106},
                    CheckCase{"N", 0}, CheckCase{"P", 111}, CheckCase{"100P", 0}, CheckCase{"101P", 106},
                    CheckCase{"255fP", 0}, CheckCase{"256sP", 106}, CheckCase{"xP", 0}, CheckCase{"1fT", 0},
                    CheckCase{"2fT", 106}, CheckCase{"Z", 111}, CheckCase{"G", 111}, CheckCase{"M", 111},
                    CheckCase{std::string(30, ' ') + "1lF", 111}));

TEST(Checker, WholeData) {
    EXPECT_EQ(check("plain text"), 0);
    EXPECT_EQ(check("a\x1bz"), 111) << "ESC without |";
    // 9hC refuses with 106 before the later tL could answer 111.
    EXPECT_EQ(check(E + "bC" + E + "9hC" + E + "tL"), 106) << "the first refusal answers";
    EXPECT_EQ(check("x" + E + "12345"), 0) << "unterminated: not validated";
}

// Skips spaces, takes one sign, stops at the first non-digit, gives 0 when there are no digits,
// and clamps to the int range.
TEST(Numbers, LeadingNumber) {
    EXPECT_EQ(LeadingNumber("  42x"), 42);
    EXPECT_EQ(LeadingNumber("-7"), -7);
    EXPECT_EQ(LeadingNumber("+3"), 3);
    EXPECT_EQ(LeadingNumber("x5"), 0);
    EXPECT_EQ(LeadingNumber(""), 0);
    EXPECT_EQ(LeadingNumber("99999999999999"), 2147483647);
    EXPECT_EQ(LeadingNumber("-99999999999999"), -2147483647 - 1);
}

// The wide string carries a byte count; any bytes come back unchanged.
TEST(WidenAnsiBytes, RoundTripsAnyBytesInTheAnsiCodePage) {
    // A fixed seed, so every run checks the same byte strings.
    std::mt19937 random(7);
    for (const char* cp : {"1252", "936", "950", "932", "65001", "1251"}) {
        ::setenv("VORNIK_ACP", cp, 1);
        for (int i = 0; i < 200; ++i) {
            // Lengths 0 to 39 and any byte value, including sequences that are not valid text in
            // that code page.
            std::string bytes(static_cast<std::size_t>(random() % 40), '\0');
            for (char& c : bytes) c = static_cast<char>(random() % 256);
            const std::u16string wide = WidenAnsiBytes(bytes);
            // One wide unit per input byte, whatever the code page.
            ASSERT_EQ(wide.size(), bytes.size());
            ASSERT_EQ(NarrowToAnsiBytes(wide), bytes) << "code page " << cp;
        }
    }
    ::setenv("VORNIK_ACP", "936", 1);
    // A valid multibyte character still decodes into the first unit, while the length stays five,
    // one unit per byte.
    const std::u16string wide = WidenAnsiBytes("\xb2\xe2\xca\xd4!");
    EXPECT_EQ(wide[0], u'\u6d4b') << "valid text decodes to its characters";
    EXPECT_EQ(wide.size(), 5u);
    ::unsetenv("VORNIK_ACP");
}

}  // namespace
