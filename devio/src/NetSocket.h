// TCP client sockets with bounded connects.
#pragma once

#include <chrono>
#include <cstdint>

namespace vornik::devio {

// A non-blocking TCP socket connected to ip:port within timeoutMs, or -1.
// The address must be dotted-decimal IPv4. SIGPIPE is never raised by sends
// on it (callers pass MSG_NOSIGNAL). Every wait on it is a poll with the
// bound of that wait, so the socket needs no time-out options.
int connectTcp(const char* ip, std::uint16_t port, int timeoutMs);

// Waits until fd has one of events (poll) or the deadline passes: the
// returned events (POLLERR, POLLHUP included), 0 when the deadline passed,
// -1 on an error of poll itself (errno). Interruptions wait again for what
// is left.
int pollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline);

}  // namespace vornik::devio
