// Serial port: a tty opened exclusively, non-blocking, with the config state's
// line settings applied on every open.
#include <conlink/Conlink.h>

#include "FdIo.h"
#include "SystemReason.h"
#include "IoWaits.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "platform/Clock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

using namespace vornik::devio;

namespace vornik::devio {

// Opens a tty for reading and writing, exclusively: a second opener in any
// process gets -1 while this one holds it (flock), and TIOCEXCL refuses
// further opens by other users. The descriptor is non-blocking.
int openSerialExclusive(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteErrno(errno);
        return -1;
    }
    if (!::isatty(fd)) {
        noteSystemReason(path + " is not a serial port");
        ::close(fd);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        noteSystemReason(path + " is in use by another program");
        ::close(fd);
        return -1;
    }
    ::ioctl(fd, TIOCEXCL);
    return fd;
}

// How much of what the port took has left it, before the rest is discarded.
// A serial port reports its output queue. A pseudo-terminal (a virtual serial
// port) reports none, though its buffer holds tens of kilobytes that the
// discard drops, so any part of what it took may not have arrived.
DeliveredBytes deliveredBeforeFlush(int fd, std::size_t taken) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143)
        return {0, taken};
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued < 0) queued = 0;
    const auto held = static_cast<std::size_t>(queued);
    const std::size_t sent = taken > held ? taken - held : 0;
    return {sent, sent};
}

}  // namespace vornik::devio

ComDevice::ComDevice(const char* name) : Device(name) {}
ComDevice::~ComDevice() { close(); }

bool ComDevice::isOpen() const { return hasHandle(); }

// Lets queued output leave the port before closing, as long as it keeps
// moving; output that stalls for the serial wait (flow control held) is
// discarded, so that closing never blocks for the tty's long close wait.
void ComDevice::close() {
    if (!isOpen()) return;
    int last = -1;
    auto stallEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs(ioWaits().serialIoMs));
    for (;;) {
        int queued = 0;
        if (::ioctl(m_handle, TIOCOUTQ, &queued) != 0 || queued <= 0) break;
        auto now = std::chrono::steady_clock::now();
        if (queued != last) {
            last = queued;
            stallEnd = now + std::chrono::milliseconds(waitMs(ioWaits().serialIoMs));
        } else if (now >= stallEnd) {
            ::tcflush(m_handle, TCOFLUSH);
            break;
        }
        vornik::platform::SystemClock().sleepFor(std::chrono::milliseconds(5));
    }
    ::ioctl(m_handle, TIOCNXCL);
    closeHandle();
}

int ComDevice::open() {
    if (isOpen()) return CONLINK_OK;
    auto path = serialDevicePath(m_name);
    if (!path) {
        noteSystemReason(std::string("not a serial port name: ") + m_name);
        return CONLINK_COM_OPEN;
    }
    m_handle = openSerialExclusive(*path);
    if (m_handle < 0) {
        m_handle = -1;
        return CONLINK_COM_OPEN;
    }
    if (!m_config || !m_config->params) {
        noteSystemReason("no serial settings");
        close();
        return CONLINK_COM_NO_SETTINGS;
    }
    if (!applySerialSettings(m_handle, *static_cast<const SerialSettings*>(m_config->params))) {
        noteSystemReason("the port refused the serial settings");
        close();
        return CONLINK_COM_SETTINGS_REJECTED;
    }
    // Stale input (a late reply) goes; output does not: what is still queued
    // is the end of the previous job on its way out (a pseudo-terminal reports
    // no output queue, so closing did not wait for it), and dropping it would
    // lose that job's tail.
    ::tcflush(m_handle, TCIFLUSH);
    return CONLINK_OK;
}

int ComDevice::write(const unsigned char* data, std::uint32_t length) {
    if (!data || length == 0 || !m_name || !*m_name) return CONLINK_OK;
    if (int rc = open(); rc != CONLINK_OK) return rc;
    IoResult r = writeAllBounded(m_handle, data, length, waitMs(ioWaits().serialIoMs), Bound::Stall);
    if (r.status != IoStatus::Ok || r.bytes != length) {
        noteBytesDelivered(deliveredBeforeFlush(m_handle, r.bytes));
        ::tcflush(m_handle, TCOFLUSH);  // cancel what has not gone out
        close();
        return CONLINK_COM_WRITE;
    }
    return CONLINK_OK;
}

int ComDevice::read(const unsigned char* cmd, std::uint32_t cmdLength, unsigned char* reply,
                    std::uint32_t* replyLength) {
    if (!m_name || !*m_name) return CONLINK_OK;
    if (int rc = open(); rc != CONLINK_OK) return rc;
    if (int rc = write(cmd, cmdLength); rc != CONLINK_OK) return rc;
    vornik::platform::processClock().sleepFor(std::chrono::milliseconds(ioWaits().serialReplyDelayMs));
    std::uint32_t capacity = replyLength ? *replyLength : 0;
    if (!reply) capacity = 0;
    IoResult r = readBounded(m_handle, reply, capacity, waitMs(ioWaits().serialIoMs), ioWaits().serialReadIntervalMs);
    if (r.status != IoStatus::Ok || r.bytes == 0) {
        if (r.status == IoStatus::Ok) noteSystemReason("no answer");
        close();
        return CONLINK_COM_READ;
    }
    *replyLength = static_cast<std::uint32_t>(r.bytes);
    return CONLINK_OK;
}
