// The plain function interface: connect, send, query on the current connection.
#include <conlink/Conlink.h>

#include "CurrentConnection.h"
#include "FdIo.h"
#include "IoWaits.h"
#include "NetSocket.h"
#include "PortNames.h"
#include "SerialLine.h"
#include "SystemReason.h"
#include <conlink/detail/UsbPath.h>
#include "platform/Clock.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace vornik::devio {

int openSerialExclusive(const std::string& path);  // ComDevice.cpp

namespace {

std::mutex g_lock;
_t_CONFIG_STATE g_config{};
SerialSettings g_serial{};
NetParams g_net{};

void copyName(char (&dst)[260], const char* src) {
    std::memset(dst, 0, sizeof dst);
    if (src) std::strncpy(dst, src, sizeof dst - 1);
}

}  // namespace

_t_CONFIG_STATE* ConnectionSnapshot::bind() {
    if (config.type == CONLINK_TYPE_SERIAL) config.params = &serial;
    else if (config.type == CONLINK_TYPE_NET) config.params = &net;
    else config.params = nullptr;
    return &config;
}

void clearCurrentConnection() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_config = _t_CONFIG_STATE{};
    g_serial = SerialSettings{};
    g_net = NetParams{};
}

void setCurrentConnection(std::int32_t type, const char* name, const SerialSettings* serial, const NetParams* net) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_config = _t_CONFIG_STATE{};
    g_config.type = type;
    copyName(g_config.name, name);
    if (serial) g_serial = *serial;
    if (net) g_net = *net;
    g_config.params = type == CONLINK_TYPE_SERIAL ? static_cast<void*>(&g_serial)
                      : type == CONLINK_TYPE_NET  ? static_cast<void*>(&g_net)
                                                  : nullptr;
}

ConnectionSnapshot currentConnection() {
    std::lock_guard<std::mutex> lock(g_lock);
    ConnectionSnapshot s;
    s.config = g_config;
    s.serial = g_serial;
    s.net = g_net;
    s.config.params = nullptr;
    return s;
}

}  // namespace vornik::devio

using namespace vornik::devio;

namespace {

int comConnect(const char* portName, const SerialSettings& settings, bool applyNow) {
    clearCurrentConnection();
    auto path = serialDevicePath(portName);
    if (!path) {
        noteSystemReason(std::string("not a serial port name: ") + (portName ? portName : ""));
        return CONLINK_COM_OPEN;
    }
    int fd = openSerialExclusive(*path);
    if (fd < 0) return CONLINK_COM_OPEN;
    bool ok = true;
    if (applyNow) {
        ::tcflush(fd, TCIOFLUSH);
        ok = applySerialSettings(fd, settings);
    }
    ::close(fd);
    if (!ok) {
        noteSystemReason("the port refused the serial settings");
        return CONLINK_COM_SETTINGS_REJECTED;
    }
    std::string stored = dropTrailingColon(portName);
    setCurrentConnection(CONLINK_TYPE_SERIAL, stored.c_str(), &settings, nullptr);
    return CONLINK_OK;
}

int usbConnect(const char* path) {
    clearCurrentConnection();
    char found[260] = {};
    if (!path || !*path) {
        if (!getKaveloUSBPrinterPath(found)) {
            noteSystemReason("no USB printer of this maker is attached");
            return CONLINK_USB_OPEN;
        }
        path = found;
    }
    if (std::strlen(path) > kMaxPathLength) {
        noteSystemReason("the USB path is longer than " + std::to_string(kMaxPathLength) + " characters");
        return CONLINK_USB_OPEN;
    }
    auto node = resolveUsbDeviceNode(path);
    if (!node) {
        noteSystemReason("no attached USB printer matches the path");
        return CONLINK_USB_OPEN;
    }
    int fd = ::open(node->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteErrno(errno);
        return CONLINK_USB_OPEN;
    }
    ::close(fd);
    setCurrentConnection(CONLINK_TYPE_USB, path, nullptr, nullptr);
    return CONLINK_OK;
}

int queryCmd(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength);

int sendCmd(const unsigned char* data, int length, bool usbReadBack) {
    ConnectionSnapshot snap = currentConnection();
    Device* device = DeviceFactory::create(snap.bind());
    if (!device) {
        noteSystemReason("no printer has been connected");
        return CONLINK_NO_CONNECTION;
    }
    int result = device->write(data, length > 0 ? static_cast<std::uint32_t>(length) : 0u);
    DeviceFactory::destory(device);
    if (usbReadBack && snap.config.type == CONLINK_TYPE_USB) {
        // Many USB printers leave one status byte pending after a job; read and drop it.
        vornik::platform::processClock().sleepFor(std::chrono::milliseconds(ioWaits().usbPostSendPauseMs));
        unsigned char dropped = 0;
        int capacity = 1;
        const std::string reason = lastSystemReason();  // the read-back's own outcome does not count
        queryCmd(nullptr, 0, &dropped, &capacity);
        noteSystemReason(reason);
    }
    return result;
}

int queryCmd(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength) {
    ConnectionSnapshot snap = currentConnection();
    Device* device = DeviceFactory::create(snap.bind());
    if (!device) {
        noteSystemReason("no printer has been connected");
        return CONLINK_NO_CONNECTION;
    }
    std::uint32_t capacity = (replyLength && *replyLength > 0) ? static_cast<std::uint32_t>(*replyLength) : 0u;
    const std::uint32_t before = capacity;
    int result = device->read(cmd, cmdLength > 0 ? static_cast<std::uint32_t>(cmdLength) : 0u, reply, &capacity);
    DeviceFactory::destory(device);
    if (result == CONLINK_OK && replyLength && capacity != before) *replyLength = static_cast<int>(capacity);
    return result;
}

}  // namespace

