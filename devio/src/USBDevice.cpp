// USB printer: the kernel's USB printer class device. The stored path keeps
// its Windows shape and is resolved to /dev/usb/lpN when the device opens.
#include <conlink/Conlink.h>

#include "FdIo.h"
#include "SystemReason.h"
#include "IoWaits.h"
#include <conlink/detail/UsbPath.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

using namespace vornik::devio;

USBDevice::USBDevice(const char* name) : Device(name) {}
USBDevice::~USBDevice() { close(); }

bool USBDevice::isOpen() const { return hasHandle(); }
void USBDevice::close() { closeHandle(); }

int USBDevice::open() {
    if (isOpen()) return CONLINK_OK;
    // A null name or an over-long path is rejected before resolving; an empty name passes this
    // check and is left to resolveUsbDeviceNode.
    if (!m_name || std::strlen(m_name) > kMaxPathLength) {
        noteSystemReason("no USB path, or a path longer than " + std::to_string(kMaxPathLength) + " characters");
        return CONLINK_USB_OPEN;
    }
    auto node = resolveUsbDeviceNode(m_name);
    if (!node) {
        noteSystemReason("no attached USB printer matches the path");
        return CONLINK_USB_OPEN;
    }
    // Shared for reading and writing: no lock, several openers may coexist.
    int fd = ::open(node->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteErrno(errno);
        return CONLINK_USB_OPEN;
    }
    m_handle = fd;
    return CONLINK_OK;
}

int USBDevice::write(const unsigned char* data, std::uint32_t length) {
    if (!data || length == 0 || !m_name || !*m_name) return CONLINK_OK;
    // Example: 5 MiB goes out as 2 MiB, 2 MiB and 1 MiB pieces, each with its own bounded wait.
    for (std::uint32_t offset = 0; offset < length;) {
        std::uint32_t piece = length - offset < kUsbPieceBytes ? length - offset : kUsbPieceBytes;
        // Reset so that a piece failing before any byte is written, for example in open, reports 0
        // instead of the previous piece's count.
        noteBytesDelivered(0);
        if (int rc = _write(data + offset, piece); rc != CONLINK_OK) {
            // The count becomes the pieces already sent plus what the failed piece got through;
            // failing 300 bytes into the second piece gives 2 MiB + 300.
            noteBytesDelivered(offset + lastBytesDelivered().atMost);
            return rc;
        }
        offset += piece;
    }
    return CONLINK_OK;
}

int USBDevice::_write(const unsigned char* data, std::uint32_t length) {
    if (int rc = open(); rc != CONLINK_OK) return rc;
    IoResult r = writeAllBounded(m_handle, data, length, waitMs(ioWaits().usbIoMs), Bound::Stall);
    // Recorded on success too, so that write finds this piece's count whenever it fails.
    noteBytesDelivered(r.bytes);
    if (r.status != IoStatus::Ok) {
        // Closing on failure makes the next call open again, which resolves the device node
        // afresh.
        close();
        return CONLINK_USB_WRITE;
    }
    // A write that ended Ok but took fewer bytes than asked is reported with its own code and a
    // reason giving both counts.
    if (r.bytes != length) {
        noteSystemReason("the printer took " + std::to_string(r.bytes) + " of " + std::to_string(length) + " bytes");
        close();
        return CONLINK_USB_SHORT_WRITE;
    }
    return CONLINK_OK;
}

int USBDevice::read(const unsigned char* cmd, std::uint32_t cmdLength, unsigned char* reply,
                    std::uint32_t* replyLength) {
    if (!m_name || !*m_name) return CONLINK_OK;
    if (int rc = open(); rc != CONLINK_OK) return rc;
    // No write is attempted for an empty command, so a bare read only listens.
    if (cmdLength > 0)
        if (int rc = write(cmd, cmdLength); rc != CONLINK_OK) return rc;
    std::uint32_t capacity = (replyLength && reply) ? *replyLength : 0;
    IoResult r = readBounded(m_handle, reply, capacity, waitMs(ioWaits().usbIoMs), 0);
    if (r.status != IoStatus::Ok) {  // failed or still pending when the wait ended
        close();
        return CONLINK_USB_READ;
    }
    if (r.bytes == 0) {  // completed empty: the device stays open
        noteSystemReason("no answer");
        return CONLINK_USB_READ;
    }
    *replyLength = static_cast<std::uint32_t>(r.bytes);
    return CONLINK_OK;
}
