// Plain-socket counterparts of what the driver does on the wire to a network
// printer (port 9100): the floors the print benchmarks measure the driver
// against, in the same run.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vornik::bench {

inline int plainConnect(const std::string& ip) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(9100);
    ::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr);
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

inline bool plainSend(int fd, const std::vector<std::uint8_t>& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Shutdown, read until the printer closes its side, close: the driver's graceful close.
inline void plainClose(int fd) {
    ::shutdown(fd, SHUT_WR);
    char sink[128];
    pollfd p{fd, POLLIN, 0};
    while (::poll(&p, 1, 1000) == 1 && ::recv(fd, sink, sizeof sink, 0) > 0) {
    }
    ::close(fd);
}

// One status question (DLE EOT 2, four bytes back) on a connection of its own.
inline bool plainQuestion(const std::string& ip) {
    const int fd = plainConnect(ip);
    if (fd < 0) return false;
    bool ok = plainSend(fd, {0x10, 0x04, 0x02});
    std::uint8_t reply[8];
    std::size_t got = 0;
    pollfd p{fd, POLLIN, 0};
    while (ok && got < 4 && ::poll(&p, 1, 1000) == 1) {
        const ssize_t n = ::recv(fd, reply + got, sizeof reply - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    plainClose(fd);
    return ok && got == 4;
}

// One connect-send-close of the bytes.
inline bool plainJob(const std::string& ip, const std::vector<std::uint8_t>& bytes) {
    const int fd = plainConnect(ip);
    if (fd < 0) return false;
    const bool ok = plainSend(fd, bytes);
    plainClose(fd);
    return ok;
}

}  // namespace vornik::bench
