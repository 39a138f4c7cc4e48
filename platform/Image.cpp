#include "platform/Image.h"

#include <stb/stb_image.h>

#include <fstream>
#include <iterator>
#include <limits>

namespace vornik::platform {

namespace {

std::uint32_t le32(const std::uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24); }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// An uncompressed BMP whose pixel rows would run past the end of the data is
// truncated; the decoder would fill the missing rows with black instead of failing.
bool bmpIsTruncated(const std::uint8_t* data, std::size_t length) {
    if (length < 2 || data[0] != 'B' || data[1] != 'M') return false;
    if (length < 14 + 16) return true;
    const std::uint32_t offBits = le32(data + 10);
    const std::uint32_t infoSize = le32(data + 14);
    std::int64_t width, height;
    std::uint32_t bits, compression = 0;
    if (infoSize == 12) {  // OS/2 core header
        if (length < 26) return true;
        width = le16(data + 18);
        height = static_cast<std::int16_t>(le16(data + 20));
        bits = le16(data + 24);
    } else {
        if (length < 14 + 20) return true;
        width = static_cast<std::int32_t>(le32(data + 18));
        height = static_cast<std::int32_t>(le32(data + 22));
        bits = le16(data + 28);
        compression = le32(data + 30);
    }
    // Run-length, JPEG and PNG data: the decoder checks (or refuses) it. Any
    // other value is decoded as plain rows, so their size must be there.
    if (compression == 1 || compression == 2 || compression == 4 || compression == 5) return false;
    if (width <= 0 || height == 0 || bits == 0) return true;
    // Sizes no image of ours has: leave them to the decoder's own limits (and ours after it).
    if (width > (1 << 24) || height > (1 << 24) || height < -(1 << 24) || bits > 64) return false;
    const std::int64_t stride = ((width * bits + 31) / 32) * 4;
    const std::int64_t needed = static_cast<std::int64_t>(offBits) + stride * (height < 0 ? -height : height);
    return needed > static_cast<std::int64_t>(length);
}

// out becomes a w x h image of 32 bits per pixel (blue, green, red, alpha), all bytes zero, for the caller to fill.
void startImage32(BitmapImage& out, int w, int h) {
    out = BitmapImage{};
    out.width = w;
    out.height = h;
    out.bitsPerPixel = 32;
    out.bytesPerRow = w * 4;
    out.pixels.resize(static_cast<std::size_t>(out.bytesPerRow) * static_cast<std::size_t>(h));
}

// An uncompressed 24-bit BMP, the usual logo file, is converted straight
// into the record: its rows hold blue, green, red already. The decoder would
// give the same bytes through an image of its own layout and a second copy.
// False (nothing done) for any other file, which goes to the decoder; the
// conditions are those under which the decoder reads these bytes as they are.
bool fillPlainBmp24(const std::uint8_t* data, std::size_t length, bool bottomUp, BitmapImage& out, std::string* error,
                    bool& refused) {
    refused = false;
    if (length < 54 || data[0] != 'B' || data[1] != 'M') return false;
    const std::uint32_t offBits = le32(data + 10), infoSize = le32(data + 14);
    if (infoSize != 40 && infoSize != 56 && infoSize != 108 && infoSize != 124) return false;
    // The pixels right after the header: the decoder refuses a gap before them.
    if (14 + static_cast<std::uint64_t>(infoSize) > length || offBits != 14 + infoSize) return false;
    const std::int64_t width = static_cast<std::int32_t>(le32(data + 18));
    const std::int64_t height = static_cast<std::int32_t>(le32(data + 22));
    if (le16(data + 26) != 1 || le16(data + 28) != 24 || le32(data + 30) != 0) return false;
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || rows == 0 || width > (1 << 24) || rows > (1 << 24)) return false;
    const std::int64_t stride = ((width * 24 + 31) / 32) * 4;
    if (static_cast<std::int64_t>(offBits) + stride * rows > static_cast<std::int64_t>(length)) return false;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows) > kMaxImagePixels) {
        if (error) *error = "image too large";
        refused = true;
        return false;
    }
    const int w = static_cast<int>(width), h = static_cast<int>(rows);
    startImage32(out, w, h);
    for (int y = 0; y < h; ++y) {  // y counts from the top
        const int stored = height < 0 ? y : h - 1 - y;
        const std::uint8_t* src = data + offBits + static_cast<std::size_t>(stored) * static_cast<std::size_t>(stride);
        const int row = bottomUp ? h - 1 - y : y;
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(row) * out.bytesPerRow;
        for (int x = 0; x < w; ++x) {
            dst[4 * x + 0] = src[3 * x + 0];  // blue
            dst[4 * x + 1] = src[3 * x + 1];  // green
            dst[4 * x + 2] = src[3 * x + 2];  // red
            dst[4 * x + 3] = 0xFF;
        }
    }
    return true;
}

bool fill(const std::uint8_t* data, std::size_t length, bool bottomUp, BitmapImage& out, std::string* error) {
    if (!data || length == 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        if (error) *error = "no image data";
        return false;
    }
    if (bmpIsTruncated(data, length)) {
        if (error) *error = "truncated bitmap";
        return false;
    }
    bool refused = false;
    if (fillPlainBmp24(data, length, bottomUp, out, error, refused)) return true;
    if (refused) return false;
    int w = 0, h = 0, channels = 0;
    const int len = static_cast<int>(length);
    if (!stbi_info_from_memory(data, len, &w, &h, &channels)) {
        if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "not an image";
        return false;
    }
    if (w <= 0 || h <= 0 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > kMaxImagePixels) {
        if (error) *error = "image too large";
        return false;
    }
    int dw = 0, dh = 0, dc = 0;
    stbi_uc* rgba = stbi_load_from_memory(data, len, &dw, &dh, &dc, 4);
    if (!rgba) {
        if (error) *error = stbi_failure_reason() ? stbi_failure_reason() : "cannot decode";
        return false;
    }
    startImage32(out, dw, dh);
    for (int y = 0; y < dh; ++y) {
        const stbi_uc* src = rgba + static_cast<std::size_t>(y) * dw * 4;
        const int row = bottomUp ? dh - 1 - y : y;
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(row) * out.bytesPerRow;
        for (int x = 0; x < dw; ++x) {
            dst[4 * x + 0] = src[4 * x + 2];  // blue
            dst[4 * x + 1] = src[4 * x + 1];  // green
            dst[4 * x + 2] = src[4 * x + 0];  // red
            dst[4 * x + 3] = 0xFF;
        }
    }
    stbi_image_free(rgba);
    return true;
}

}  // namespace

bool loadImageFile(const std::string& path, BitmapImage& out, std::string* error) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        if (error) *error = "cannot open " + path;
        return false;
    }
    // One read of the whole file, sized from its length.
    const std::streamoff size = in.tellg();
    if (size < 0 || !in.seekg(0)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (size > 0 && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return fill(bytes.data(), bytes.size(), false, out, error);
}

bool decodeImageMemory(const std::uint8_t* data, std::size_t length, BitmapImage& out, std::string* error) {
    return fill(data, length, true, out, error);
}

}  // namespace vornik::platform
