/*
 * Opens a non-blocking IPv4 TCP connection and bounds its completion with a poll; each failure
 * path records a reason through the SystemReason functions and closes the socket before returning
 * -1.
 */
#include "NetSocket.h"
#include "SystemReason.h"
#include "FdIo.h"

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
    // Only a dotted-decimal address is accepted; a host name is rejected here, not resolved.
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
    // A refusal that is not EINPROGRESS is recorded here; a connect that returned 0 skips the wait
    // and the socket is returned at once.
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

}  // namespace vornik::devio
