/*
 * Implements the common base of the printer and cash-drawer service objects. Every dispatch call
 * enters through call, which runs the derived handle on the hidden window's thread and turns any
 * exception into result code 111 with S_OK. The claim path chains connectByIoType, a 150 ms pause,
 * claimLockName and NamedLock::acquire, and the lock is kept only when it is really held. The
 * remaining helpers format transport failures, rate-limit the errors of timer questions and write
 * OpenService's header, each gated on g_fileLog's verbosity.
 */
#include "com/ServiceObject.h"

#include "infra/DriverLog.h"
#include "platform/Clock.h"
#include "infra/Errors.h"
#include "status/CommData.h"

#include <conlink/Conlink.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace vornik::so {

using namespace platform;

// The message loop is built in the initializer list, and every window message it receives is
// routed to the virtual onMessage. commArbiter is called only for its side effect of creating the
// arbiter.
ServiceObject::ServiceObject(const InterfaceInfo& info, const char* windowClass, IUnknown* outer)
    : DispatchObject(info, outer),
      m_window(std::make_unique<MessageLoop>(
          windowClass, [this](unsigned m, std::uintptr_t w, std::intptr_t l) { onMessage(m, w, l); })) {
    // The process-wide status arbiter exists before any device is opened,
    // so that its construction is not logged in the middle of a print.
    commArbiter();
}

ServiceObject::~ServiceObject() { shutdown(); }

// Delivery stops first: a callback blocked in SendMessage is served by the
// still running window and returns; then the window and its timers stop.
void ServiceObject::shutdown() {
    m_eventQueue.StopDelivery();
    m_window.reset();
}

HRESULT ServiceObject::call(DISPID id, CallArgs& args) {
    HRESULT hr = S_OK;
    // The lambda captures hr and args by reference, which works because invoke's result is checked
    // before returning. When invoke reports that the lambda did not run, the caller gets E_FAIL.
    // When it did run, an exception still yields S_OK, so the COM caller sees a completed call
    // whose ResultCode is 111.
    const bool ran = m_window->invoke([&] {
        try {
            hr = handle(id, args);
        } catch (const std::exception& e) {
            g_fileLog.Log(1, "CDevice", std::string("Error: ") + e.what());
            setResult(args, OPOS_E_FAILURE);
            hr = S_OK;
        } catch (...) {
            setResult(args, OPOS_E_FAILURE);
            hr = S_OK;
        }
    });
    return ran ? hr : E_FAIL;
}

void ServiceObject::setResult(CallArgs& args, int resultCode) {
    m_resultCode = resultCode;
    *args.retvalI4() = resultCode;
    // Members whose result code travels in a plain out-parameter (the last one).
    const auto& params = args.method().params;
    // The out-parameter is the last caller argument, at index callerArgs(method) - 1. For
    // CompareFirmwareVersion {InBstr, OutI4, OutI4} only the second OutI4 receives the code. A
    // null reference is skipped.
    if (!params.empty() && params.back() == ParamKind::OutI4) {
        if (std::int32_t* p = args.i4Ref(InterfaceInfo::callerArgs(args.method()) - 1)) *p = resultCode;
    }
}

void ServiceObject::connectByIoType(const char* logTag) {
    auto log = [&](const char* text) {
        if (5 <= g_fileLog.verbosity()) g_fileLog.Log(5, logTag, text);
    };
    int rc = 0;
    switch (m_ioType) {
    case IO_ETHERNET:
        log("    | Creating  Report Channel (client sockets)...");
        // A non-numeric port string makes strtol return 0.
        rc = m_connection.useNet(m_clientIP.c_str(), static_cast<int>(std::strtol(m_clientPort.c_str(), nullptr, 10)));
        break;
    case IO_USB:
        log("    | Creating  Report Channel (USB port)...");
        rc = m_connection.useUsb(m_usbPort.c_str());
        break;
    case IO_LPT:
        log("    | Creating  Report Channel (LPT port)...");
        rc = m_connection.useParallel(m_lptPort.c_str());
        break;
    case IO_QUEUE:
        log("    | Creating  Report Channel (print queue)...");
        rc = m_connection.useQueue(m_queueName.c_str());
        break;
    // The default branch covers serial and any other or unset interface type.
    default: {
        log("    | Creating  Report Channel (serial port)...");
        const ComSettings s{m_baudRate, m_byteSizes, m_parity, m_stopBits, m_flowControl};
        rc = m_connection.useSerial(m_serialPort.c_str(), s);
        break;
    }
    }
    // Not an error of the claim: the printer may be switched on later.
    if (rc != 0 && 2 <= g_fileLog.verbosity()) g_fileLog.Log(2, logTag, "Warning: " + transportFailure("Connect", rc));
}

