/*
 * Maps POSIX locale names to Windows ANSI code pages and language ids, and converts text between
 * UTF-16 and those code pages with iconv. Conversions take iconv descriptors from a per-thread
 * cache, reset before each use, and join chunks of output across buffer refills. The plain
 * conversions put '?' or U+FFFD in place of what cannot be converted. The lossless pair instead
 * carries each byte that does not decode as one unit in 0xDC00..0xDCFF and writes it back as the
 * same byte, so such bytes survive a round trip. A code page with no iconv converter keeps ASCII
 * and replaces everything else.
 */
#include "platform/CodePages.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vornik::platform {

namespace {

// One table row; the prefix is matched against the start of a locale name, not the whole name.
struct LocaleRow {
    const char* prefix;  // language, or language_TERRITORY
    unsigned codePage;
    std::uint16_t langId;
};

// Territory rows before the language rows they refine.
const LocaleRow kLocales[] = {
    {"zh_CN", 936, 0x0804}, {"zh_SG", 936, 0x1004}, {"zh_TW", 950, 0x0404}, {"zh_HK", 950, 0x0C04},
    {"zh_MO", 950, 0x1404}, {"zh", 936, 0x0804},    {"ja", 932, 0x0411},    {"ko", 949, 0x0412},
    {"ru", 1251, 0x0419},   {"uk", 1251, 0x0422},   {"be", 1251, 0x0423},   {"bg", 1251, 0x0402},
    {"sr", 1251, 0x0C1A},   {"mk", 1251, 0x042F},   {"kk", 1251, 0x043F},   {"pl", 1250, 0x0415},
    {"cs", 1250, 0x0405},   {"sk", 1250, 0x041B},   {"hu", 1250, 0x040E},   {"sl", 1250, 0x0424},
    {"hr", 1250, 0x041A},   {"ro", 1250, 0x0418},   {"sq", 1250, 0x041C},   {"el", 1253, 0x0408},
    {"tr", 1254, 0x041F},   {"he", 1255, 0x040D},   {"ar", 1256, 0x0401},   {"fa", 1256, 0x0429},
    {"ur", 1256, 0x0420},   {"lt", 1257, 0x0427},   {"lv", 1257, 0x0426},   {"et", 1257, 0x0425},
    {"vi", 1258, 0x042A},   {"th", 874, 0x041E},    {"en_GB", 1252, 0x0809}, {"en_AU", 1252, 0x0C09},
    {"en_CA", 1252, 0x1009}, {"en", 1252, 0x0409},  {"de_AT", 1252, 0x0C07}, {"de_CH", 1252, 0x0807},
    {"de", 1252, 0x0407},   {"fr_CA", 1252, 0x0C0C}, {"fr_BE", 1252, 0x080C}, {"fr_CH", 1252, 0x100C},
    {"fr", 1252, 0x040C},   {"es_MX", 1252, 0x080A}, {"es", 1252, 0x0C0A},  {"it", 1252, 0x0410},
    {"pt_BR", 1252, 0x0416}, {"pt", 1252, 0x0816},  {"nl_BE", 1252, 0x0813}, {"nl", 1252, 0x0413},
    {"sv", 1252, 0x041D},   {"da", 1252, 0x0406},   {"nb", 1252, 0x0414},   {"nn", 1252, 0x0814},
    {"no", 1252, 0x0414},   {"fi", 1252, 0x040B},   {"is", 1252, 0x040F},   {"id", 1252, 0x0421},
    {"ms", 1252, 0x043E},   {"ca", 1252, 0x0403},   {"eu", 1252, 0x042D},   {"gl", 1252, 0x0456},
};

// Cuts the codeset and modifier off, then returns the first row whose prefix is the whole name or
// is followed by '_'. For "zh_TW.UTF-8" the name becomes "zh_TW" and the "zh_TW" row (950) is
// found before the plain "zh" row. For "en_US" no en_ territory row matches, so "en" gives 1252.
// Table order therefore decides which row wins.
const LocaleRow* findLocale(std::string_view locale) {
    // Drop ".codeset" and "@modifier".
    auto cut = locale.find_first_of(".@");
    if (cut != std::string_view::npos) locale = locale.substr(0, cut);
    for (const auto& row : kLocales) {
        std::string_view p = row.prefix;
        if (locale.substr(0, p.size()) != p) continue;
        // The '_' check lets "de" match "de_DE" but not a longer language code that merely begins
        // with "de".
        if (locale.size() == p.size() || locale[p.size()] == '_') return &row;
    }
    return nullptr;
}

// Checks LC_ALL, then LC_CTYPE, then LANG, skipping unset or empty ones; "C" matches no table row,
// so the callers fall back to their defaults.
std::string processLocale() {
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = std::getenv(var); v && *v) return v;
    return "C";
}

