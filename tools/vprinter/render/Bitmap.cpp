/*
 * Implements the bitmap's drawing and measuring operations: clipped fills, in-place growth and
 * cropping, OR-compositing of another bitmap, rotations, integer scaling and ink counting. Every
 * dot is reached through index(x, y), row-major with m_width bytes a row, so adding or removing
 * rows at the bottom never moves the existing dots. Rectangles passed in are clipped to the bitmap
 * rather than rejected, and the rotations and scaling return new bitmaps, leaving this one
 * unchanged.
 */
#include "Bitmap.h"

#include <algorithm>
#include <cstring>

namespace vornik::vprinter {

// Clipped to the bitmap; a rectangle lying partly outside fills only its inside part. For example,
// fill(-2, 0, 5, 1) on a 10-dot-wide bitmap sets x 0 to 2 of row 0. A zero or negative width or
// height fills nothing.
void Bitmap::fill(int x, int y, int w, int h, bool black) {
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, m_width), y1 = std::min(y + h, m_height);
    for (int yy = y0; yy < y1; ++yy)
        std::fill(m_dots.begin() + static_cast<long>(index(x0, yy)), m_dots.begin() + static_cast<long>(index(x0, yy)) + std::max(0, x1 - x0),
                  black ? 1 : 0);
}

// Only ever grows. For example, width 576, height 100 and capacity for 100 rows: growTo(130)
// reserves max(130, 200, 1024) = 1024 rows, so the following growths up to 1024 rows need no new
// allocation.
void Bitmap::growTo(int h) {
    if (h <= m_height) return;
    const std::size_t width = static_cast<std::size_t>(m_width);
    if (width * static_cast<std::size_t>(h) > m_dots.capacity()) {
        // Room for at least twice the rows, and never less than a page of
        // paper: a receipt built block by block is moved a few times, not
        // once for each block. The rows beyond the height stay unused.
        const std::size_t rows = std::max({static_cast<std::size_t>(h), 2 * static_cast<std::size_t>(m_height), kRowsPerPage});
        m_dots.reserve(width * rows);
    }
    m_height = h;
    // The rows appended by resize are 0, so new paper is white.
    m_dots.resize(width * static_cast<std::size_t>(m_height), 0);
}

// Source rows and columns that fall outside this bitmap are skipped. For example, a 10-wide src
// drawn at x = -3 onto an 8-wide bitmap gives x0 = 3 and x1 = min(10, 11) = 10, so src columns 3
// to 9 land on columns 0 to 6.
void Bitmap::draw(const Bitmap& src, int x, int y) {
    const int y0 = std::max(0, -y), y1 = std::min(src.m_height, m_height - y);
    const int x0 = std::max(0, -x), x1 = std::min(src.m_width, m_width - x);
    if (x0 >= x1) return;
    for (int sy = y0; sy < y1; ++sy) {
        // __restrict promises the compiler that s and d do not overlap, which holds when src is a
        // different bitmap from this one.
        const std::uint8_t* __restrict s = src.m_dots.data() + src.index(x0, sy);
        std::uint8_t* __restrict d = m_dots.data() + index(x + x0, y + sy);
        const int n = x1 - x0;
        int i = 0;
        // Eight dots at a time: an OR of eight-byte words is the OR of each byte.
        for (; i + 8 <= n; i += 8) {
            // memcpy reads and writes the eight bytes with no alignment requirement; dots are 0 or
            // 1, so the OR keeps each byte 0 or 1.
            std::uint64_t a, b;
            std::memcpy(&a, d + i, 8);
            std::memcpy(&b, s + i, 8);
            a |= b;
            std::memcpy(d + i, &a, 8);
        }
        for (; i < n; ++i) d[i] |= s[i];
    }
}

void Bitmap::cropTo(int h) {
    // A negative h, or one not below the current height, leaves the bitmap unchanged; h == 0
    // leaves a bitmap with no rows.
    if (h < 0 || h >= m_height) return;
    m_height = h;
    m_dots.resize(static_cast<std::size_t>(m_width) * m_height);
}

// Reversing the row-major bytes sends the dot at (x, y) to (w-1-x, h-1-y), which is exactly a half
// turn.
Bitmap Bitmap::rotated180() const {
    Bitmap r(m_width, m_height);
    std::reverse_copy(m_dots.begin(), m_dots.end(), r.m_dots.begin());
    return r;
}

// Dot (x, y) goes to (h-1-y, x) in a result h wide and w tall. For example, the top-left dot of a
// 3-wide, 2-tall bitmap lands at (1, 0), the top right of the 2-wide result.
Bitmap Bitmap::rotatedClockwise() const {
    Bitmap r(m_height, m_width);
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* row = &m_dots[index(0, y)];
        for (int x = 0; x < m_width; ++x)
            if (row[x]) r.m_dots[r.index(m_height - 1 - y, x)] = 1;
    }
    return r;
}

// Dot (x, y) goes to (y, w-1-x), so the top-left dot ends at the bottom left.
Bitmap Bitmap::rotatedCounterClockwise() const {
    Bitmap r(m_height, m_width);
    for (int y = 0; y < m_height; ++y) {
        const std::uint8_t* row = &m_dots[index(0, y)];
        for (int x = 0; x < m_width; ++x)
            if (row[x]) r.m_dots[r.index(y, m_width - 1 - x)] = 1;
    }
    return r;
}

Bitmap Bitmap::scaled(int sx, int sy) const {
    // A 1 x 1 scale returns a plain copy. Otherwise dot (1, 1) scaled by 2 x 3 fills x 2 to 3 and
    // y 3 to 5.
    if (sx == 1 && sy == 1) return *this;
    Bitmap r(m_width * sx, m_height * sy);
    for (int y = 0; y < m_height; ++y)
        for (int x = 0; x < m_width; ++x)
            if (m_dots[index(x, y)]) r.fill(x * sx, y * sy, sx, sy);
    return r;
}

long long Bitmap::blackDots(int x, int y, int w, int h) const {
    long long n = 0;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, m_width), y1 = std::min(y + h, m_height);
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) n += m_dots[index(xx, yy)];
    return n;
}

// The box starts inverted (left = width, right = -1), so the first black dot found sets all four
// sides. A bottom of -1, or one past the last row, means the last row. With no ink, the default
// Box (right -1 < left 0) is returned, and its empty() is true.
Bitmap::Box Bitmap::inkBox(int top, int bottom) const {
    Box b{m_width, m_height, -1, -1};
    if (bottom < 0 || bottom >= m_height) bottom = m_height - 1;
    for (int y = std::max(top, 0); y <= bottom; ++y)
        for (int x = 0; x < m_width; ++x)
            if (m_dots[index(x, y)]) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    if (b.right < 0) return Box{};
    return b;
}

}  // namespace vornik::vprinter
