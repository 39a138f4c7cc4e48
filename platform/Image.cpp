#include "platform/Image.h"

#include <stb/stb_image.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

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

// Where the rows of an uncompressed 24-bit BMP lie, the usual logo file.
struct PlainBmp24 {
    int width = 0, height = 0;  // height: the number of rows
    bool topDown = false;       // rows stored top first (a negative height in the header)
    std::uint32_t offBits = 0;  // the first stored row
    std::size_t stride = 0;     // bytes per stored row, padded to four
};

// True when the file of length bytes that starts with header (headerLength
// bytes of it) is an uncompressed 24-bit BMP whose rows are all there; the
// conditions are those under which the decoder reads its bytes as they are.
// False for any other file, which goes to the decoder; refused is set (and
// error) when it is one but too large to load.
bool plainBmp24(const std::uint8_t* header, std::size_t headerLength, std::size_t length, PlainBmp24& layout,
                std::string* error, bool& refused) {
    refused = false;
    if (headerLength < 54 || length < 54 || header[0] != 'B' || header[1] != 'M') return false;
    const std::uint32_t offBits = le32(header + 10), infoSize = le32(header + 14);
    if (infoSize != 40 && infoSize != 56 && infoSize != 108 && infoSize != 124) return false;
    // The pixels right after the header: the decoder refuses a gap before them.
    if (14 + static_cast<std::uint64_t>(infoSize) > length || offBits != 14 + infoSize) return false;
    const std::int64_t width = static_cast<std::int32_t>(le32(header + 18));
    const std::int64_t height = static_cast<std::int32_t>(le32(header + 22));
    if (le16(header + 26) != 1 || le16(header + 28) != 24 || le32(header + 30) != 0) return false;
    const std::int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || rows == 0 || width > (1 << 24) || rows > (1 << 24)) return false;
    const std::int64_t stride = ((width * 24 + 31) / 32) * 4;
    if (static_cast<std::int64_t>(offBits) + stride * rows > static_cast<std::int64_t>(length)) return false;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(rows) > kMaxImagePixels) {
        if (error) *error = "image too large";
        refused = true;
        return false;
    }
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(rows);
    layout.topDown = height < 0;
    layout.offBits = offBits;
    layout.stride = static_cast<std::size_t>(stride);
    return true;
}

// One row of w pixels of blue, green, red to blue, green, red, 0xFF.
void widenRowPlain(const std::uint8_t* src, int w, std::uint8_t* dst) {
    for (int x = 0; x < w; ++x) {
        dst[4 * x + 0] = src[3 * x + 0];  // blue
        dst[4 * x + 1] = src[3 * x + 1];  // green
        dst[4 * x + 2] = src[3 * x + 2];  // red
        dst[4 * x + 3] = 0xFF;
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same, eight pixels at a time: two loads of 16 bytes (12 of them pixels)
// into the halves of a register, one byte shuffle, the alpha bytes set.
__attribute__((target("avx2"))) void widenRowAvx2(const std::uint8_t* src, int w, std::uint8_t* dst) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    int x = 0;
    // The second load reads 16 bytes from pixel x + 4: they must all lie within the row's pixels.
    for (; x + 10 <= w; x += 8) {
        const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(src + 3 * x + 12),
                                                  reinterpret_cast<const __m128i*>(src + 3 * x));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 4 * x),
                            _mm256_or_si256(_mm256_shuffle_epi8(bytes, spread), alpha));
    }
    widenRowPlain(src + 3 * x, w - x, dst + 4 * x);
}

using WidenRow = void (*)(const std::uint8_t*, int, std::uint8_t*);
WidenRow widenRow() {
    static const WidenRow chosen = __builtin_cpu_supports("avx2") ? widenRowAvx2 : widenRowPlain;
    return chosen;
}
#else
using WidenRow = void (*)(const std::uint8_t*, int, std::uint8_t*);
WidenRow widenRow() { return widenRowPlain; }
#endif

// The row of out that the k-th stored row of the file goes to.
std::uint8_t* rowFor(const PlainBmp24& layout, std::size_t k, bool bottomUp, BitmapImage& out) {
    const std::size_t h = static_cast<std::size_t>(layout.height);
    const std::size_t fromTop = layout.topDown ? k : h - 1 - k;
    const std::size_t row = bottomUp ? h - 1 - fromTop : fromTop;
    return out.pixels.data() + row * static_cast<std::size_t>(out.bytesPerRow);
}

