// The plain function interface: connect, send, query on the current connection.
#include <conlink/Conlink.h>

#include "CurrentConnection.h"
#include "EscPosFraming.h"
#include <conlink/ConlinkConnection.h>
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

#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

// What this library knows of one device, for the process (of this library).
// The lock serializes jobs and questions-and-answers on the device, whichever
// connection they come from; owedZeros is guarded by it.
struct DeviceState {
    std::mutex lock;
    // Jobs (and unbounded questions) waiting for the lock. A bounded question
    // (a timer's) does not take the lock while one waits: a timer that asks
    // once a second would otherwise keep winning the lock from a job.
    std::atomic<int> jobsWaiting{0};
    // Zero bytes the device still expects to finish a command that a failed
    // write cut off; sent before anything else goes to it.
    std::size_t owedZeros = 0;
};

DeviceState& deviceState(const ConnectionSnapshot& e) {
    static std::mutex tableLock;
    static std::map<std::string, std::unique_ptr<DeviceState>> devices;
    std::string key = std::to_string(e.config.type) + ":" + e.config.name;
    if (e.config.type == CONLINK_TYPE_NET) key += std::string(e.net.ip) + ":" + std::to_string(e.net.port);
    std::lock_guard<std::mutex> g(tableLock);
    auto& slot = devices[key];
    if (!slot) slot = std::make_unique<DeviceState>();
    return *slot;
}

// The device's lock for a job or an unbounded question.
class JobLock {
public:
    explicit JobLock(DeviceState& state) : m_state(state) {
        ++m_state.jobsWaiting;
        m_state.lock.lock();
        --m_state.jobsWaiting;
    }
    ~JobLock() { m_state.lock.unlock(); }
    JobLock(const JobLock&) = delete;
    JobLock& operator=(const JobLock&) = delete;

private:
    DeviceState& m_state;
};

