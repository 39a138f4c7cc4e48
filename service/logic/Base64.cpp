/*
 * Decodes base64 one character at a time: each character's six bits are shifted into a group, and
 * every fourth character turns the 24-bit group into three bytes. Padding and a short final group
 * are checked after the loop, and a partial group's bits become one or two trailing bytes.
 */
#include "Base64.h"

namespace vornik::posd {

namespace {
// Maps a character of the standard alphabet to its 6-bit value, and anything else, including '-'
// and '_', to -1.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text) {
    std::string_view::size_type end = text.size();
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int inGroup = 0;
    int padding = 0;
    for (std::string_view::size_type i = 0; i < end; ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') continue;
        if (c == '=') {
            // Padding only completes the last group: one or two '=' and nothing after.
            if (inGroup < 2) return std::nullopt;
            ++padding;
            if (padding > 2 || inGroup + padding > 4) return std::nullopt;
            continue;
        }
        if (padding > 0) return std::nullopt;
        const int v = sextet(c);
        if (v < 0) return std::nullopt;
        group = (group << 6) | static_cast<std::uint32_t>(v);
        if (++inGroup == 4) {
            out.push_back(static_cast<std::uint8_t>(group >> 16));
            out.push_back(static_cast<std::uint8_t>(group >> 8));
            out.push_back(static_cast<std::uint8_t>(group));
            group = 0;
            inGroup = 0;
        }
    }
    if (padding > 0) {
        // A padded tail must fill its group: two characters take two '=' and three take one, so
        // "QQ=" fails here.
        if (inGroup + padding != 4) return std::nullopt;
    } else if (inGroup != 0) {
        return std::nullopt;
    }
    // Unpadded text must end on a full group, so a partial group remains only after padding. For
    // "QQ==", two sextets of 16 make group 0x410; its low four bits are zero, and 0x410 >> 4 gives
    // the byte 0x41.
    if (inGroup == 2) {
        if (group & 0xF) return std::nullopt;  // bits beyond the last byte
        out.push_back(static_cast<std::uint8_t>(group >> 4));
    } else if (inGroup == 3) {
        if (group & 0x3) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(group >> 10));
        out.push_back(static_cast<std::uint8_t>(group >> 2));
    }
    return out;
}

}  // namespace vornik::posd
