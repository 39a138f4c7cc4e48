/*
 * Keeps one process-wide set of wait bounds and a per-thread deadline; QuestionDeadline sets a
 * sooner deadline and its destructor restores the one before, and waitMs clips each wait to
 * whatever deadline is in force.
 */
#include "IoWaits.h"

#include <algorithm>

namespace vornik::devio {

namespace {
thread_local std::optional<std::chrono::steady_clock::time_point> t_deadline;
}  // namespace

IoWaits& ioWaits() {
    static IoWaits waits;
    return waits;
}

QuestionDeadline::QuestionDeadline(int ms) : m_previous(t_deadline) {
    if (ms <= 0) return;
    const auto mine = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (!t_deadline || mine < *t_deadline) t_deadline = mine;
}

QuestionDeadline::~QuestionDeadline() { t_deadline = m_previous; }

int waitMs(int ms) {
    if (!t_deadline) return ms;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(*t_deadline - std::chrono::steady_clock::now()).count();
    // Example: ms 3000 with 400 ms left gives 400; a deadline already past gives 1; with no
    // deadline ms is returned as it stands, even 0 or less.
    return static_cast<int>(std::max<long long>(1, std::min<long long>(ms, left)));
}

}  // namespace vornik::devio