extern "C" {

int KV_ComConnect(const char* portName, int baudRate) {
    clearSystemReason();
    return comConnect(portName, defaultSerialSettings(static_cast<std::uint32_t>(baudRate)), true);
}

int KV_ComConnect2(const char* portName, const ComSettings* settings) {
    clearSystemReason();
    SerialSettings s = defaultSerialSettings(0);
    if (settings) applyComSettings(s, *settings);
    if (!settings) {
        clearCurrentConnection();
        noteSystemReason("no serial settings");
        return CONLINK_COM_NO_SETTINGS;
    }
    return comConnect(portName, s, false);
}

int KV_LptConnect(const char* portName) {
    clearSystemReason();
    clearCurrentConnection();
    auto path = parallelDevicePath(portName);
    if (!path) {
        noteSystemReason(std::string("not a parallel port name: ") + (portName ? portName : ""));
        return CONLINK_LPT_OPEN;
    }
    int fd = ::open(path->c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        noteErrno(errno);
        return CONLINK_LPT_OPEN;
    }
    bool exclusive = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (!exclusive) {
        noteSystemReason(*path + " is in use by another program");
        return CONLINK_LPT_OPEN;
    }
    std::string stored = dropTrailingColon(portName);
    setCurrentConnection(CONLINK_TYPE_PARALLEL, stored.c_str(), nullptr, nullptr);
    return CONLINK_OK;
}

int KV_UsbConnect(const char* devicePath) {
    clearSystemReason();
    return usbConnect(devicePath); }

int KV_NetConnect(const char* ip, int port) {
    clearSystemReason();
    clearCurrentConnection();
    if (!ip || std::strlen(ip) >= sizeof(NetParams::ip) || port < 0 || port > 0xFFFF) {
        noteSystemReason("not an IPv4 address and port");
        return CONLINK_NET_CONNECT;
    }
    int fd = connectTcp(ip, static_cast<std::uint16_t>(port), ioWaits().netProbeConnectMs);
    if (fd < 0) return CONLINK_NET_CONNECT;
    ::close(fd);
    NetParams net{};
    std::strncpy(net.ip, ip, sizeof net.ip - 1);
    net.port = static_cast<std::uint16_t>(port);
    setCurrentConnection(CONLINK_TYPE_NET, "", nullptr, &net);
    return CONLINK_OK;
}

int KV_DrvConnect(const char* queueName) {
    clearSystemReason();
    clearCurrentConnection();
    if (!queueName || !*queueName || std::strlen(queueName) > kMaxPathLength) {
        noteSystemReason("no print queue name, or one longer than " + std::to_string(kMaxPathLength) + " characters");
        return CONLINK_DRV_OPEN;
    }
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queueName, nullptr);
    if (!dest) {
        const char* text = cupsLastErrorString();
        noteSystemReason(std::string("CUPS: ") + (text && *text ? text : "no such print queue"));
        return CONLINK_DRV_OPEN;
    }
    cupsFreeDests(1, dest);
    setCurrentConnection(CONLINK_TYPE_QUEUE, queueName, nullptr, nullptr);
    return CONLINK_OK;
}

