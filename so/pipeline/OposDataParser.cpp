/*
 * Turns print text that carries escape sequences (ESC '|', a body, a capital letter) into printer
 * commands, and checks such text beforehand. The printing path narrows the UTF-16 text to ANSI
 * bytes, appends plain runs to the Cmd, and hands each body to HandleEscapeSequence, which emits
 * commands and updates the style fields. The checking path scans the same way but only asks
 * ValidateEscapeSequence for a code. ResetStyles reads those style fields at the start of each
 * print call, so only styles switched on earlier are reset there.
 */
#include "pipeline/OposDataParser.h"

#include "pipeline/Cmd.h"
#include "pipeline/StoredImages.h"
#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "infra/Text.h"
#include "platform/CodePages.h"

#include <vornik/OposConstants.h>

#include <climits>
#include <cmath>
#include <vector>

namespace vornik::so {

namespace {

const char kPrinterTag[] = "ZoriraRIdirOzereza";
const char kFeedTag[] = "RUZIdovAzuviru";
// Thrown while printing, or rejected while checking, when a feed count comes out negative.
const char kNegativeFeed[] = "FreeCmd\xA3\xBAInvalid Data";
const char kFeedTooLong[] = "Feed longer than a paper roll";
// The longest feed: a whole 100 m roll at 8 dots per mm. Anything longer is
// a mistake (ESC|2147483647lF would make megabytes of feed commands).
constexpr long long kMaxFeedDots = 100LL * 1000 * 8;
// With 800000 dots this allows 33333 lines.
constexpr long long kMaxFeedLines = kMaxFeedDots / 24;  // lines of the smallest height
// Returned by validation when a sequence is known but its number is out of range.
constexpr int kIllegal = opos::OPOS_E_ILLEGAL;
// Returned by validation for malformed or unhandled sequences.
constexpr int kUnsupported = opos::OPOS_E_FAILURE;

// Terminates a sequence body, so a body runs up to and including the first capital letter.
inline bool isCapital(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

void log(int level, const char* tag, const std::string& text) {
    if (level <= g_fileLog.verbosity()) g_fileLog.Log(level, tag, text);
}

// The parts of one sequence body.
struct Body {
    std::string_view all;  // the body, terminator included
    char T = 0;            // terminator
    char Q = 0;            // the character before T (0 when none)
    std::string_view P;    // without T
    std::string_view PQ;   // without T and Q
    // The body must not be empty, since back() is read. Example: "3lF" gives T 'F', Q 'l', P "3l",
    // PQ "3".
    explicit Body(std::string_view b) : all(b) {
        T = b.back();
        Q = b.size() >= 2 ? b[b.size() - 2] : 0;
        P = b.substr(0, b.size() - 1);
        PQ = b.size() >= 2 ? b.substr(0, b.size() - 2) : std::string_view();
    }
    // The character before Q (0 when none).
    char beforeQ() const { return all.size() >= 3 ? all[all.size() - 3] : 0; }
};

// Appends a count of size-limited commands: count / 254 times unit(254), then unit(count mod 254).
template <typename Unit>
void repeatFeed(long long count, Unit unit) {
    // Example: 600 gives 254, 254, then 92; 508 gives two units of 254 and no empty one.
    for (long long i = 0; i < count / 254; ++i) unit(254);
    if (count % 254 > 0) unit(static_cast<int>(count % 254));
}

}  // namespace

// Reads an optional sign and leading digits after whitespace and ignores the rest, so " -12x"
// gives -12 and "" or "lF" gives 0. Digits stop accumulating once past INT_MAX + 1, so
// "-2147483648" is exactly INT_MIN and longer runs clamp to INT_MAX or INT_MIN.
int LeadingNumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\v' || s[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long value = 0;
    for (; i < s.size() && isDigit(s[i]); ++i) {
        value = value * 10 + (s[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT_MAX) value = INT_MAX;
    if (value < INT_MIN) value = INT_MIN;
    return static_cast<int>(value);
}

std::u16string WidenAnsiBytes(std::string_view bytes) {
    std::u16string wide = platform::codePageToUtf16Lossless(bytes, platform::systemAnsiCodePage());
    // The result has exactly one character per input byte: a shorter decoding is padded with zero
    // characters.
    wide.resize(bytes.size(), u'\0');  // decoded characters are never more than the bytes
    return wide;
}

std::string NarrowToAnsiBytes(std::u16string_view text) {
    std::string bytes = platform::utf16ToCodePageLossless(text, platform::systemAnsiCodePage());
    // The result has exactly one byte per UTF-16 unit, padded with zero bytes or cut to that
    // length.
    bytes.resize(text.size(), '\0');
    return bytes;
}

// Converts a feed amount in the current map mode to dots at 8 dots per mm, truncating toward zero.
// Mode 2 (1440 per inch): 1440 gives 203.2, so 203. Mode 3 (1/1000 inch): 1000 gives 203. Other
// modes use 1/100 mm: 100 gives 8.
int OposDataParser::FeedDotsFor(int k) const {
    double dots;
    switch (m_mapMode) {
    case 1:
        log(5, kFeedTag, " Feed PTR_MM_DOTS");
        return k;
    case 2:
        log(5, kFeedTag, " Feed PTR_MM_TWIPS");
        dots = 8.0 * k * 25.4 / 1440;
        break;
    case 3:
        log(5, kFeedTag, " Feed inch");
        dots = 8.0 * k * 25.4 * 0.001;
        break;
    default:
        log(5, kFeedTag, " Feed millimeter");
        dots = k * 0.01 * 8;
        break;
    }
    dots = std::trunc(dots);
    return dots > INT_MAX ? INT_MAX : dots < INT_MIN ? INT_MIN : static_cast<int>(dots);
}

// Sends a reset only for each style whose field shows it on, then clears that field. Left
// alignment leaves alignmentSet at 0, so it is never reset here.
void OposDataParser::ResetStyles(Cmd& out) {
    if (bold) {
        out.SetDoubleStrike(0);
        bold = 0;
    }
    if (underline) {
        out.SetUnderline(0);
        underline = 0;
        underlineDots = 0;
    }
    if (size || widthScale || heightScale) {
        out.SetCharacterSize(0);
        size = widthScale = heightScale = 0;
        widthMul = heightMul = 1;
    }
    if (alignmentSet) {
        out.SetJustification(0);
        alignmentSet = 0;
    }
}

// Returns the count of plain bytes appended, not counting sequences. Example: "ab" ESC "|cA" "xy"
// appends "ab", centres, appends "xy" and returns 4.
int OposDataParser::OposCmdAndDataParing(std::u16string_view text, Cmd& out) {
    const std::string data = NarrowToAnsiBytes(text);
    const std::size_t n = data.size();
    log(4, kPrinterTag, ">>>OposCmdAndDataParing");
    log(5, kPrinterTag, " PrintNormal data Len " + NumToString(static_cast<int>(n)));
    log(5, kPrinterTag, " PrintNormal data Len " + NumToString(static_cast<int>(text.size())));
    ResetStyles(out);

    int total = 0;
    std::size_t runStart = 0, i = 0;
    auto flushRun = [&](std::size_t end) {
        if (end > runStart) {
            out.Append(data.data() + runStart, static_cast<int>(end - runStart));
            total += static_cast<int>(end - runStart);
        }
    };
    while (i < n) {
        if (static_cast<unsigned char>(data[i]) != 0x1B) {
            ++i;
            continue;
        }
        log(6, kPrinterTag, " OposCmdAndDataParing");
        // Plain bytes before the escape go out first, so text and commands keep their order.
        flushRun(i);
        // An ESC not followed by '|' ends the call with 0, after the text before it has already
        // been appended.
        if (i + 1 >= n || data[i + 1] != '|') return 0;
        const std::size_t bodyStart = i + 2;
        std::size_t end = bodyStart;
        while (end < n && !isCapital(static_cast<unsigned char>(data[end]))) ++end;
        if (end >= n) {  // unterminated: the rest is dropped
            runStart = i = n;
            break;
        }
        // The length includes the terminating capital letter. Bodies longer than kMaxBodyLength
        // are dropped without any command.
        const std::size_t length = end - bodyStart + 1;
        if (length <= static_cast<std::size_t>(kMaxBodyLength))
            HandleEscapeSequence(data.data() + bodyStart, static_cast<int>(length), out);
        runStart = i = end + 1;
    }
    if (runStart < n) log(6, kPrinterTag, " PrintNormal dataIndex2");
    flushRun(n);
    log(4, kPrinterTag, "<<<OposCmdAndDataParing");
    return total;
}

// Chooses the action by the terminator T and, for most letters, by the character Q before it; the
// number, if any, is read from the front of the body. It always returns 0; bad feeds throw.
int OposDataParser::HandleEscapeSequence(const char* body, int length, Cmd& out) {
    if (!body || length < 1) throw OposError(msg::kInvalidInstruction);
    const Body b(std::string_view(body, static_cast<std::size_t>(length)));
    switch (b.T) {
    case 'A':
        // Only the first character of the body matters: "cA" centres, "rA" aligns right.
        if (b.all[0] == 'c') {
            out.SetJustification(1);
            alignment = 1;
            alignmentSet = 1;
        } else if (b.all[0] == 'l') {
            out.SetJustification(0);
            alignment = 0;
            alignmentSet = 0;
        } else if (b.all[0] == 'r') {
            out.SetJustification(2);
            alignment = 2;
            alignmentSet = 1;
        }
        break;
    case 'B': {
        const int k = LeadingNumber(b.P);
        std::vector<std::uint8_t> bytes;
        // Stored bitmaps are numbered from 1 here but indexed from 0.
        if (k >= 1 && k <= kStoredBitmapCount && CopyBitmapEntry(g_storedBitmaps, k - 1, bytes))
            out.Append(bytes.data(), static_cast<int>(bytes.size()));
        break;
    }
    case 'C':
        if (b.all.size() < 2) break;
        switch (b.Q) {
        // Judging by widthMul and heightMul, the high nibble of the size byte sets width and the
        // low nibble sets height.
        case '1': out.SetCharacterSize(0x00); size = 0; widthMul = heightMul = 1; break;
        case '2': out.SetCharacterSize(0x10); size = 1; widthMul = 2; heightMul = 1; break;
        case '3': out.SetCharacterSize(0x01); size = 1; widthMul = 1; heightMul = 2; break;
        case '4': out.SetCharacterSize(0x11); size = 1; widthMul = heightMul = 2; break;
        case 'b':
            // Bodies beginning "t" or "!t" change nothing.
            if (startsWith(b.all, "!t") || startsWith(b.all, "t")) break;
            if (startsWith(b.all, "!")) {
                out.SetDoubleStrike(0);
                bold = 0;
            } else {
                out.SetDoubleStrike(1);
                bold = 1;
            }
            break;
        case 'h': {
            const long long k = LeadingNumber(b.PQ);
            // Example: "3hC" gives (2 * 16) % 256 = 32, so width 3; a factor of 0 or 1 gives 0,
            // and 17 wraps to 0.
            const int n = static_cast<int>(((k - 1 > 0 ? k - 1 : 0) * 16) % 256);
            out.SetCharacterSize(n);
            widthScale = 1;
            widthMul = (n >> 4) + 1;
            heightMul = 1;
            break;
        }
        case 'i': italic = 0; break;
        case 'u':
            if (startsWith(b.all, "!")) {
                out.SetUnderline(0);
                underline = 0;
                underlineDots = 0;
            } else {
                int k = LeadingNumber(b.PQ);
                out.SetUnderline(k == 0 ? 1 : k);
                underline = 1;
                underlineDots = (k == 0 ? 1 : k) & 0xFF;
                // Example: "49uC" stores 1.
                if (underlineDots > 2) underlineDots = underlineDots == '1' ? 1 : underlineDots == '2' ? 2 : 0;
            }
            break;
        case 'v':
            if (b.all.size() >= 3 && b.beforeQ() != 'r') {
                const long long k = LeadingNumber(b.PQ);
                // Example: "3vC" gives 2, so heightMul is 3; factors of 0 or 1 give 0. The check
                // before this skips bodies whose third-to-last character is 'r'.
                const int n = static_cast<int>((k - 1 > 0 ? k - 1 : 0) % 16);
                out.SetCharacterSize(n);
                heightScale = 1;
                widthMul = 1;
                heightMul = (n & 0x07) + 1;
            }
            break;
        default: break;
        }
        break;
    case 'F':
        if (b.all.size() < 2) break;
        if (b.Q == 'l') {
            int k = LeadingNumber(b.PQ);
            // A missing number ("lF") means one line.
            if (k == 0) k = 1;
            log(5, kFeedTag, " Feed" + NumToString(k));
            if (k < 0) throw OposError(kNegativeFeed);
            // The line limit keeps huge counts from producing megabytes of feed commands.
            if (k > kMaxFeedLines) throw OposError(kFeedTooLong);
            repeatFeed(k, [&](int v) { out.FeedLines(v); });
        } else if (b.Q == 'u') {
            const int d = FeedDotsFor(LeadingNumber(b.PQ));
            if (d < 0) throw OposError(kNegativeFeed);
            if (d > kMaxFeedDots) throw OposError(kFeedTooLong);
            // Dots are fed in pieces of at most 254.
            repeatFeed(d, [&](int v) { out.FeedDots(v); });
        }
        break;
    case 'L':
        // These only set shared atomic flags; no command is emitted here.
        if (b.Q == 't') g_topLogoRequested.store(1);
        else if (b.Q == 'b') g_bottomLogoRequested.store(1);
        break;
    case 'N':
        // Normal: the character size as always, then everything else print
        // data can switch on (bold either way, underline, reverse, the font,
        // alignment), so that what follows prints plain and on the left.
        out.FeedDots(0);
        out.SetCharacterSize(0);
        out.SetDoubleStrike(0);
        out.SetEmphasized(0);
        out.SetUnderline(0);
        out.SetReverse(0);
        out.SelectFont(0);
        out.SetJustification(0);
        bold = underline = italic = size = widthScale = heightScale = alignmentSet = 0;
        alignment = 0;
        widthMul = heightMul = 1;
        underlineDots = font = 0;
        break;
    case 'P':
        if (b.all.size() < 2) break;
        if (isDigit(b.Q)) {
            // "100P" gives a full cut and any other number a partial cut. "fP" or "sP" feeds the
            // given number of lines, then cuts fully.
            if (LeadingNumber(b.P) == 100) out.FullCut();
            else out.PartialCut();
        } else if (b.Q == 'f' || b.Q == 's') {
            out.FeedNewLines(LeadingNumber(b.PQ));
            out.FullCut();
        }
        break;
    case 'T':
        out.SelectFont(LeadingNumber(b.PQ));
        // Only the low byte of the font number is kept.
        font = LeadingNumber(b.PQ) & 0xFF;
        break;
    default: break;
    }
    return 0;
}

// Returns 0 when every terminated sequence passes, else the first nonzero code. Unlike printing,
// an ESC without '|' and an overlong body are both reported as unsupported.
int OposDataParser::ValidateOposData(std::u16string_view text) {
    const std::string data = NarrowToAnsiBytes(text);
    const std::size_t n = data.size();
    log(5, kFeedTag, " PrintNormal data Len" + NumToString(static_cast<int>(n)));
    for (std::size_t i = 0; i < n;) {
        if (static_cast<unsigned char>(data[i]) != 0x1B) {
            ++i;
            continue;
        }
        if (i + 1 >= n || data[i + 1] != '|') return kUnsupported;
        const std::size_t bodyStart = i + 2;
        std::size_t end = bodyStart;
        while (end < n && !isCapital(static_cast<unsigned char>(data[end]))) ++end;
        if (end >= n) return 0;  // unterminated: the rest is not validated
        const std::size_t length = end - bodyStart + 1;
        if (length > static_cast<std::size_t>(kMaxBodyLength)) return kUnsupported;
        if (int rc = ValidateEscapeSequence(data.data() + bodyStart, static_cast<int>(length)); rc != 0) return rc;
        i = end + 1;
    }
    return 0;
}

// Applies the same parse as HandleEscapeSequence but only judges the numbers, so printing should
// accept anything this returns 0 for.
int OposDataParser::ValidateEscapeSequence(const char* body, int length) {
    if (!body || length < 1) throw OposError(msg::kInvalidInstruction);
    const Body b(std::string_view(body, static_cast<std::size_t>(length)));
    const std::size_t len = b.all.size();
    // Passes factors up to 8; 0 and 1 count as 1.
    auto sizeFactorOk = [](long long k) { return (k - 1 > 0 ? k - 1 : 0) <= 7; };
    switch (b.T) {
    case 'A': return 0;
    case 'B': {
        const int k = LeadingNumber(b.P);
        std::vector<std::uint8_t> bytes;
        return (k >= 1 && k <= kStoredBitmapCount && CopyBitmapEntry(g_storedBitmaps, k - 1, bytes)) ? 0 : kIllegal;
    }
    case 'C':
        if (len < 2) return 0;
        switch (b.Q) {
        // Only the bare two-character body ("2C") passes; "x2C" is unsupported.
        case '1': case '2': case '3': case '4': return len == 2 ? 0 : kUnsupported;
        case 'b': return (startsWith(b.all, "!t") || startsWith(b.all, "t")) ? kUnsupported : 0;
        case 'f': case 'i': case 'p': case 'r': case 's': return kUnsupported;
        case 'h': return sizeFactorOk(LeadingNumber(b.PQ)) ? 0 : kIllegal;
        case 'u': {
            if (startsWith(b.all, "!")) return 0;
            int k = LeadingNumber(b.PQ);
            if (k == 0) k = 1;
            // After mapping 0 to 1, only values up to 2 pass: "2uC" is accepted and "3uC" is
            // illegal.
            return k <= 2 ? 0 : kIllegal;
        }
        case 'v':
            if (len < 3) return 0;
            if (b.beforeQ() == 'r') return kUnsupported;
            return sizeFactorOk(LeadingNumber(b.PQ)) ? 0 : kIllegal;
        default: return 0;
        }
    case 'F':
        if (len < 2) return 0;
        if (b.Q == 'l') {
            int k = LeadingNumber(b.PQ);
            if (k == 0) k = 1;
            log(5, kFeedTag, " Feed" + NumToString(k));
            // Accepted only between 0 and kMaxFeedLines.
            return k >= 0 && k <= kMaxFeedLines ? 0 : kIllegal;
        }
        if (b.Q == 'r') return kUnsupported;
        if (b.Q == 'u') {
            const int d = FeedDotsFor(LeadingNumber(b.PQ));
            return d >= 0 && d <= kMaxFeedDots ? 0 : kIllegal;
        }
        return 0;
    case 'N': return 0;
    case 'P':
        // A lone "P" with no number is rejected here, while printing ignores it.
        if (len < 2) return kUnsupported;
        // Cut percentages above 100 are illegal; "fP" and "sP" allow at most 255 lines.
        if (isDigit(b.Q)) return LeadingNumber(b.P) <= 100 ? 0 : kIllegal;
        if (b.Q == 'f' || b.Q == 's') return LeadingNumber(b.PQ) <= 255 ? 0 : kIllegal;
        return 0;
    case 'T': return LeadingNumber(b.PQ) <= 1 ? 0 : kIllegal;
    default: return kUnsupported;  // D, E, G to M, O, Q to S, U to Z
    }
}

}  // namespace vornik::so