// The device's lock for a bounded question: within boundMs, and only while
// no job waits for it. False when the device stayed busy. It polls with
// try_lock rather than waiting in a timed lock, which ThreadSanitizer cannot
// follow.
bool lockForQuestion(DeviceState& state, int boundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        if (state.jobsWaiting.load() == 0 && state.lock.try_lock()) {
            if (state.jobsWaiting.load() == 0) return true;
            state.lock.unlock();  // a job came meanwhile: it goes first
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Transports whose device keeps its place in a command from one write to the
// next. A network printer is left out: what reached it of a reset connection
// cannot be told, and it is reached afresh for each job.
bool keepsCommandState(std::int32_t type) {
    return type == CONLINK_TYPE_SERIAL || type == CONLINK_TYPE_PARALLEL || type == CONLINK_TYPE_USB;
}

// The most zero bytes owed that are sent. The largest image this package
// makes is 8 MB of raster; a bigger claim came in a caller's raw bytes, and
// sending gigabytes of zeros would hold the port for hours.
constexpr std::size_t kMaxOwedZeros = 16u << 20;

// After a failed write of data (the device owed nothing before it: the
// catch-up goes first): how many zero bytes finish the command it was left in.
void noteCutOff(DeviceState& state, std::int32_t type, const unsigned char* data, std::size_t length) {
    if (!keepsCommandState(type)) return;
    const DeliveredBytes delivered = lastBytesDelivered();
    state.owedZeros = std::min(bytesOwedAfterCut(data, length, delivered.atLeast, delivered.atMost), kMaxOwedZeros);
}

// Sends the zero bytes the device is owed, so that it is back between
// commands before anything else is sent. CONLINK_OK, or the failure of a
// write (what is still owed stays recorded). Only a device that keeps its
// place in a command is ever owed anything (noteCutOff).
int catchUp(DeviceState& state, Device& device) {
    static const std::vector<unsigned char> zeros(64 * 1024, 0);
    while (state.owedZeros > 0) {
        const std::size_t piece = std::min(state.owedZeros, zeros.size());
        noteBytesDelivered(0);
        if (const int rc = device.write(zeros.data(), static_cast<std::uint32_t>(piece)); rc != CONLINK_OK) {
            state.owedZeros -= std::min(state.owedZeros, lastBytesDelivered().atLeast);
            return rc;
        }
        state.owedZeros -= piece;
    }
    return CONLINK_OK;
}

void setName(_t_CONFIG_STATE& c, const char* name) {
    std::memset(c.name, 0, sizeof c.name);
    if (name) std::memcpy(c.name, name, std::min(std::strlen(name), sizeof c.name - 1));
}

// Each prepare function fills the endpoint when the name can be one (type
// stays 0 when not) and returns the test of whether it answers.

int prepareSerial(const char* portName, const SerialSettings& settings, bool applyNow, ConnectionSnapshot& e) {
    auto path = serialDevicePath(portName);
    if (!path) {
        noteSystemReason(std::string("not a serial port name: ") + (portName ? portName : ""));
        return CONLINK_COM_OPEN;
    }
    e.config.type = CONLINK_TYPE_SERIAL;
    setName(e.config, dropTrailingColon(portName).c_str());
    e.serial = settings;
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
    return CONLINK_OK;
}

int prepareUsb(const char* path, ConnectionSnapshot& e) {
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
    e.config.type = CONLINK_TYPE_USB;
    setName(e.config, path);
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
    return CONLINK_OK;
}

int prepareParallel(const char* portName, ConnectionSnapshot& e) {
    auto path = parallelDevicePath(portName);
    if (!path) {
        noteSystemReason(std::string("not a parallel port name: ") + (portName ? portName : ""));
        return CONLINK_LPT_OPEN;
    }
    e.config.type = CONLINK_TYPE_PARALLEL;
    setName(e.config, dropTrailingColon(portName).c_str());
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
    return CONLINK_OK;
}

int prepareNet(const char* ip, int port, ConnectionSnapshot& e) {
    if (!ip || std::strlen(ip) >= sizeof(NetParams::ip) || port < 0 || port > 0xFFFF) {
        noteSystemReason("not an IPv4 address and port");
        return CONLINK_NET_CONNECT;
    }
    in_addr parsed{};
    if (::inet_pton(AF_INET, ip, &parsed) != 1) {
        noteSystemReason(std::string("not an IPv4 address: ") + ip);
        return CONLINK_NET_CONNECT;
    }
    e.config.type = CONLINK_TYPE_NET;
    setName(e.config, "");
    std::memcpy(e.net.ip, ip, std::strlen(ip));  // shorter than the field: checked above
    e.net.port = static_cast<std::uint16_t>(port);
    int fd = connectTcp(ip, static_cast<std::uint16_t>(port), waitMs(ioWaits().netProbeConnectMs));
    if (fd < 0) return CONLINK_NET_CONNECT;
    ::close(fd);
    return CONLINK_OK;
}

int prepareQueue(const char* queueName, ConnectionSnapshot& e) {
    if (!queueName || !*queueName || std::strlen(queueName) > kMaxPathLength) {
        noteSystemReason("no print queue name, or one longer than " + std::to_string(kMaxPathLength) + " characters");
        return CONLINK_DRV_OPEN;
    }
    e.config.type = CONLINK_TYPE_QUEUE;
    setName(e.config, queueName);
    cups_dest_t* dest = cupsGetNamedDest(CUPS_HTTP_DEFAULT, queueName, nullptr);
    if (!dest) {
        const char* text = cupsLastErrorString();
        noteSystemReason(std::string("CUPS: ") + (text && *text ? text : "no such print queue"));
        return CONLINK_DRV_OPEN;
    }
    cupsFreeDests(1, dest);
    return CONLINK_OK;
}

// Makes a prepared endpoint the current connection when it answered; a
// failed connect leaves no current connection, as the KV_ functions always did.
int connectCurrent(int rc, const ConnectionSnapshot& e) {
    if (rc == CONLINK_OK) setCurrentConnection(e.config.type, e.config.name, &e.serial, &e.net);
    else clearCurrentConnection();
    return rc;
}

// Asks through a device made for snap. With state, the zero bytes the device
// is owed go first, through the same open device: a port opened afresh
// discards what an earlier opening left queued.
int queryOn(ConnectionSnapshot snap, const unsigned char* cmd, int cmdLength, unsigned char* reply,
            int* replyLength, DeviceState* state = nullptr) {
    Device* device = DeviceFactory::create(snap.bind());
    if (!device) {
        noteSystemReason("no printer has been connected");
        return CONLINK_NO_CONNECTION;
    }
    int result = state ? catchUp(*state, *device) : CONLINK_OK;
    std::uint32_t capacity = (replyLength && *replyLength > 0) ? static_cast<std::uint32_t>(*replyLength) : 0u;
    const std::uint32_t before = capacity;
    if (result == CONLINK_OK)
        result = device->read(cmd, cmdLength > 0 ? static_cast<std::uint32_t>(cmdLength) : 0u, reply, &capacity);
    DeviceFactory::destory(device);
    if (result == CONLINK_OK && replyLength && capacity != before) *replyLength = static_cast<int>(capacity);
    return result;
}

int sendOn(ConnectionSnapshot snap, const unsigned char* data, int length, bool usbReadBack) {
    if (snap.config.type == CONLINK_TYPE_NONE) {
        noteSystemReason("no printer has been connected");
        return CONLINK_NO_CONNECTION;
    }
    DeviceState& state = deviceState(snap);
    JobLock device(state);
    Device* d = DeviceFactory::create(snap.bind());
    if (!d) {
        noteSystemReason("no printer has been connected");
        return CONLINK_NO_CONNECTION;
    }
    const std::uint32_t n = length > 0 ? static_cast<std::uint32_t>(length) : 0u;
    int result = catchUp(state, *d);
    if (result == CONLINK_OK) {
        noteBytesDelivered(0);
        result = d->write(data, n);
        if (result != CONLINK_OK) noteCutOff(state, snap.config.type, data, n);
    }
    // A TCP job counts as sent when the printer took all of it, not when the
    // kernel did: a reset after the last write is a failed job too.
    if (result == CONLINK_OK && snap.config.type == CONLINK_TYPE_NET) result = static_cast<ENetDevice*>(d)->endJob();
    DeviceFactory::destory(d);
    if (usbReadBack && snap.config.type == CONLINK_TYPE_USB) {
        // Many USB printers leave one status byte pending after a job; read and drop it.
        vornik::platform::processClock().sleepFor(std::chrono::milliseconds(ioWaits().usbPostSendPauseMs));
        unsigned char dropped = 0;
        int capacity = 1;
        const std::string reason = lastSystemReason();  // the read-back's own outcome does not count
        const bool timedOut = reasonIsTimeout();
        queryOn(snap, nullptr, 0, &dropped, &capacity);
        if (timedOut) noteTimeout(reason.substr(reason.rfind("timed out: ", 0) == 0 ? 11 : 0));
        else noteSystemReason(reason);
    }
    return result;
}

int queryLocked(const ConnectionSnapshot& snap, const unsigned char* cmd, int cmdLength, unsigned char* reply,
                int* replyLength) {
    if (snap.config.type == CONLINK_TYPE_NONE) {
        noteSystemReason("no printer has been connected");
        return CONLINK_NO_CONNECTION;
    }
    DeviceState& state = deviceState(snap);
    JobLock device(state);
    return queryOn(snap, cmd, cmdLength, reply, replyLength, &state);
}

// The questions of a conversation, on the one device it opened.
class DeviceConversation final : public Conversation {
public:
    explicit DeviceConversation(Device& device) : m_device(device) {}
    int ask(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength) override {
        std::uint32_t capacity = (replyLength && *replyLength > 0) ? static_cast<std::uint32_t>(*replyLength) : 0u;
        const int rc =
            m_device.read(cmd, cmdLength > 0 ? static_cast<std::uint32_t>(cmdLength) : 0u, reply, &capacity);
        if (replyLength) *replyLength = rc == CONLINK_OK ? static_cast<int>(capacity) : 0;
        return rc;
    }

private:
    Device& m_device;
};

int converseOn(const ConnectionSnapshot& snap, const std::function<int(Conversation&)>& dialogue, int boundMs) {
    if (snap.config.type == CONLINK_TYPE_NONE) {
        noteSystemReason("no printer has been connected");
        return CONLINK_NO_CONNECTION;
    }
    QuestionDeadline deadline(boundMs);
    DeviceState& state = deviceState(snap);
    std::optional<JobLock> job;
    std::unique_lock<std::mutex> question;
    if (boundMs > 0) {
        if (!lockForQuestion(state, boundMs)) {
            noteSystemReason("the printer is busy with another job");
            return kConlinkDeviceBusy;
        }
        question = std::unique_lock<std::mutex>(state.lock, std::adopt_lock);
    } else {
        job.emplace(state);
    }
    ConnectionSnapshot copy = snap;
    Device* d = DeviceFactory::create(copy.bind());
    if (!d) {
        noteSystemReason("no printer has been connected");
        return CONLINK_NO_CONNECTION;
    }
    int result = catchUp(state, *d);
    if (result == CONLINK_OK) {
        DeviceConversation conversation(*d);
        result = dialogue(conversation);
    }
    DeviceFactory::destory(d);
    return result;
}

// The machine-wide identity of an endpoint's device (Connection::deviceKey).
std::string resolvedPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string deviceKeyOf(const ConnectionSnapshot& snap) {
    const std::string name = snap.config.name;
    switch (snap.config.type) {
    case CONLINK_TYPE_SERIAL: {
        const auto path = serialDevicePath(name.c_str());
        return "serial:" + (path ? resolvedPath(*path) : name);
    }
    case CONLINK_TYPE_PARALLEL: {
        const auto path = parallelDevicePath(name.c_str());
        return "parallel:" + (path ? resolvedPath(*path) : name);
    }
    case CONLINK_TYPE_USB: {
        const auto node = resolveUsbDeviceNode(name.c_str());
        return "usb:" + (node ? resolvedPath(*node) : name);
    }
    case CONLINK_TYPE_NET: {
        char ip[sizeof snap.net.ip + 1] = {};
        std::memcpy(ip, snap.net.ip, sizeof snap.net.ip);
        return "net:" + std::string(ip) + ":" + std::to_string(snap.net.port);
    }
    case CONLINK_TYPE_QUEUE: return "queue:" + name;
    default: return "";
    }
}

}  // namespace

extern "C" {

int KV_ComConnect(const char* portName, int baudRate) {
    clearSystemReason();
    ConnectionSnapshot e;
    return connectCurrent(prepareSerial(portName, defaultSerialSettings(static_cast<std::uint32_t>(baudRate)), true, e), e);
}

int KV_ComConnect2(const char* portName, const ComSettings* settings) {
    clearSystemReason();
    if (!settings) {
        clearCurrentConnection();
        noteSystemReason("no serial settings");
        return CONLINK_COM_NO_SETTINGS;
    }
    SerialSettings s = defaultSerialSettings(0);
    applyComSettings(s, *settings);
    ConnectionSnapshot e;
    return connectCurrent(prepareSerial(portName, s, false, e), e);
}

int KV_LptConnect(const char* portName) {
    clearSystemReason();
    ConnectionSnapshot e;
    return connectCurrent(prepareParallel(portName, e), e);
}

int KV_UsbConnect(const char* devicePath) {
    clearSystemReason();
    ConnectionSnapshot e;
    return connectCurrent(prepareUsb(devicePath, e), e);
}

int KV_NetConnect(const char* ip, int port) {
    clearSystemReason();
    ConnectionSnapshot e;
    return connectCurrent(prepareNet(ip, port, e), e);
}

int KV_DrvConnect(const char* queueName) {
    clearSystemReason();
    ConnectionSnapshot e;
    return connectCurrent(prepareQueue(queueName, e), e);
}

int KV_SendCmd(const unsigned char* data, int length) {
    clearSystemReason();
    return sendOn(currentConnection(), data, length, true);
}

int KV_QueryCmd(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength) {
    clearSystemReason();
    return queryLocked(currentConnection(), cmd, cmdLength, reply, replyLength);
}

int JPOS_UsbConnect(const char* devicePath) { return KV_UsbConnect(devicePath); }

int JPOS_UsbConnectWithPidVid(int productId, int vendorId) {
    clearSystemReason();
    char path[260] = {};
    if (!getUSBPrinterPathByPidVid(path, productId, vendorId)) {
        clearCurrentConnection();
        noteSystemReason("no attached USB printer has these ids");
        return CONLINK_USB_OPEN;
    }
    ConnectionSnapshot e;
    return connectCurrent(prepareUsb(path, e), e);
}

int JPOS_ComConnect(const char* portName, int baudRate) { return KV_ComConnect(portName, baudRate); }
int JPOS_ComConnect2(const char* portName, const ComSettings* settings) { return KV_ComConnect2(portName, settings); }
int JPOS_LptConnect(const char* portName) { return KV_LptConnect(portName); }
int JPOS_NetConnect(const char* ip, int port) { return KV_NetConnect(ip, port); }
int JPOS_DrvConnect(const char* queueName) { return KV_DrvConnect(queueName); }
int JPOS_SendCmd(const unsigned char* data, int length) {
    clearSystemReason();
    return sendOn(currentConnection(), data, length, false);
}
int JPOS_QueryCmd(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength) {
    return KV_QueryCmd(cmd, cmdLength, reply, replyLength);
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

// ---------------------------------------------------------------------------
// Connections of their own

namespace vornik::devio {

struct Endpoint {
    ConnectionSnapshot snapshot;
};

Connection::Connection() = default;
Connection::~Connection() = default;

std::unique_ptr<Endpoint> Connection::copyEndpoint() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_endpoint ? std::make_unique<Endpoint>(*m_endpoint) : nullptr;
}

namespace {
template <typename Prepare>
int useEndpoint(std::mutex& lock, std::unique_ptr<Endpoint>& endpoint, Prepare prepare) {
    clearSystemReason();
    auto next = std::make_unique<Endpoint>();
    const int rc = prepare(next->snapshot);
    std::lock_guard<std::mutex> g(lock);
    if (next->snapshot.config.type != CONLINK_TYPE_NONE) endpoint = std::move(next);
    else endpoint.reset();
    return rc;
}
}  // namespace

int Connection::useNet(const char* ip, int port) {
    return useEndpoint(m_lock, m_endpoint, [&](ConnectionSnapshot& e) { return prepareNet(ip, port, e); });
}

int Connection::useSerial(const char* portName, const ComSettings& settings) {
    SerialSettings s = defaultSerialSettings(0);
    applyComSettings(s, settings);
    return useEndpoint(m_lock, m_endpoint, [&](ConnectionSnapshot& e) { return prepareSerial(portName, s, false, e); });
}

int Connection::useUsb(const char* devicePath) {
    return useEndpoint(m_lock, m_endpoint, [&](ConnectionSnapshot& e) { return prepareUsb(devicePath, e); });
}

int Connection::useParallel(const char* portName) {
    return useEndpoint(m_lock, m_endpoint, [&](ConnectionSnapshot& e) { return prepareParallel(portName, e); });
}

int Connection::useQueue(const char* queueName) {
    return useEndpoint(m_lock, m_endpoint, [&](ConnectionSnapshot& e) { return prepareQueue(queueName, e); });
}

void Connection::clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_endpoint.reset();
}

bool Connection::hasEndpoint() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_endpoint != nullptr;
}

int Connection::send(const unsigned char* data, int length) {
    clearSystemReason();
    const auto e = copyEndpoint();
    return sendOn(e ? e->snapshot : ConnectionSnapshot{}, data, length, true);
}

int Connection::query(const unsigned char* cmd, int cmdLength, unsigned char* reply, int* replyLength) {
    clearSystemReason();
    const auto e = copyEndpoint();
    return queryLocked(e ? e->snapshot : ConnectionSnapshot{}, cmd, cmdLength, reply, replyLength);
}

int Connection::converse(const std::function<int(Conversation&)>& dialogue, int boundMs) {
    clearSystemReason();
    const auto e = copyEndpoint();
    return converseOn(e ? e->snapshot : ConnectionSnapshot{}, dialogue, boundMs);
}

std::string Connection::deviceKey() const {
    const auto e = copyEndpoint();
    return e ? deviceKeyOf(e->snapshot) : std::string();
}

bool lastFailureTimedOut() { return reasonIsTimeout(); }

}  // namespace vornik::devio
