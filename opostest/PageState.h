// What a page's widgets show, kept by its logic class: which controls are
// enabled, which check boxes are ticked, and whether the page's 500 ms timer
// runs. The view copies it onto the widgets after each operation; controls
// are named by their ids.
#pragma once

#include <initializer_list>
#include <map>

namespace vornik::opostest {

class PageState {
public:
    bool enabled(int id) const {
        const auto it = m_enabled.find(id);
        return it != m_enabled.end() && it->second;
    }
    void enable(std::initializer_list<int> ids, bool on = true) {
        for (int id : ids) m_enabled[id] = on;
    }
    void disable(std::initializer_list<int> ids) { enable(ids, false); }
    template <typename Range>
    void enableAll(const Range& ids, bool on) {
        for (int id : ids) m_enabled[id] = on;
    }

    bool checked(int id) const {
        const auto it = m_checked.find(id);
        return it != m_checked.end() && it->second;
    }
    void check(int id, bool on) { m_checked[id] = on; }

    bool timerRunning = false;

private:
    std::map<int, bool> m_enabled;
    std::map<int, bool> m_checked;
};

}  // namespace vornik::opostest
