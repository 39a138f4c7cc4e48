#include "EscPosFraming.h"

#include <algorithm>
#include <vector>

namespace vornik::devio {

namespace {

constexpr std::uint8_t DLE = 0x10, ESC = 0x1B, FS = 0x1C, GS = 0x1D;

// One command as far as it has come. Its first bytes (the header) fix how
// long it is; the rest is data. Bytes that have not come count as zeros.
class Command {
public:
    explicit Command(std::uint8_t first) { m_bytes.push_back(first); }
    void add(std::uint8_t b) { m_bytes.push_back(b); }
    std::size_t size() const { return m_bytes.size(); }
    // Whether the header is complete, so that needed() is final.
    bool lengthKnown() const {
        if (size() < 2) return false;
        if (isTextBarcode()) return size() > 3 && m_bytes.back() == 0;
        return size() >= headerLength();
    }
    // The command's whole length.
    std::size_t needed() const {
        switch (m_bytes[0]) {
        case DLE: return at(1) == 0x04 ? 3 : at(1) == 0x14 ? 5 : 2;  // DLE EOT n, DLE DC4 n m t
        case ESC: return esc();
        case FS: return at(1) == '&' || at(1) == '.' ? 2 : 3;
        default: return gs();
        }
    }

private:
    std::uint8_t at(std::size_t i) const { return i < m_bytes.size() ? m_bytes[i] : 0; }
    std::size_t word(std::size_t i) const { return at(i) | static_cast<std::size_t>(at(i + 1)) << 8; }
    // GS k m d1..dk NUL with m 0-6: the data ends at a NUL, not at a count.
    bool isTextBarcode() const { return at(0) == GS && at(1) == 'k' && size() >= 3 && at(2) <= 6; }

    std::size_t headerLength() const {
        if (at(0) == ESC && at(1) == 'Z') return 7;
        if (at(0) == ESC && at(1) == '*') return 5;
        if (at(0) == GS && at(1) == 'v') return 8;
        if (at(0) == GS && at(1) == '(') return 5;
        if (at(0) == GS && (at(1) == 'k' || at(1) == 'V')) return 3 + (at(1) == 'k');
        return 2;
    }
    std::size_t esc() const {
        switch (at(1)) {
        case '@': case 'i': case 'm': case 'S': case 'L': case 0: return 2;
        case '$': return 4;
        case 'p': return 5;
        case 'W': return 10;
        case 'Z': return 7 + word(5);  // ESC Z m n k nL nH d1..dn
        case '*':                       // ESC * m nL nH d1..dk, k = n (8-dot) or 3n (24-dot)
            return 5 + (at(2) >= 32 ? 3 : 1) * word(3);
        default: return 3;  // ESC c n: the one-parameter settings
        }
    }
    std::size_t gs() const {
        switch (at(1)) {
        case 'L': case 'W': case '$': return 4;
        case 'v': return 8 + word(4) * word(6);  // GS v 0 m xL xH yL yH d1..dk, k = x * y
        case '(': return 5 + word(3);            // GS ( fn pL pH p1..pn
        case 'k':
            if (isTextBarcode()) return lengthKnown() ? size() : size() + 1;  // the closing NUL
            return 4 + at(3);                                                  // GS k m n d1..dn
        case 'V': return at(2) >= 65 ? 4 : 3;                                  // GS V m [n]
        default: return 3;  // GS c n: the one-parameter settings
        }
    }

    std::vector<std::uint8_t> m_bytes;
};

bool startsCommand(std::uint8_t b) { return b == DLE || b == ESC || b == FS || b == GS; }

// What one command of the job occupies: it starts at start, its length is
// known once the bytes up to headerEnd are in, and it ends before end (which
// may lie beyond the job when the job itself stops inside the command).
struct Span {
    std::size_t start, headerEnd, end;
};

Span spanAt(const std::uint8_t* job, std::size_t length, std::size_t start) {
    Command cmd(job[start]);
    std::size_t i = start + 1;
    while (!cmd.lengthKnown() && i < length) cmd.add(job[i++]);
    if (!cmd.lengthKnown()) return {start, start + cmd.needed(), start + cmd.needed()};
    return {start, i, start + cmd.needed()};
}

// Owed for a cut after p bytes of the job, p inside the header of the command
// at start (missing header bytes count as zeros).
std::size_t owedInHeader(const std::uint8_t* job, std::size_t start, std::size_t p) {
    Command cmd(job[start]);
    for (std::size_t i = start + 1; i < p; ++i) cmd.add(job[i]);
    return cmd.needed() - cmd.size();
}

}  // namespace

std::size_t bytesOwedAfterCut(const std::uint8_t* job, std::size_t length, std::size_t delivered) {
    return bytesOwedAfterCut(job, length, delivered, delivered);
}

std::size_t bytesOwedAfterCut(const std::uint8_t* job, std::size_t length, std::size_t atLeast, std::size_t atMost) {
    if (!job) return 0;
    atMost = std::min(atMost, length);
    atLeast = std::min(atLeast, atMost);
    std::size_t worst = 0;
    std::size_t i = 0;
    while (i < atMost) {
        if (!startsCommand(job[i])) {
            ++i;
            continue;
        }
        const Span c = spanAt(job, length, i);
        // The cuts that fall inside this command, after its first byte.
        const std::size_t from = std::max(atLeast, c.start + 1), to = std::min(atMost, c.end - 1);
        if (from <= to && c.end > c.start + 1) {
            // Inside the header (a few bytes, or a text bar code's data up to its NUL)...
            const std::size_t headerCuts = std::min(to + 1, std::min(c.headerEnd, from + 16));
            for (std::size_t p = from; p < headerCuts; ++p) worst = std::max(worst, owedInHeader(job, c.start, p));
            if (c.headerEnd > from + 16 && from < c.headerEnd) worst = std::max<std::size_t>(worst, 1);
            // ...or in the data, where the earliest cut owes the most.
            const std::size_t p = std::max(from, c.headerEnd);
            if (p <= to) worst = std::max(worst, c.end - p);
        }
        i = std::max(c.end, c.start + 1);
    }
    return worst;
}

}  // namespace vornik::devio