// The iconv name of a Windows code page.
std::string iconvName(unsigned cp) {
    switch (cp) {
    case 65001: return "UTF-8";
    case 936: return "CP936";
    case 950: return "CP950";
    case 932: return "CP932";
    case 949: return "CP949";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 54936: return "GB18030";
    default: break;
    }
    // The ISO range maps by offset: 28591 gives "ISO-8859-1" and 28605 gives "ISO-8859-15".
    if (cp >= 28591 && cp <= 28605) return "ISO-8859-" + std::to_string(cp - 28590);
    // Any other number is passed to iconv as "CP" plus the number, for example 1251 gives
    // "CP1251"; whether iconv knows it shows up only when the descriptor is opened.
    return "CP" + std::to_string(cp);
}

// Runs iconv over the whole input; on an invalid or unconvertible unit calls
// onBad(input, left, out) to write a replacement and skip `skip` input bytes.
template <typename OnBad>
std::string convert(iconv_t cd, const char* in, std::size_t inLen, OnBad onBad) {
    std::string out;
    std::vector<char> buf(4096);
    char* src = const_cast<char*>(in);
    std::size_t left = inLen;
    while (left > 0) {
        char* dst = buf.data();
        std::size_t room = buf.size();
        // iconv advances src and left over what it consumed and dst and room over what it wrote,
        // so the output is appended below even when the call reports an error.
        std::size_t r = ::iconv(cd, &src, &left, &dst, &room);
        out.append(buf.data(), buf.size() - room);
        if (r == static_cast<std::size_t>(-1)) {
            // E2BIG only means the 4096-byte buffer filled up; its contents are already appended,
            // so the loop goes on with an empty buffer.
            if (errno == E2BIG) continue;
            // EILSEQ or EINVAL (truncated at the end): replace and skip.
            std::size_t skip = onBad(out);
            // The skip is clamped so that a truncated unit at the end of the input cannot move src
            // past its end. The descriptor is reset afterwards, so that a stateful encoding starts
            // the next unit from the initial state.
            skip = skip > left ? left : skip;
            src += skip;
            left -= skip;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // Flush any shift state.
    char* dst = buf.data();
    std::size_t room = buf.size();
    ::iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf.data(), buf.size() - room);
    return out;
}

// Owns one iconv descriptor for a scope and closes it once; ok() is false when iconv_open failed.
// Copying is deleted so the descriptor cannot be closed twice.
class Iconv {
public:
    Iconv(const std::string& to, const std::string& from) : m_cd(::iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (ok()) ::iconv_close(m_cd);
    }
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

private:
    iconv_t m_cd;
};

// An iconv descriptor costs far more to open than a line costs to convert,
// and one must not be used by two threads at once: each thread keeps the
// ones it opened (failures too, as -1), reset to the initial state before
// each use, and closes them when it ends.
class IconvCache {
public:
    ~IconvCache() {
        for (auto& [names, cd] : m_open)
            if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
    }
    // The key is the (to, from) pair. A failed open is stored as -1 too, so a missing converter is
    // not retried on every call. A working descriptor is reset to its initial state before it is
    // returned.
    iconv_t get(const std::string& to, const std::string& from) {
        auto key = std::make_pair(to, from);
        auto it = m_open.find(key);
        if (it == m_open.end()) it = m_open.emplace(std::move(key), ::iconv_open(to.c_str(), from.c_str())).first;
        if (it->second != reinterpret_cast<iconv_t>(-1)) ::iconv(it->second, nullptr, nullptr, nullptr, nullptr);
        return it->second;
    }

private:
    std::map<std::pair<std::string, std::string>, iconv_t> m_open;
};

iconv_t cachedIconv(const std::string& to, const std::string& from) {
    thread_local IconvCache cache;
    return cache.get(to, from);
}

// The value iconv_open returns on failure, and so the value cachedIconv returns for an unknown
// conversion.
const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

}  // namespace

unsigned ansiCodePageForLocale(std::string_view locale) {
    const LocaleRow* row = findLocale(locale);
    // An unknown or "C" locale falls back to 1252.
    return row ? row->codePage : 1252;
}

