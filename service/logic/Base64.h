// Strict base64 (RFC 4648, standard alphabet) for images in job bodies.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vornik::posd {

// The decoded bytes, or nothing when the text is not base64: a character
// outside the alphabet, a length that is not a multiple of four, padding
// anywhere but at the end, or bits left over in the last group. Whitespace
// (line breaks of MIME-wrapped text) is skipped.
std::optional<std::vector<std::uint8_t>> decodeBase64(std::string_view text);

}  // namespace vornik::posd
