#include "SystemReason.h"

#include <cstring>

namespace vornik::devio {

namespace {
thread_local std::string t_reason;
}  // namespace

void clearSystemReason() { t_reason.clear(); }

void noteErrno(int err) {
    char buffer[256];
    // GNU strerror_r returns the text (which may or may not be in buffer).
    t_reason = ::strerror_r(err, buffer, sizeof buffer);
}

void noteSystemReason(const std::string& text) { t_reason = text; }

const std::string& lastSystemReason() { return t_reason; }

}  // namespace vornik::devio