std::uint16_t langIdForLocale(std::string_view locale) {
    const LocaleRow* row = findLocale(locale);
    return row ? row->langId : 0x0409;
}

unsigned systemAnsiCodePage() {
    // VORNIK_ACP takes effect only when the whole value is a decimal number from 1 to 65535 that
    // iconv can convert. "1251" is used, while "1251x", "0" or an unsupported page fall through to
    // the locale.
    if (const char* v = std::getenv("VORNIK_ACP"); v && *v) {
        char* end = nullptr;
        unsigned long cp = std::strtoul(v, &end, 10);
        if (end && *end == '\0' && cp > 0 && cp < 65536 && isCodePageSupported(static_cast<unsigned>(cp)))
            return static_cast<unsigned>(cp);
    }
    // The table is searched again only when the locale changes.
    thread_local std::string lastLocale;
    // Zero marks "not yet looked up"; the table and the fallback never give 0, so it cannot be
    // mistaken for a result.
    thread_local unsigned lastCodePage = 0;
    std::string locale = processLocale();
    if (lastCodePage == 0 || locale != lastLocale) {
        lastCodePage = ansiCodePageForLocale(locale);
        lastLocale = std::move(locale);
    }
    return lastCodePage;
}

std::uint16_t systemDefaultLangId() { return langIdForLocale(processLocale()); }

// Only the conversion from the code page to UTF-16LE is tried; the reverse direction is opened
// separately when it is used.
bool isCodePageSupported(unsigned codePage) { return cachedIconv("UTF-16LE", iconvName(codePage)) != kNoIconv; }

std::string utf16ToCodePage(std::u16string_view text, unsigned codePage, bool* usedDefault) {
    // Cleared first, so the flag reports only this call: it is true when any unit was replaced.
    if (usedDefault) *usedDefault = false;
    const iconv_t cd = cachedIconv(iconvName(codePage), "UTF-16LE");
    if (cd == kNoIconv) {
        // Unknown code page: keep ASCII, replace the rest.
        std::string out;
        for (char16_t c : text) {
            out += c < 0x80 ? static_cast<char>(c) : '?';
            if (c >= 0x80 && usedDefault) *usedDefault = true;
        }
        return out;
    }
    // The descriptor expects UTF-16LE bytes, so each unit is split low byte first: U+00E9 becomes
    // E9 00.
    std::string le;
    le.reserve(text.size() * 2);
    for (char16_t c : text) {
        le += static_cast<char>(c & 0xFF);
        le += static_cast<char>(c >> 8);
    }
    return convert(cd, le.data(), le.size(), [&](std::string& out) -> std::size_t {
        out += '?';
        if (usedDefault) *usedDefault = true;
        return 2;  // one UTF-16 unit (a lone or unmappable surrogate half counts alone)
    });
}

// Without a converter, each byte at or above 0x80 becomes U+FFFD. With one, each undecodable byte
// is replaced by U+FFFD, written as the little-endian bytes FD FF, and decoding resumes at the
// next byte.
std::u16string codePageToUtf16(std::string_view bytes, unsigned codePage) {
    const iconv_t cd = cachedIconv("UTF-16LE", iconvName(codePage));
    std::string le;
    if (cd == kNoIconv) {
        for (unsigned char b : bytes) {
            char16_t c = b < 0x80 ? b : 0xFFFD;
            le += static_cast<char>(c & 0xFF);
            le += static_cast<char>(c >> 8);
        }
    } else {
        le = convert(cd, bytes.data(), bytes.size(), [](std::string& out) -> std::size_t {
            out += '\xFD';
            out += '\xFF';
            return 1;
        });
    }
    // Bytes are put back together in pairs, low byte first; an odd trailing byte is dropped by the
    // division.
    std::u16string out(le.size() / 2, u'\0');
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(le[2 * i]) |
                                       (static_cast<unsigned char>(le[2 * i + 1]) << 8));
    return out;
}

