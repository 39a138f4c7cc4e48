// TCP client sockets with bounded connects.
#pragma once

#include <cstdint>

namespace vornik::devio {

// A non-blocking TCP socket connected to ip:port within timeoutMs, or -1.
// The address must be dotted-decimal IPv4. SIGPIPE is never raised by sends
// on it (callers pass MSG_NOSIGNAL). Every wait on it is a poll with the
// bound of that wait (pollUntil, FdIo.h), so the socket needs no time-out
// options.
int connectTcp(const char* ip, std::uint16_t port, int timeoutMs);

}  // namespace vornik::devio
