/*
 * Holds one receipt's dots and its not-drawn notes. put() draws relative to the current row
 * without moving it, and feed() advances that row; both are held to m_maxLength through fits(),
 * which notes an overflow once per receipt. take() hands everything over and resets.
 */
#include "Paper.h"

#include <algorithm>

namespace vornik::vprinter {

Paper::Paper(int width, int maxLength) : m_width(width), m_maxLength(maxLength), m_dots(width, 0) {}

bool Paper::fits(int rows) {
    // rows is counted from m_y, so put() passes the block's bottom relative to the current row.
    if (m_y + rows <= m_maxLength) return true;
    if (!m_overflowNoted)
        note("paper longer than " + std::to_string(m_maxLength) + " dots: the rest of this receipt is not drawn");
    m_overflowNoted = true;
    return false;
}

bool Paper::put(const Bitmap& block, int x, int down) {
    m_touched = true;
    const int bottom = down + block.height();
    if (!fits(bottom)) return false;
    m_dots.growTo(m_y + bottom);
    m_dots.draw(block, x, m_y + down);
    m_extent = std::max(m_extent, m_y + bottom);
    return true;
}

void Paper::feed(int dots) {
    m_touched = true;
    if (dots <= 0) return;
    // Feeds only up to the limit: y 39990 with a feed of 30 moves by 10.
    if (!fits(dots)) dots = m_maxLength - m_y;
    m_y += dots;
    m_extent = std::max(m_extent, m_y);
}

void Paper::note(const std::string& line) {
    m_touched = true;
    // m_lastNote keeps the plain text, so a third repeat still matches and turns the last entry
    // into "line (3 times)".
    if (line == m_lastNote && !m_notes.empty()) {
        m_notes.back() = line + " (" + std::to_string(++m_lastNoteCount) + " times)";
        return;
    }
    m_lastNote = line;
    m_lastNoteCount = 1;
    m_notes.push_back(line);
}

RenderedReceipt Paper::take(const std::string& endedBy) {
    RenderedReceipt r;
    const int rows = std::max(m_extent, 1);
    m_dots.growTo(rows);
    m_dots.cropTo(rows);
    r.image = std::move(m_dots);
    r.notDrawn = std::move(m_notes);
    r.endedBy = endedBy;
    *this = Paper(m_width, m_maxLength);
    return r;
}

}  // namespace vornik::vprinter
