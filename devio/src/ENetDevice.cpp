// TCP/IP printer: a blocking socket with receive and send time-outs, closed
// gracefully (shutdown, drain, close) so that the printer gets every byte.
#include <conlink/Conlink.h>

#include "IoWaits.h"
#include "SystemReason.h"
#include "NetSocket.h"

#include <cerrno>
#include <string>
#include <chrono>
#include <fcntl.h>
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
      m_socket(other.m_socket == -1 ? -1 : ::fcntl(other.m_socket, F_DUPFD_CLOEXEC, 0)),
      m_receiveTimeoutMs(other.m_receiveTimeoutMs),  // a duplicate shares the socket and its options
      m_sendTimeoutMs(other.m_sendTimeoutMs) {
    if (m_socket == -1) m_connected = 0;
}

ENetDevice& ENetDevice::operator=(const ENetDevice& other) {
    if (this == &other) return *this;
    close();
    Device::operator=(other);
    m_socket = other.m_socket == -1 ? -1 : ::fcntl(other.m_socket, F_DUPFD_CLOEXEC, 0);
    m_connected = m_socket == -1 ? 0 : other.m_connected;
    m_receiveTimeoutMs = other.m_receiveTimeoutMs;
    m_sendTimeoutMs = other.m_sendTimeoutMs;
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
    const IoWaits& w = ioWaits();
    int fd = connectTcp(ip, net->port, waitMs(w.netConnectMs));
    if (fd < 0) return CONLINK_NET_CONNECT;
    m_socket = fd;
    m_receiveTimeoutMs = m_sendTimeoutMs = -1;
    if (!setTimeouts(waitMs(w.netReceiveMs), waitMs(w.netSendMs))) {
        noteErrno(errno);
        ::close(fd);
        m_socket = -1;
        return CONLINK_NET_CONNECT;
    }
    m_connected = kConnected;
    return CONLINK_OK;
}

bool ENetDevice::setTimeouts(int receiveMs, int sendMs) {
    if (receiveMs == m_receiveTimeoutMs && sendMs == m_sendTimeoutMs) return true;
    m_receiveTimeoutMs = m_sendTimeoutMs = -1;  // unknown until both are set
    if (!setSocketTimeouts(m_socket, receiveMs, sendMs)) return false;
    m_receiveTimeoutMs = receiveMs;
    m_sendTimeoutMs = sendMs;
    return true;
}

int ENetDevice::endJob() {
    if (m_connected != kConnected) return CONLINK_OK;
    m_connected = 0;  // drained here, not again in close()
    if (::shutdown(m_socket, SHUT_WR) != 0) {
        noteErrno(errno);
        return CONLINK_NET_SEND;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs(ioWaits().netDrainMs));
    char sink[128];
    while (std::chrono::steady_clock::now() < end) {
        ssize_t r = ::recv(m_socket, sink, sizeof sink, 0);
        if (r > 0) continue;
        if (r == 0) return CONLINK_OK;  // the printer took everything and closed
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) continue;  // the receive time-out; the bound decides
        noteErrno(errno);  // reset: what was still queued did not arrive
        return CONLINK_NET_SEND;
    }
    return CONLINK_OK;
}

void ENetDevice::close() {
    if (m_connected) {
        // After a failed send or receive there is nothing worth waiting for.
        const bool drain = m_connected == kConnected;
        m_connected = 0;
        if (drain && ::shutdown(m_socket, SHUT_WR) == 0) {
            // Drop what the printer still sends until it closes its side, within a bound.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs(ioWaits().netDrainMs));
            char sink[128];
            while (std::chrono::steady_clock::now() < end) {
                ssize_t r = ::recv(m_socket, sink, sizeof sink, 0);
                if (r > 0) continue;
                if (r < 0 && errno == EINTR) continue;
                break;
            }
        }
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
    // then cannot stretch it by restarting the send time-out. The first send
    // is bounded by the whole bound, which the socket usually has already
    // (set when it was opened); each further one by what is left of it. The
    // socket's options are only set when their values change.
    const int boundMs = waitMs(ioWaits().netSendMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    std::uint32_t sent = 0;
    bool first = true;
    while (sent < length) {
        const auto left = first ? std::chrono::milliseconds(boundMs)
                                : std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        first = false;
        if (left.count() <= 0 || !setTimeouts(waitMs(ioWaits().netReceiveMs), static_cast<int>(left.count()))) {
            noteTimeout("the printer took " + std::to_string(sent) + " of " + std::to_string(length) + " bytes in " +
                        std::to_string(boundMs) + " ms");
            m_connected = kBroken;
            return CONLINK_NET_SEND;
        }
        ssize_t s = ::send(m_socket, data + sent, length - sent, MSG_NOSIGNAL);
        if (s < 0 && errno == EINTR) continue;
        if (s <= 0) {  // error, or the send time-out passed
            if (s < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                noteTimeout("the printer took " + std::to_string(sent) + " of " + std::to_string(length) +
                            " bytes in " + std::to_string(boundMs) + " ms");
            else
                noteErrno(s < 0 ? errno : EPIPE);
            m_connected = kBroken;
            return CONLINK_NET_SEND;
        }
        sent += static_cast<std::uint32_t>(s);
    }
    return CONLINK_OK;
}

int ENetDevice::read(const unsigned char* cmd, std::uint32_t cmdLength, unsigned char* reply,
                     std::uint32_t* replyLength) {
    if (int rc = open(); rc != CONLINK_OK) return rc;
    const int receiveMs = waitMs(ioWaits().netReceiveMs);  // what write() sets as the receive bound
    if (write(cmd, cmdLength) != CONLINK_OK) return CONLINK_NET_SEND;
    std::uint32_t capacity = (replyLength && reply) ? *replyLength : 0;
    if (capacity == 0) {
        noteSystemReason("no room for a reply");
        return CONLINK_NET_RECEIVE;
    }
    ssize_t r;
    do r = ::recv(m_socket, reply, capacity, 0);
    while (r < 0 && errno == EINTR);
    if (r <= 0) {
        m_connected = kBroken;
        if (r == 0) noteSystemReason("the printer closed the connection");
        else if (errno == EAGAIN || errno == EWOULDBLOCK)
            noteTimeout("no answer within " + std::to_string(receiveMs) + " ms");
        else noteErrno(errno);
        return CONLINK_NET_RECEIVE;
    }
    *replyLength = static_cast<std::uint32_t>(r);
    return CONLINK_OK;
}
