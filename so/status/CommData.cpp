/*
 * Keeps one process-wide copy of the last status reply behind a mutex: setLastStatus replaces it
 * and lastStatus returns it by value, so a reader on another thread never sees a string being
 * written.
 */
#include "status/CommData.h"

#include "infra/DriverLog.h"

namespace vornik::so {


CCommArbiter::CCommArbiter() {
    g_fileLog.Log(4, "CCommArbiter", ">>> CCommArbiter");
    g_fileLog.Log(4, "CCommArbiter", "Exit CCommArbiter");
}

CCommArbiter::~CCommArbiter() {
    g_fileLog.Log(4, "CCommArbiter", ">>> ~CCommArbiter");
    g_fileLog.Log(4, "CCommArbiter", "<<< ~CCommArbiter");
}

void CCommArbiter::setLastStatus(const std::string& status) {
    std::lock_guard<std::mutex> g(m_lock);
    m_lastStatus = status;
}

std::string CCommArbiter::lastStatus() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_lastStatus;
}

// A function-local static: built on the first call, with initialisation thread-safe under C++11,
// and destroyed at process exit.
CCommArbiter& commArbiter() {
    static CCommArbiter arbiter;
    return arbiter;
}

}  // namespace vornik::so
