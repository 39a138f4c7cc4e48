/*
 * Holds the last failure's reason text, time-out flag and delivered-byte range in thread-local
 * storage, so calls on different threads never overwrite each other's record.
 */
#include "SystemReason.h"

#include <cerrno>
#include <cstring>

namespace vornik::devio {

namespace {
thread_local std::string t_reason;
thread_local bool t_timeout = false;
thread_local DeliveredBytes t_delivered;
}  // namespace

void clearSystemReason() {
    t_reason.clear();
    t_timeout = false;
    t_delivered = {};
}

// An exact count: atLeast and atMost are equal.
void noteBytesDelivered(std::size_t bytes) { t_delivered = {bytes, bytes}; }

void noteBytesDelivered(DeliveredBytes range) { t_delivered = range; }

DeliveredBytes lastBytesDelivered() { return t_delivered; }

void noteErrno(int err) {
    char buffer[256];
    // GNU strerror_r returns the text (which may or may not be in buffer).
    t_reason = ::strerror_r(err, buffer, sizeof buffer);
    // EAGAIN is treated like ETIMEDOUT, so reasonIsTimeout reports true for both.
    t_timeout = err == ETIMEDOUT || err == EAGAIN;
}

void noteSystemReason(const std::string& text) {
    t_reason = text;
    t_timeout = false;
}

void noteTimeout(const std::string& text) {
    t_reason = "timed out: " + text;
    t_timeout = true;
}

bool reasonIsTimeout() { return t_timeout; }

const std::string& lastSystemReason() { return t_reason; }

}  // namespace vornik::devio