// The connection's own device key is preferred. When the connection has none, the configured port
// is used, so lockClass X with serial port "/dev/ttyS0" gives "X@serial:/dev/ttyS0".
std::string ServiceObject::claimLockName(const char* lockClass) const {
    std::string device = m_connection.deviceKey();
    if (device.empty()) {
        switch (m_ioType) {
        case IO_ETHERNET: device = "net:" + m_clientIP + ":" + m_clientPort; break;
        case IO_USB: device = "usb:" + m_usbPort; break;
        case IO_LPT: device = "parallel:" + m_lptPort; break;
        case IO_QUEUE: device = "queue:" + m_queueName; break;
        default: device = "serial:" + m_serialPort; break;
        }
    }
    // A file name has room for 255 bytes: a longer device name (a USB path)
    // is replaced by its 64-bit FNV-1a digest.
    if (device.size() > 160) {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : device) h = (h ^ c) * 1099511628211ull;
        char digest[17];
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(h));
        // The prefix up to and including the first ':' is kept, so a 200-byte "usb:..." name
        // becomes "usb:" plus 16 hex digits, 20 bytes in all. If there were no ':', npos + 1 wraps
        // to 0 and only the digest would remain.
        device = device.substr(0, device.find(':') + 1) + digest;
    }
    return std::string(lockClass) + "@" + device;
}

int ServiceObject::connectAndTakeClaimLock(const char* logTag, const char* lockClass, std::unique_ptr<NamedLock>& lock,
                                           int timeout) {
    connectByIoType(logTag);
    processClock().sleepFor(std::chrono::milliseconds(150));
    lock = std::make_unique<NamedLock>(claimLockName(lockClass));
    if (5 <= g_fileLog.verbosity()) g_fileLog.Log(5, logTag, "    | Claim lock: " + lock->name());
    // Failed means the lock could not be made (111). Any other outcome that is not Acquired counts
    // as held elsewhere (102). In both cases lock is reset, so a non-null lock means the claim is
    // held.
    const LockWait claim = lock->acquire(timeout);
    if (claim == LockWait::Failed) {
        if (1 <= g_fileLog.verbosity())
            g_fileLog.Log(1, logTag, "Error: ClaimDevice: cannot make the claim lock: " + lock->failureReason());
        lock.reset();
        return OPOS_E_FAILURE;
    }
    if (claim != LockWait::Acquired) {
        if (2 <= g_fileLog.verbosity())
            g_fileLog.Log(2, logTag, "Warning: ClaimDevice: The device has already been claimed by another application.");
        lock.reset();
        return OPOS_E_CLAIMED;
    }
    return OPOS_SUCCESS;
}

std::optional<bool> ServiceObject::readForOpen(const char* logTag, const std::string& deviceClass,
                                               const std::string& nameLine,
                                               const std::function<bool(const std::function<void()>&)>& read) {
    auto log = [&](int level, const std::string& text) {
        if (level <= g_fileLog.verbosity()) g_fileLog.Log(level, logTag, text);
    };
    bool headerWritten = false;
    // headerWritten makes the header callback safe to call more than once. read can therefore
    // write it as soon as the log settings are applied, and the calls after read still guarantee
    // exactly one header.
    auto header = [&] {
        if (headerWritten) return;
        headerWritten = true;
        log(4, std::string(60, '-'));
        log(4, ">>> OpenService");
        log(5, "    | DeviceClass: " + deviceClass);
        log(5, nameLine);
    };
    try {
        const bool ok = read(header);
        header();
        return ok;
    } catch (const ConfigurationStoreError& e) {
        header();
        log(1, std::string("Error: OpenService: ") + e.what());
        m_resultCode = OPOS_E_FAILURE;
        return std::nullopt;
    }
}

std::string ServiceObject::transportFailure(const char* call, int resultCode) {
    // The system's reason is preferred, and KV_ResultName of the code is the fallback when that
    // reason is empty.
    const std::string reason = KV_LastSystemReason();
    return std::string(call) + " fail: " + std::to_string(resultCode) + " (" +
           (!reason.empty() ? reason : std::string(KV_ResultName(resultCode))) + ")";
}

void ServiceObject::noteTimerQuestion(const char* logTag, int transportResult, const char* what,
                                      const char* answeredAgain) {
    // A busy device leaves the failing state and its log timestamp untouched.
    if (transportResult == devio::kConlinkDeviceBusy) return;  // a job has the device; its question keeps the status
    if (transportResult == 0) {
        if (m_timerQuestionFailing && 3 <= g_fileLog.verbosity()) g_fileLog.Log(3, logTag, answeredAgain);
        m_timerQuestionFailing = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    // The first failure is logged at once. While failures continue, another error line appears
    // only once a minute has passed since the last one: failures at 0 s, 20 s and 61 s log at 0 s
    // and 61 s.
    if (!m_timerQuestionFailing || now - m_timerQuestionErrorLogged >= std::chrono::minutes(1)) {
        if (1 <= g_fileLog.verbosity())
            g_fileLog.Log(1, logTag, std::string("Error: ") + what + ": " + transportFailure("QueryCmd", transportResult));
        m_timerQuestionErrorLogged = now;
    }
    m_timerQuestionFailing = true;
}

int ServiceObject::readiness(bool needClaim) const {
    // The claim is checked before the enabled flag, so a device that is neither claimed nor
    // enabled gives 103.
    if (needClaim && !hasFlag(FLAG_CLAIMED)) return OPOS_E_NOTCLAIMED;
    if (!hasFlag(FLAG_DEVICE_ENABLED)) return OPOS_E_DISABLED;
    return 0;
}

HRESULT ServiceObject::handle(DISPID, CallArgs& args) {
    // Fallback for a derived class that handles nothing: every member gets result 111 and S_OK.
    setResult(args, OPOS_E_FAILURE);
    return S_OK;
}


}  // namespace vornik::so
