// TCP/IP printer: a non-blocking socket whose every wait is a poll bounded by
// that wait's own bound, closed gracefully (shutdown, drain, close) so that
// the printer gets every byte.
#include <conlink/Conlink.h>

#include "FdIo.h"
#include "IoWaits.h"
#include "SystemReason.h"
#include "NetSocket.h"

#include <cerrno>
#include <string>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace vornik::devio;

namespace {
// m_connected: 0 closed, else open; a failed send or receive marks it broken.
constexpr int kConnected = 1;
constexpr int kBroken = 2;
}  // namespace

ENetDevice::ENetDevice(const char* name) : Device(name), m_connected(0), m_socket(-1) {}

ENetDevice::ENetDevice(const ENetDevice& other)
    : Device(other),
      m_connected(other.m_connected),
      m_socket(other.m_socket == -1 ? -1 : ::fcntl(other.m_socket, F_DUPFD_CLOEXEC, 0)) {
    if (m_socket == -1) m_connected = 0;
}

ENetDevice& ENetDevice::operator=(const ENetDevice& other) {
    if (this == &other) return *this;
    close();
    Device::operator=(other);
    m_socket = other.m_socket == -1 ? -1 : ::fcntl(other.m_socket, F_DUPFD_CLOEXEC, 0);
    m_connected = m_socket == -1 ? 0 : other.m_connected;
    return *this;
}

ENetDevice::~ENetDevice() { close(); }

bool ENetDevice::isOpen() const { return m_connected != 0; }

int ENetDevice::open() {
    if (isOpen()) return CONLINK_OK;
    if (!m_config || !m_config->params) {
        noteSystemReason("no network settings");
        return CONLINK_NET_CONNECT;
    }
    const auto* net = static_cast<const NetParams*>(m_config->params);
    char ip[sizeof net->ip + 1] = {};
    for (std::size_t i = 0; i < sizeof net->ip && net->ip[i]; ++i) ip[i] = net->ip[i];
    int fd = connectTcp(ip, net->port, waitMs(ioWaits().netConnectMs));
    if (fd < 0) return CONLINK_NET_CONNECT;
    m_socket = fd;
    m_connected = kConnected;
    return CONLINK_OK;
}

namespace {

// After shutdown: reads and drops what the printer still sends until it
// closes its side or the drain bound passes. CONLINK_OK when it closed or
// the bound passed, CONLINK_NET_SEND when the connection was reset (what was
// still queued did not arrive).
int drain(int socket) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs(ioWaits().netDrainMs));
    char sink[128];
    for (;;) {
        const int ready = pollUntil(socket, POLLIN, end);
        if (ready == 0) return CONLINK_OK;  // the printer keeps its side open: the bound decides
        if (ready < 0) {
            noteErrno(errno);
            return CONLINK_NET_SEND;
        }
        const ssize_t r = ::recv(socket, sink, sizeof sink, 0);
        if (r > 0) continue;
        if (r == 0) return CONLINK_OK;  // the printer took everything and closed
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        noteErrno(errno);
        return CONLINK_NET_SEND;
    }
}

}  // namespace

int ENetDevice::endJob() {
    if (m_connected != kConnected) return CONLINK_OK;
    m_connected = 0;  // drained here, not again in close()
    if (::shutdown(m_socket, SHUT_WR) != 0) {
        noteErrno(errno);
        return CONLINK_NET_SEND;
    }
    return drain(m_socket);
}

void ENetDevice::close() {
    if (m_connected) {
        // After a failed send or receive there is nothing worth waiting for.
        const bool drainFirst = m_connected == kConnected;
        m_connected = 0;
        if (drainFirst && ::shutdown(m_socket, SHUT_WR) == 0) drain(m_socket);
    }
    if (m_socket != -1) {
        ::close(m_socket);
        m_socket = -1;
    }
}

int ENetDevice::write(const unsigned char* data, std::uint32_t length) {
    if (!data || length == 0) return CONLINK_OK;
    if (int rc = open(); rc != CONLINK_OK) return rc;
    // One deadline for the whole job: a printer that takes a little now and
    // then cannot stretch it by restarting a time-out per send.
    const int boundMs = waitMs(ioWaits().netSendMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    auto tookOnly = [&](std::uint32_t sent) {
        return "the printer took " + std::to_string(sent) + " of " + std::to_string(length) + " bytes in " +
               std::to_string(boundMs) + " ms";
    };
    std::uint32_t sent = 0;
    while (sent < length) {
        const ssize_t s = ::send(m_socket, data + sent, length - sent, MSG_NOSIGNAL);
        if (s > 0) {
            sent += static_cast<std::uint32_t>(s);
            continue;
        }
        if (s < 0 && errno == EINTR) continue;
        if (s < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket's buffer is full: wait for room within what is left
            // of the bound (an error shows at the next send).
            const int ready = pollUntil(m_socket, POLLOUT, deadline);
            if (ready > 0) continue;
            if (ready == 0) noteTimeout(tookOnly(sent));
            else noteErrno(errno);
        } else {
            noteErrno(s < 0 ? errno : EPIPE);
        }
        m_connected = kBroken;
        return CONLINK_NET_SEND;
    }
    return CONLINK_OK;
}

int ENetDevice::read(const unsigned char* cmd, std::uint32_t cmdLength, unsigned char* reply,
                     std::uint32_t* replyLength) {
    if (int rc = open(); rc != CONLINK_OK) return rc;
    if (write(cmd, cmdLength) != CONLINK_OK) return CONLINK_NET_SEND;
    std::uint32_t capacity = (replyLength && reply) ? *replyLength : 0;
    if (capacity == 0) {
        noteSystemReason("no room for a reply");
        return CONLINK_NET_RECEIVE;
    }
    // The answer's bound runs from the end of the question.
    const int receiveMs = waitMs(ioWaits().netReceiveMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(receiveMs);
    for (;;) {
        const int ready = pollUntil(m_socket, POLLIN, deadline);
        if (ready <= 0) {
            m_connected = kBroken;
            if (ready == 0) noteTimeout("no answer within " + std::to_string(receiveMs) + " ms");
            else noteErrno(errno);
            return CONLINK_NET_RECEIVE;
        }
        const ssize_t r = ::recv(m_socket, reply, capacity, 0);
        if (r > 0) {
            *replyLength = static_cast<std::uint32_t>(r);
            return CONLINK_OK;
        }
        if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        m_connected = kBroken;
        if (r == 0) noteSystemReason("the printer closed the connection");
        else noteErrno(errno);
        return CONLINK_NET_RECEIVE;
    }
}
