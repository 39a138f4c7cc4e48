/*
 * Turns an image a client sent into a BMP file: stb reads only the header to check the format and
 * the size, the platform decoder then decodes the whole image, and a BMP that decodes is returned
 * as it came while any other format is written out as an uncompressed 24-bit BMP built from the
 * decoded pixels. why must not be null; each refusal sets it.
 */
#include "Images.h"

#include "JobFormat.h"

#include <platform/Image.h>

#include <stb/stb_image.h>

#include <climits>

namespace vornik::posd {

namespace {
// BMP header fields are little-endian, so the low byte is written first.
void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
}  // namespace

std::optional<std::vector<std::uint8_t>> imageAsBmp(const std::vector<std::uint8_t>& bytes, std::string* why) {
    // stb takes the length as an int.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        *why = "too large";
        return std::nullopt;
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels)) {
        *why = "not a BMP, PNG or JPEG image";
        return std::nullopt;
    }
    if (w <= 0 || h <= 0 || w > kMaxImageWidth || h > kMaxImageHeight) {
        *why = "larger than " + std::to_string(kMaxImageWidth) + " x " + std::to_string(kMaxImageHeight) + " pixels";
        return std::nullopt;
    }
    platform::BitmapImage image;
    std::string error;
    if (!platform::decodeImageMemory(bytes.data(), bytes.size(), image, &error)) {
        *why = "cannot be decoded: " + error;
        return std::nullopt;
    }
    // A BMP is passed on unchanged only after the full decode above has succeeded.
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return bytes;

    // 24-bit BMP: rows bottom first, as decodeImageMemory gives them, padded to four bytes.
    const std::uint32_t stride = (static_cast<std::uint32_t>(image.width) * 3 + 3) & ~3u;
    const std::uint32_t dataSize = stride * static_cast<std::uint32_t>(image.height);
    std::vector<std::uint8_t> bmp;
    bmp.reserve(54 + dataSize);
    bmp.push_back('B');
    bmp.push_back('M');
    // File header: total size, a reserved zero, and the pixel data offset 54, which is the 14-byte
    // file header plus the 40-byte info header.
    put32(bmp, 54 + dataSize);
    put32(bmp, 0);
    put32(bmp, 54);
    // Info header: positive height for rows stored bottom first, one plane, 24 bits, no
    // compression, 2835 pixels per metre each way, and no palette.
    put32(bmp, 40);
    put32(bmp, static_cast<std::uint32_t>(image.width));
    put32(bmp, static_cast<std::uint32_t>(image.height));
    put16(bmp, 1);
    put16(bmp, 24);
    put32(bmp, 0);
    put32(bmp, dataSize);
    put32(bmp, 2835);
    put32(bmp, 2835);
    put32(bmp, 0);
    put32(bmp, 0);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.pixels.data() + static_cast<std::size_t>(y) * image.bytesPerRow;
        for (int x = 0; x < image.width; ++x) {
            // Takes the first three of each four-byte decoded pixel in the order the decoder
            // stores them; the fourth byte is dropped.
            bmp.push_back(row[x * 4]);
            bmp.push_back(row[x * 4 + 1]);
            bmp.push_back(row[x * 4 + 2]);
        }
        for (std::uint32_t pad = static_cast<std::uint32_t>(image.width) * 3; pad < stride; ++pad) bmp.push_back(0);
    }
    return bmp;
}

}  // namespace vornik::posd
