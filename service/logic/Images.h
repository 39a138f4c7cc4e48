// Images of printImage: any BMP, PNG or JPEG a client sends becomes a BMP
// file for PrintMemoryBitmap, whose memory images are BMP only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vornik::posd {

// The image as a BMP file (a BMP as it came, after a check that it decodes;
// PNG and JPEG as 24-bit BMP), or nothing with the reason: not an image, or
// larger than kMaxImageWidth x kMaxImageHeight (checked from the header,
// before anything is decoded).
std::optional<std::vector<std::uint8_t>> imageAsBmp(const std::vector<std::uint8_t>& bytes, std::string* why);

}  // namespace vornik::posd
