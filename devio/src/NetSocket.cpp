#include "NetSocket.h"
#include "SystemReason.h"


#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <string>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornik::devio {

int connectTcp(const char* ip, std::uint16_t port, int timeoutMs) {
    if (!ip) {
        noteSystemReason("no IP address");
        return -1;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (::inet_pton(AF_INET, ip, &addr.sin_addr) != 1) {
        noteSystemReason(std::string("not an IPv4 address: ") + ip);
        return -1;
    }

    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, IPPROTO_TCP);
    if (fd < 0) {
        noteErrno(errno);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno != EINPROGRESS) noteErrno(errno);
    if (rc != 0 && errno == EINPROGRESS) {
        const int ready =
            pollUntil(fd, POLLOUT, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs));
        // Writable with no error or hang-up reported: connected. Otherwise
        // the socket's pending error says why it failed.
        int soError = 0;
        socklen_t len = sizeof soError;
        if (ready > 0 && (ready & (POLLERR | POLLHUP | POLLNVAL)) == 0) {
            rc = 0;
        } else if (ready > 0 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0) {
            rc = 0;
        } else {
            if (ready == 0) noteTimeout("no connection within " + std::to_string(timeoutMs) + " ms");
            else if (soError != 0) noteErrno(soError);
            else noteErrno(errno);
            rc = -1;
        }
    }
    if (rc != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

int pollUntil(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        // Whole milliseconds, rounded up: a wait never ends just before its deadline only to wait again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ms = left.count() < 0 ? 0 : left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
        pollfd p{fd, events, 0};
        const int rc = ::poll(&p, 1, ms);
        if (rc > 0) return p.revents;
        if (rc == 0) {
            if (std::chrono::steady_clock::now() >= deadline) return 0;
            continue;  // woke a little early
        }
        if (errno != EINTR) return -1;
    }
}

}  // namespace vornik::devio