namespace {

inline bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
// 0xDC00..0xDCFF is the range the lossless conversions use for escaped raw bytes; it overlaps the
// low surrogates, which is why the high surrogate check is needed to tell them apart.
inline bool isEscapedByte(char16_t c) { return c >= 0xDC00 && c <= 0xDCFF; }

// Decodes exactly bytes[0..len) to one character (one unit or a surrogate
// pair) that encodes back to the same bytes; false otherwise.
bool decodeOne(iconv_t toWide, iconv_t toBytes, const char* bytes, std::size_t len, std::u16string& out) {
    char wide[16];
    char* src = const_cast<char*>(bytes);
    std::size_t left = len;
    char* dst = wide;
    std::size_t room = sizeof wide;
    ::iconv(toWide, nullptr, nullptr, nullptr, nullptr);
    // All len bytes must be consumed in one call; an incomplete sequence fails here, so the caller
    // tries a longer length.
    if (::iconv(toWide, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return false;
    const std::size_t units = (sizeof wide - room) / 2;
    // Zero units means nothing was produced, and more than two means more than one character.
    if (units == 0 || units > 2) return false;
    char back[16];
    src = wide;
    left = sizeof wide - room;
    dst = back;
    room = sizeof back;
    ::iconv(toBytes, nullptr, nullptr, nullptr, nullptr);
    if (::iconv(toBytes, &src, &left, &dst, &room) == static_cast<std::size_t>(-1) || left != 0) return false;
    // The bytes must come back identical, which rejects decodings that would be encoded back to
    // different bytes.
    if (sizeof back - room != len || std::memcmp(back, bytes, len) != 0) return false;
    for (std::size_t i = 0; i < units; ++i)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(wide[2 * i]) |
                                            (static_cast<unsigned char>(wide[2 * i + 1]) << 8)));
    return true;
}

}  // namespace

// Every Windows ANSI code page and UTF-8 keep ASCII as it is.
static bool isAscii(std::string_view bytes) {
    for (unsigned char b : bytes)
        if (b >= 0x80) return false;
    return true;
}

std::u16string codePageToUtf16Lossless(std::string_view bytes, unsigned codePage) {
    // Pure ASCII is widened byte by byte without iconv.
    if (isAscii(bytes)) return std::u16string(bytes.begin(), bytes.end());
    // Most text converts and comes back unchanged: take the fast path then.
    std::u16string fast = codePageToUtf16(bytes, codePage);
    bool clean = true;
    for (char16_t c : fast)
        if (c == 0xFFFD || isEscapedByte(c)) clean = false;
    // The fast result is used only if it has no U+FFFD, no unit in the escape range (which would
    // be read back as a raw byte) and encodes back to exactly the input.
    if (clean && utf16ToCodePage(fast, codePage) == bytes) return fast;

    // Separate descriptors, outside the cache, because decodeOne resets and uses two of them
    // itself on every attempt.
    Iconv toWide("UTF-16LE", iconvName(codePage)), toBytes(iconvName(codePage), "UTF-16LE");
    std::u16string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        bool done = false;
        if (toWide.ok() && toBytes.ok()) {
            // Tries 1 to 4 bytes, shortest first, and takes the first length that decodes to one
            // character and encodes back to the same bytes. A two-byte character whose lead byte
            // alone fails is taken at len 2.
            for (std::size_t len = 1; len <= 4 && i + len <= bytes.size(); ++len) {
                if (decodeOne(toWide.get(), toBytes.get(), bytes.data() + i, len, out)) {
                    i += len;
                    done = true;
                    break;
                }
            }
        }
        if (!done) {
            // A byte no length can decode becomes 0xDC00 plus the byte: 0x9F becomes U+DC9F.
            out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[i])));
            ++i;
        }
    }
    return out;
}

// Splits the text at escaped units. Each run between them goes through the normal conversion, and
// each escaped unit becomes its raw byte again. The loop runs to i == size so the final run is
// written too.
std::string utf16ToCodePageLossless(std::u16string_view text, unsigned codePage) {
    bool ascii = true;
    for (char16_t c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(text.begin(), text.end());
    std::string out;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        // A unit in the escape range that follows a high surrogate is the second half of a real
        // pair, not an escape: U+D83D U+DC00 stays one character.
        const bool escaped = i < text.size() && isEscapedByte(text[i]) && !(i > 0 && isHighSurrogate(text[i - 1]));
        if (i < text.size() && !escaped) continue;
        if (i > runStart) out += utf16ToCodePage(text.substr(runStart, i - runStart), codePage);
        // U+DC9F becomes the byte 0x9F.
        if (escaped) out += static_cast<char>(text[i] - 0xDC00);
        runStart = i + 1;
    }
    return out;
}

// UTF-8 uses the same code page path, so units that cannot be converted become '?' and bad bytes
// become U+FFFD.
std::string utf16ToUtf8(std::u16string_view text) { return utf16ToCodePage(text, CP_UTF8_CODEPAGE); }
std::u16string utf8ToUtf16(std::string_view text) { return codePageToUtf16(text, CP_UTF8_CODEPAGE); }

}  // namespace vornik::platform
