// A one-bit picture of paper: one byte per dot (0 white, 1 black), rows top
// to bottom. Receipts grow downwards as they print, so rows can be added.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vornik::vprinter {

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height) : m_width(width), m_height(height), m_dots(static_cast<std::size_t>(width) * height) {}

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool empty() const { return m_width == 0 || m_height == 0; }

    // Out-of-range reads are white; out-of-range writes are dropped.
    bool at(int x, int y) const {
        return x >= 0 && y >= 0 && x < m_width && y < m_height && m_dots[index(x, y)] != 0;
    }
    void set(int x, int y, bool black = true) {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height) m_dots[index(x, y)] = black ? 1 : 0;
    }
    void invert(int x, int y) {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height) m_dots[index(x, y)] ^= 1;
    }
    void fill(int x, int y, int w, int h, bool black = true);
    // Adds white rows at the bottom until the height is at least h. Room is
    // made for many rows at a time (see kRowsPerPage), so growing a row at a
    // time costs about what one allocation of the final size would.
    void growTo(int h);
    static constexpr std::size_t kRowsPerPage = 1024;
    // Drops the rows from h on.
    void cropTo(int h);
    // ORs src into this bitmap with src's top left at (x, y).
    void draw(const Bitmap& src, int x, int y);

    Bitmap rotated180() const;
    Bitmap rotatedClockwise() const;
    Bitmap rotatedCounterClockwise() const;
    // Each dot becomes an sx x sy block.
    Bitmap scaled(int sx, int sy) const;

    // Black dots inside a rectangle (clipped to the bitmap).
    long long blackDots(int x, int y, int w, int h) const;
    long long blackDots() const { return blackDots(0, 0, m_width, m_height); }
    struct Box {
        int left = 0, top = 0, right = -1, bottom = -1;  // inclusive; right < left when there is no ink
        bool empty() const { return right < left; }
        int width() const { return right - left + 1; }
        int height() const { return bottom - top + 1; }
    };
    // The smallest box holding every black dot of the given rows.
    Box inkBox(int top = 0, int bottom = -1) const;

    const std::vector<std::uint8_t>& dots() const { return m_dots; }

private:
    std::size_t index(int x, int y) const { return static_cast<std::size_t>(y) * m_width + x; }
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_dots;
};

}  // namespace vornik::vprinter
