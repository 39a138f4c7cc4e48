// The paper of the receipt being printed: dots, the row the next line goes
// on, and the list of what was received but not drawn. A cut takes it away
// as a RenderedReceipt and starts a new one.
#pragma once

#include "Bitmap.h"
#include "EscPosRenderer.h"

#include <string>
#include <vector>

namespace vornik::vprinter {

class Paper {
public:
    Paper(int width, int maxLength);

    int width() const { return m_width; }
    int position() const { return m_y; }

    // Draws a block with its top at the current row plus down, without moving
    // the paper. False (noted once) when it would pass the length limit.
    bool put(const Bitmap& block, int x, int down = 0);
    // Moves the paper on; never past the length limit.
    void feed(int dots);

    // Something was received for this receipt, drawn or not.
    void touch() { m_touched = true; }
    bool touched() const { return m_touched; }
    // Adds a line to the not-drawn list; a line equal to the one before is counted instead.
    void note(const std::string& line);

    // The receipt so far (at least one row), and a fresh paper.
    RenderedReceipt take(const std::string& endedBy);

private:
    bool fits(int rows);

    int m_width, m_maxLength;
    Bitmap m_dots;
    int m_y = 0, m_extent = 0;
    bool m_touched = false, m_overflowNoted = false;
    std::vector<std::string> m_notes;
    std::string m_lastNote;
    int m_lastNoteCount = 0;
};

}  // namespace vornik::vprinter
