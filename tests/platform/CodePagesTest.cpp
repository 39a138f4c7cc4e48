/*
 * Checks how a locale name maps to a Windows ANSI code page and language id, and how the system
 * values follow the environment, with VORNIK_ACP overriding only the code page. It also checks
 * conversion between UTF-16 and code-page bytes in both directions: characters that cannot be
 * mapped become '?', invalid bytes become U+FFFD, and unsupported code pages keep only ASCII. The
 * table-driven suites give each row a PrintTo so failures name the locale or code page. One test
 * runs conversions on four threads at once to check the per-thread reuse of converters.
 */
#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace vornik::platform;

namespace {

struct LocaleCase {
    const char* locale;
    unsigned codePage;
    std::uint16_t langId;
};
// Google Test calls this to name the parameter in test output, showing the locale instead of a
// byte dump of the struct.
void PrintTo(const LocaleCase& c, std::ostream* os) { *os << c.locale; }

class LocaleDerivation : public testing::TestWithParam<LocaleCase> {};

TEST_P(LocaleDerivation, GivesTheWindowsCodePageAndLanguage) {
    EXPECT_EQ(ansiCodePageForLocale(GetParam().locale), GetParam().codePage);
    EXPECT_EQ(langIdForLocale(GetParam().locale), GetParam().langId);
}

// The codeset and @modifier parts do not decide the result, so ja_JP.eucJP still gives 932. C,
// POSIX, the empty string and an unrecognised language such as zhx all fall back to 1252 and
// 0x0409.
INSTANTIATE_TEST_SUITE_P(Table, LocaleDerivation,
                         testing::Values(LocaleCase{"zh_CN.UTF-8", 936, 0x0804}, LocaleCase{"zh_TW.UTF-8", 950, 0x0404},
                                         LocaleCase{"ja_JP.eucJP", 932, 0x0411}, LocaleCase{"ru_RU", 1251, 0x0419},
                                         LocaleCase{"pl_PL.UTF-8", 1250, 0x0415}, LocaleCase{"de_DE@euro", 1252, 0x0407},
                                         LocaleCase{"en_GB.UTF-8", 1252, 0x0809}, LocaleCase{"C", 1252, 0x0409},
                                         LocaleCase{"POSIX", 1252, 0x0409}, LocaleCase{"", 1252, 0x0409},
                                         LocaleCase{"zhx_CN", 1252, 0x0409}));

// Each test runs in a process of its own (ctest), so the environment can be set freely.
TEST(SystemLocale, ComesFromTheEnvironmentAndVornikAcpOverridesTheCodePage) {
    ::unsetenv("VORNIK_ACP");
    ::setenv("LC_ALL", "zh_CN.UTF-8", 1);
    // With LC_ALL set to zh_CN, the code page is 936 and the language is 0x0804.
    EXPECT_EQ(systemAnsiCodePage(), 936u);
    EXPECT_EQ(systemDefaultLangId(), 0x0804);
    ::setenv("VORNIK_ACP", "1251", 1);
    // VORNIK_ACP replaces the code page only. A value that is not a number, or 99999, is ignored
    // and the locale's 936 comes back.
    EXPECT_EQ(systemAnsiCodePage(), 1251u);
    EXPECT_EQ(systemDefaultLangId(), 0x0804) << "the override is for the code page only";
    ::setenv("VORNIK_ACP", "not a number", 1);
    EXPECT_EQ(systemAnsiCodePage(), 936u);
    ::setenv("VORNIK_ACP", "99999", 1);
    EXPECT_EQ(systemAnsiCodePage(), 936u);
    ::unsetenv("VORNIK_ACP");
    ::setenv("LC_ALL", "ru_RU.UTF-8", 1);
    // The environment is read again at each call, so nothing is cached between calls.
    EXPECT_EQ(systemAnsiCodePage(), 1251u) << "a changed locale is seen at the next call";
    ::unsetenv("LC_ALL");
    ::setenv("LANG", "pl_PL", 1);
    // With LC_ALL unset, LANG decides.
    EXPECT_EQ(systemAnsiCodePage(), 1250u);
    ::unsetenv("LANG");
}

struct RoundTrip {
    unsigned codePage;
    std::u16string text;
    std::string bytes;
};
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << "cp " << c.codePage; }

