// Parallel port: the lp character device, opened exclusively. A printer that
// is off line makes the lp driver hold a write; the write is bounded by the
// parallel wait and then fails.
#include <conlink/Conlink.h>

#include "FdIo.h"
#include "SystemReason.h"
#include "IoWaits.h"
#include "PortNames.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

using namespace vornik::devio;

LPTDevice::LPTDevice(const char* name) : Device(name) {}
LPTDevice::~LPTDevice() { close(); }

bool LPTDevice::isOpen() const { return hasHandle(); }
void LPTDevice::close() { closeHandle(); }

int LPTDevice::open() {
    // An open descriptor is reused, so write and read can each call open first without reopening.
    if (isOpen()) return CONLINK_OK;
    auto path = parallelDevicePath(m_name);
    if (!path) {
        noteSystemReason(std::string("not a parallel port name: ") + (m_name ? m_name : ""));
        return CONLINK_LPT_OPEN;
    }
    int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteErrno(errno);
        return CONLINK_LPT_OPEN;
    }
    // LOCK_NB makes a second opener fail at once instead of waiting for the lock; the descriptor
    // is closed again so the failed open keeps nothing.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        noteSystemReason(*path + " is in use by another program");
        ::close(fd);
        return CONLINK_LPT_OPEN;
    }
    m_handle = fd;
    return CONLINK_OK;
}

int LPTDevice::write(const unsigned char* data, std::uint32_t length) {
    // Empty data, or a device with no name, counts as done without opening anything.
    if (!data || length == 0 || !m_name || !*m_name) return CONLINK_OK;
    if (int rc = open(); rc != CONLINK_OK) return rc;
    IoResult r = writeAllBounded(m_handle, data, length, waitMs(ioWaits().lptIoMs), Bound::Stall);
    if (r.status != IoStatus::Ok) {
        // Only a failed write records how many bytes got through; a successful one leaves the
        // recorded count as it was.
        noteBytesDelivered(r.bytes);
        return CONLINK_LPT_WRITE;
    }
    return CONLINK_OK;
}

int LPTDevice::read(const unsigned char* cmd, std::uint32_t cmdLength, unsigned char* reply,
                    std::uint32_t* replyLength) {
    if (!m_name || !*m_name) return CONLINK_OK;
    if (int rc = open(); rc != CONLINK_OK) return rc;
    // write returns OK without sending for a null or empty command, so a read with no command just
    // listens.
    if (int rc = write(cmd, cmdLength); rc != CONLINK_OK) return rc;
    // Without both a buffer and a length, capacity 0 is passed.
    std::uint32_t capacity = (replyLength && reply) ? *replyLength : 0;
    // Gap 0: once the first byte has come, the read returns what has arrived rather than
    // collecting until a pause.
    IoResult r = readBounded(m_handle, reply, capacity, waitMs(ioWaits().lptIoMs), 0);
    if (r.status != IoStatus::Ok) return CONLINK_LPT_READ;
    // An answer of zero bytes still succeeds here, with *replyLength set to 0; on failure
    // *replyLength is left untouched.
    if (replyLength) *replyLength = static_cast<std::uint32_t>(r.bytes);
    return CONLINK_OK;
}