// An uncompressed 24-bit BMP in memory is converted straight into the record:
// its rows hold blue, green, red already. The decoder would give the same
// bytes through an image of its own layout and a second copy. False (nothing
// done) for any other file, which goes to the decoder.
bool fillPlainBmp24(const std::uint8_t* data, std::size_t length, bool bottomUp, BitmapImage& out, std::string* error,
                    bool& refused) {
    PlainBmp24 layout;
    if (!plainBmp24(data, length, length, layout, error, refused)) return false;
    startImage32(out, layout.width, layout.height);
    const WidenRow widen = widenRow();
    for (std::size_t k = 0; k < static_cast<std::size_t>(layout.height); ++k)
        widen(data + layout.offBits + k * layout.stride, layout.width, rowFor(layout, k, bottomUp, out));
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

// An open file, closed when it goes.
struct OpenFile {
    int fd = -1;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Reads length bytes at offset; false with the reason in error, when the file
// fails or ends before them (it was cut short while being read).
bool readAt(int fd, std::uint8_t* into, std::size_t length, off_t offset, const std::string& path,
            std::string* error) {
    while (length > 0) {
        const ssize_t n = ::pread(fd, into, std::min<std::size_t>(length, 1 << 30), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (error) *error = "cannot read " + path + ": " + (n < 0 ? std::strerror(errno) : "the file ended early");
            return false;
        }
        into += n;
        length -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

// A plain 24-bit BMP file as it is stored: 24 bits per pixel, each row
// padded to four bytes, read straight into the image with its top row first
// (one read for a top-down file, one gathering read per 1024 rows of a
// bottom-up one). The printed grey levels are those of the 32-bit form: the
// same three bytes of each pixel go into the same arithmetic.
bool readPlainBmp24(int fd, const PlainBmp24& layout, const std::string& path, BitmapImage& out, std::string* error) {
    out = BitmapImage{};
    out.width = layout.width;
    out.height = layout.height;
    out.bitsPerPixel = 24;
    out.bytesPerRow = static_cast<int>(layout.stride);
    const std::size_t rows = static_cast<std::size_t>(layout.height);
    out.pixels.resize(layout.stride * rows);
    if (layout.topDown) return readAt(fd, out.pixels.data(), out.pixels.size(), layout.offBits, path, error);
    constexpr std::size_t kBatch = 1024;  // at most IOV_MAX pieces in one read
    std::vector<iovec> pieces(std::min(rows, kBatch));
    for (std::size_t k = 0; k < rows; k += kBatch) {  // k counts stored rows, the bottom one first
        const std::size_t n = std::min(kBatch, rows - k);
        for (std::size_t i = 0; i < n; ++i)
            pieces[i] = {out.pixels.data() + (rows - 1 - (k + i)) * layout.stride, layout.stride};
        const off_t offset = static_cast<off_t>(layout.offBits + k * layout.stride);
        ssize_t got;
        do got = ::preadv(fd, pieces.data(), static_cast<int>(n), offset);
        while (got < 0 && errno == EINTR);
        if (got < 0) {
            if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
            return false;
        }
        // A short read: the rest, row by row.
        std::size_t done = static_cast<std::size_t>(got);
        for (std::size_t i = 0; i < n; ++i) {
            const std::size_t from = std::min(done, layout.stride);
            done -= from;
            if (from < layout.stride &&
                !readAt(fd, static_cast<std::uint8_t*>(pieces[i].iov_base) + from, layout.stride - from,
                        offset + static_cast<off_t>(i * layout.stride + from), path, error))
                return false;
        }
    }
    return true;
}

}  // namespace

bool loadImageFile(const std::string& path, BitmapImage& out, std::string* error) {
    OpenFile file;
    // Non-blocking, so that a FIFO does not wait for a writer: only a regular file is read.
    do file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        if (error) *error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) {
        if (error) *error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        if (error) *error = "cannot read " + path + ": not a regular file";
        return false;
    }
    if (st.st_size <= 0) {
        if (error) *error = "no image data";
        return false;
    }
    if (static_cast<std::uint64_t>(st.st_size) > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) {
        if (error) *error = "image too large";
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    // The header first: a plain 24-bit BMP is read straight into the image.
    std::uint8_t header[14 + 124];
    const std::size_t headerLength = std::min(size, sizeof header);
    if (!readAt(file.fd, header, headerLength, 0, path, error)) return false;
    PlainBmp24 layout;
    bool refused = false;
    if (plainBmp24(header, headerLength, size, layout, error, refused))
        return readPlainBmp24(file.fd, layout, path, out, error);
    if (refused) return false;
    // Any other file: one read of the whole of it, for the decoder.
    std::vector<std::uint8_t> bytes(size);
    std::memcpy(bytes.data(), header, headerLength);
    if (!readAt(file.fd, bytes.data() + headerLength, size - headerLength, static_cast<off_t>(headerLength), path,
                error))
        return false;
    return fill(bytes.data(), bytes.size(), false, out, error);
}

bool decodeImageMemory(const std::uint8_t* data, std::size_t length, BitmapImage& out, std::string* error) {
    return fill(data, length, true, out, error);
}

}  // namespace vornik::platform