class Conversions : public testing::TestWithParam<RoundTrip> {};

TEST_P(Conversions, GoBothWays) {
    EXPECT_EQ(utf16ToCodePage(GetParam().text, GetParam().codePage), GetParam().bytes);
    EXPECT_EQ(codePageToUtf16(GetParam().bytes, GetParam().codePage), GetParam().text);
}

// The rows cover single-byte, double-byte (936, 950, 932), OEM 437, ISO 28592 and UTF-8. In UTF-8,
// U+1F600 is a surrogate pair in UTF-16 and four bytes out. "\x80" "5" is split because a hex
// escape would otherwise swallow the digit 5.
INSTANTIATE_TEST_SUITE_P(
    Table, Conversions,
    testing::Values(RoundTrip{1252, u"Caf\u00e9 \u20ac5", "Caf\xe9 \x80" "5"},
                    RoundTrip{936, u"\u6d4b\u8bd5\uff1a", "\xb2\xe2\xca\xd4\xa3\xba"},
                    RoundTrip{950, u"\u6e2c", "\xb4\xfa"}, RoundTrip{932, u"\u30c6", "\x83\x65"},
                    RoundTrip{437, u"\u2591", "\xb0"}, RoundTrip{28592, u"\u0141", "\xa3"},
                    RoundTrip{65001, u"\u00e9\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80"}));

TEST(Conversions, UnmappableCharactersBecomeQuestionMarks) {
    // Besides setting the flag when a character is replaced, the function clears it on a clean
    // conversion, as the second call shows.
    bool usedDefault = false;
    EXPECT_EQ(utf16ToCodePage(u"a\u6d4bb", 1252, &usedDefault), "a?b");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(utf16ToCodePage(u"ab", 1252, &usedDefault), "ab");
    EXPECT_FALSE(usedDefault);
}

TEST(Conversions, InvalidBytesBecomeReplacementCharacters) {
    // 0x81 alone at the end is a truncated double-byte character in 936.
    EXPECT_EQ(codePageToUtf16("a\x81", 936), u"a\uFFFD");
    // Each invalid UTF-8 byte becomes its own U+FFFD: two bad bytes give two replacements before
    // the b.
    EXPECT_EQ(codePageToUtf16("\xff\xfe" "b", 65001), u"\uFFFD\uFFFDb");
}

// Conversions keep their converters for reuse per thread: many threads
// converting at once, through failures and replacements, each get exactly
// the results a single conversion gives.
TEST(Conversions, GiveTheSameResultsOnManyThreadsAtOnce) {
    struct Case {
        unsigned codePage;
        std::u16string text;
        std::string bytes;
    };
    const std::vector<Case> cases{{1252, u"Caf\u00e9 \u20ac5", "Caf\xe9 \x80" "5"},
                                  {936, u"\u6d4b\u8bd5\uff1a", "\xb2\xe2\xca\xd4\xa3\xba"},
                                  {65001, u"\u00e9\U0001F600", "\xc3\xa9\xf0\x9f\x98\x80"},
                                  {437, u"\u2591", "\xb0"}};
    // Several threads increment this count, so it must be atomic.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                // Offsetting by t makes the threads work on different code pages at the same
                // moment rather than in step.
                const Case& c = cases[(i + t) % cases.size()];
                if (utf16ToCodePage(c.text, c.codePage) != c.bytes) ++wrong;
                if (codePageToUtf16(c.bytes, c.codePage) != c.text) ++wrong;
                // A failed conversion on the same converter leaves nothing behind.
                if (utf16ToCodePage(u"a\u6d4bb", 1252) != "a?b") ++wrong;
                if (codePageToUtf16("a\x81", 936) != u"a\uFFFD") ++wrong;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(Conversions, UnknownCodePagesKeepAscii) {
    // An unsupported code page still passes ASCII through. Anything else becomes '?' going out and
    // U+FFFD coming in.
    EXPECT_FALSE(isCodePageSupported(4242));
    EXPECT_EQ(utf16ToCodePage(u"ok\u00e9", 4242), "ok?");
    EXPECT_EQ(codePageToUtf16("ok\xe9", 4242), u"ok\uFFFD");
}

}  // namespace