int KV_SendCmd(const unsigned char* data, int length) {
    clearSystemReason();
    return sendCmd(data, length, true); }

int KV_QueryCmd(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength) {
    clearSystemReason();
    return queryCmd(cmd, cmdLength, reply, replyLength);
}

int JPOS_UsbConnect(const char* devicePath) {
    clearSystemReason();
    return usbConnect(devicePath); }

int JPOS_UsbConnectWithPidVid(int productId, int vendorId) {
    clearSystemReason();
    char path[260] = {};
    if (!getUSBPrinterPathByPidVid(path, productId, vendorId)) {
        clearCurrentConnection();
        noteSystemReason("no attached USB printer has these ids");
        return CONLINK_USB_OPEN;
    }
    return usbConnect(path);
}

int JPOS_ComConnect(const char* portName, int baudRate) {
    clearSystemReason();
    return KV_ComConnect(portName, baudRate); }
int JPOS_ComConnect2(const char* portName, const ComSettings* settings) {
    clearSystemReason();
    return KV_ComConnect2(portName, settings); }
int JPOS_LptConnect(const char* portName) {
    clearSystemReason();
    return KV_LptConnect(portName); }
int JPOS_NetConnect(const char* ip, int port) {
    clearSystemReason();
    return KV_NetConnect(ip, port); }
int JPOS_DrvConnect(const char* queueName) {
    clearSystemReason();
    return KV_DrvConnect(queueName); }
int JPOS_SendCmd(const unsigned char* data, int length) {
    clearSystemReason();
    return sendCmd(data, length, false); }
int JPOS_QueryCmd(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength) {
    clearSystemReason();
    return queryCmd(cmd, cmdLength, reply, replyLength);
}

const char* KV_ResultName(int code) {
    switch (code) {
    case CONLINK_OK: return "success";
    case CONLINK_NO_CONNECTION: return "no current connection";
    case CONLINK_COM_OPEN: return "serial port: cannot open";
    case CONLINK_COM_WRITE: return "serial port: write failed";
    case CONLINK_COM_READ: return "serial port: no reply";
    case CONLINK_COM_SETTINGS_REJECTED: return "serial port: settings rejected";
    case CONLINK_COM_NO_SETTINGS: return "serial port: no settings";
    case CONLINK_LPT_OPEN: return "parallel port: cannot open";
    case CONLINK_LPT_WRITE: return "parallel port: write failed";
    case CONLINK_LPT_READ: return "parallel port: no reply";
    case CONLINK_NET_CONNECT: return "network: cannot connect";
    case CONLINK_NET_SEND: return "network: send failed";
    case CONLINK_NET_RECEIVE: return "network: no reply";
    case CONLINK_USB_OPEN: return "USB: cannot open";
    case CONLINK_USB_WRITE: return "USB: write failed";
    case CONLINK_USB_READ: return "USB: no reply";
    case CONLINK_USB_SHORT_WRITE: return "USB: the printer took only part of the data";
    case CONLINK_DRV_OPEN: return "print queue: cannot open";
    case CONLINK_DRV_WRITE: return "print queue: write failed";
    case CONLINK_DRV_START_DOC: return "print queue: cannot start the job";
    case CONLINK_DRV_START_PAGE: return "print queue: cannot start the document";
    case CONLINK_DRV_END_PAGE: return "print queue: cannot end the page";
    case CONLINK_DRV_END_DOC: return "print queue: cannot finish the job";
    case CONLINK_DRV_SHORT_WRITE: return "print queue: the queue took only part of the data";
    default: return "unknown result code";
    }
}

const char* KV_LastSystemReason() { return lastSystemReason().c_str(); }

}  // extern "C"
