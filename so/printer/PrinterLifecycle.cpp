// The printer service object: open, claim, enable, release, close, health.

#include "Printer.h"
#include "PrinterInternal.h"

#include "device/DeviceConfig.h"
#include "infra/BinaryConversion.h"
#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "infra/Text.h"
#include "pipeline/StoredImages.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Image.h"

#include <conlink/Conlink.h>
#include <conlink/ConlinkPresence.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace vornik::so {

using namespace platform;
using namespace printer_detail;

namespace {

const char kMutexName[] = "Vornik_OposPrinter";

}  // namespace

// ---------------------------------------------------------------------------
// Life cycle

int ZoriraRIdirOzereza::OpenService(const std::u16string& deviceClass, const std::u16string& deviceName,
                                    IDispatch* dispatch) {
    // Opening again first closes. A claimed device is released (and so disabled), the event sink
    // is detached, and the stored bitmaps and logos are freed, so nothing from an earlier open
    // carries into this one.
    CloseService();
    // The process takes its locale from the environment once: setlocale is
    // not safe while another thread (another printer opening) uses it.
    static std::once_flag localeSet;
    std::call_once(localeSet, [] { std::setlocale(LC_ALL, ""); });
    const std::string cls = ansi(deviceClass), ldn = ansi(deviceName);
    // The configuration starts from the current character set and paper type, so whatever the
    // reader leaves untouched keeps its value. Both are copied back below even when the read
    // fails.
    PrinterConfig config{m_characterSet, m_paperType};
    std::string error;
    // The lambda hands readForOpen's header callback on to ReadPrinterConfiguration. An empty
    // result means readForOpen ended the call itself, with its code already in m_resultCode. A
    // value holds whether the configuration was read.
    const auto read = readForOpen(kTag, cls, "    | DeviceName:  " + ldn, [&](const std::function<void()>& header) {
        return ReadPrinterConfiguration(*this, config, cls, ldn, kTag, &error, header);
    });
    if (!read) return m_resultCode;
    const bool ok = *read;
    m_characterSet = config.codePage;
    m_paperType = config.paperType;
    if (!ok) {
        log(1, "Error: OpenService: " + error);
        // The opened flag is never set on this path, so ClaimDevice later answers OPOS_E_CLOSED.
        // Both the return and the open result carry OPOS_ORS_CONFIG.
        m_resultCode = m_openResult = OPOS_ORS_CONFIG;
        log(5, "    | pRC: " + NumToString(m_resultCode));
        log(4, "<<< OpenService");
        return OPOS_ORS_CONFIG;
    }
    m_deviceName = "Rivedu " + m_model + " Printer";
    m_deviceDescription = "Rivedu " + m_model + " POS Printer";

    // Every open puts the receipt properties, mapping mode, page mode state and error fields back
    // to fixed defaults, whatever an earlier session left.
    m_recLineChars = 42;
    m_recLineWidthDots = 576;
    m_recLineHeight = m_recLineSpacing = 0;
    m_recLinesToPaperCut = 5;
    m_recNearEnd = m_recSidewaysMaxChars = m_recSidewaysMaxLines = 0;
    m_recEmpty = m_coverOpen = 0;
    m_errorString.clear();
    m_mapCharacterSet = m_rotateSpecial = m_errorLevel = 1;
    m_mapMode = PTR_MM_DOTS;
    m_flagWhenIdle = 0;
    m_pageModeStation = m_pageModeHorizontalPosition = m_pageModePrintDirection = m_pageModeVerticalPosition = 0;
    m_pageModeState = PTR_PM_NORMAL;
    std::memset(m_printerStatusBytes, 0, sizeof m_printerStatusBytes);
    m_outputId = 0;
    // Clears the transaction and rotation holds that TransactionPrint and RotatePrint set, and the
    // rotation goes back to normal with them.
    m_outputMode = 0;
    m_rotation = PTR_RP_NORMAL;
    m_longestLine = 0;
    m_replyDecoded = false;

    m_events.Attach(dispatch);
    // The opened flag and idle state come last, after every field is reset, and only on this
    // successful path.
    setOpenedFlags();
    m_state = OPOS_S_IDLE;
    m_resultCode = m_openResult = 0;
    log(5, "    | pRC: 0");
    log(4, "<<< OpenService");
    return 0;
}

int ZoriraRIdirOzereza::CloseService() {
    MethodTrace trace(kTag, "CloseService");
    // Releasing, detaching and the closed state happen only for an opened service. The result is 0
    // and the stored tables are freed either way, which lets OpenService call this when nothing is
    // open.
    if (hasFlag(FLAG_OPENED)) {
        if (hasFlag(FLAG_CLAIMED)) ReleaseDevice();
        setFlag(FLAG_OPENED, false);
        m_state = OPOS_S_CLOSED;
        m_events.Attach(nullptr);
    }
    m_resultCode = 0;
    // These tables are not members: they are the ones SetBitmap fills and buildPrefix and
    // appendBottomLogo read.
    FreeBitmapEntries(g_storedBitmaps, kStoredBitmapCount);
    FreeBitmapEntries(g_logos, kLogoCount);
    log(5, "    | pRC: 0");
    return 0;
}

int ZoriraRIdirOzereza::ClaimDevice(int timeout) {
    log(4, ">>> ClaimDevice");
    log(5, "    | Timeout: " + NumToString(timeout));
    log(5, "    | Mutex:   " + NumToString(static_cast<const void*>(m_mutex.get())));
    int rc = 0;
    // A second claim by the same object returns 0 without taking the lock again or checking the
    // hardware.
    if (hasFlag(FLAG_CLAIMED)) {
        log(5, "    | Device claimed already by this app.");
    } else if (!hasFlag(FLAG_OPENED)) {
        rc = OPOS_E_CLOSED;
    } else {
        // Serial ports and USB printers must be attached; network printers,
        // parallel ports and print queues are not checked.
        bool present = true;
        if (m_ioType == IO_USB) {
            // A USB port string at least kUsbPathMinLength long holds the vendor and product ids
            // at fixed offsets, and those are looked up among attached devices. A shorter string
            // counts as present only if it starts with '/'.
            const bool longEnough = m_usbPort.size() >= devio::kUsbPathMinLength;
            present = longEnough ? devio::isUsbDeviceAttached(m_usbPort.substr(devio::kUsbPathVidOffset, devio::kUsbPathIdLength),
                                                              m_usbPort.substr(devio::kUsbPathPidOffset, devio::kUsbPathIdLength))
                                 : m_usbPort.rfind('/', 0) == 0;  // a device node given as a path
        } else if (m_ioType != IO_ETHERNET && m_ioType != IO_LPT && m_ioType != IO_QUEUE) {
            present = devio::isSerialPortAttached(m_serialPort);
        }
        // Missing hardware returns before connecting, so no lock is taken and the object stays
        // unclaimed.
        if (!present) {
            m_resultCode = OPOS_E_NOHARDWARE;
            log(4, "<<< ClaimDevice");
            return OPOS_E_NOHARDWARE;
        }
        // Only OPOS_SUCCESS marks the object claimed; any other code is returned with the claim
        // flag still clear.
        rc = connectAndTakeClaimLock(kTag, kMutexName, m_mutex, timeout);
        if (rc == OPOS_SUCCESS) setFlag(FLAG_CLAIMED, true);
    }
    m_resultCode = rc;
    log(5, "    | pRC: " + NumToString(rc));
    log(4, "<<< ClaimDevice");
    return rc;
}

int ZoriraRIdirOzereza::ReleaseDevice() {
    MethodTrace trace(kTag, "ReleaseDevice");
    log(5, "    | Mutex:   " + NumToString(static_cast<const void*>(m_mutex.get())));
    int rc = 0;
    if (!hasFlag(FLAG_CLAIMED)) {
        log(2, "Warning: ReleaseDevice: Cannot release a device that has not been claimed.");
        rc = OPOS_E_NOTCLAIMED;
    } else {
        // Disabling first stops the timers, and the event queue is then closed and emptied, so
        // nothing queued is delivered after the release.
        if (hasFlag(FLAG_DEVICE_ENABLED)) DeviceEnable(false);
        m_eventQueue.SetAllowableEvents(0);
        m_eventQueue.ClearEvents();
        // What release() returns only decides the log line: the lock object is dropped and the
        // claim cleared in both cases.
        if (m_mutex && m_mutex->release()) log(5, "    | Released the mutex that grants exclusive access.");
        m_mutex.reset();
        setFlag(FLAG_CLAIMED, false);
    }
    m_resultCode = rc;
    log(5, "    | pRC: " + NumToString(rc));
    return rc;
}

void ZoriraRIdirOzereza::DeviceEnable(bool enable) {
    m_resultCode = 0;
    MethodTrace trace(kTag, "DeviceEnable");
    log(5, std::string("    | Enable:       ") + (enable ? "1" : "0"));
    log(5, "    | IOTypeIdx: " + NumToString(m_ioType));
    log(5, "    | ModelNumber:  " + m_model);
    // Only a change of state acts. Enabling an enabled device, or disabling a disabled one, does
    // nothing but reset m_resultCode to 0.
    if (enable && !hasFlag(FLAG_DEVICE_ENABLED)) {
        if (m_ioType == IO_ETHERNET) {
            log(5, "    | Waiting for device to be released by other applications...");
            // Every enable of a network printer blocks the caller for 4 seconds; other connection
            // types go on at once.
            processClock().sleepFor(std::chrono::milliseconds(4000));
        }
        m_eventQueue.SetAllowableEvents(EVENT_MASK_ALL);
        m_eventQueue.SetEnabledEvents(EVENT_MASK_PRINTER);
        // Data events join the printer mask only if the data-event flag was already set before
        // enabling.
        if (hasFlag(FLAG_DATA_EVENT_ENABLED)) m_eventQueue.SetEnabledEvents(m_eventQueue.GetEnabledEvents() | EVENT_DATA);
        DeviceCommEnable(true);
        setFlag(FLAG_DEVICE_ENABLED, true);
        // Timer A runs at statusPollIntervalMs() and timer B every 1000 ms; disabling kills both.
        window().SetTimer(kTimerA, statusPollIntervalMs());
        window().SetTimer(kTimerB, 1000);
    } else if (!enable && hasFlag(FLAG_DEVICE_ENABLED)) {
        m_eventQueue.SetAllowableEvents(0);
        // DeviceCommEnable returns true for both directions, so the enabled flag is always cleared
        // here.
        if (DeviceCommEnable(false)) setFlag(FLAG_DEVICE_ENABLED, false);
        window().KillTimer(kTimerA);
        window().KillTimer(kTimerB);
        log(5, "    | Waiting for device to be claimed by other applications...");
        processClock().sleepFor(std::chrono::milliseconds(1000));
    }
}

bool ZoriraRIdirOzereza::DeviceCommEnable(bool) {
    MethodTrace trace(kTag, "DeviceCommEnable");
    return true;
}

int ZoriraRIdirOzereza::COFreezeEvents(bool freeze) {
    log(5, std::string("    | Freeze: ") + (freeze ? "1" : "0"));
    setFlag(FLAG_CO_FROZEN, freeze);
    // FreezeEvents runs after the flag is set, so it sees the new value.
    FreezeEvents();
    m_resultCode = 0;
    return 0;
}

// The internal and interactive levels only set the text and never reach the printer; only the
// external level goes to externalCheck. m_resultCode is not touched here.
int ZoriraRIdirOzereza::CheckHealth(int level) {
    switch (level) {
    case OPOS_CH_INTERNAL: m_checkHealthText = "Internal HCheck: Complete"; return 0;
    case OPOS_CH_EXTERNAL: return externalCheck();
    case OPOS_CH_INTERACTIVE: m_checkHealthText = "Interactive HCheck: Complete"; return 0;
    default:
        log(2, "Warning: Invalid CheckHealth level specified.");
        m_checkHealthText = "[Error]";
        return OPOS_E_ILLEGAL;
    }
}

int ZoriraRIdirOzereza::DirectIO(const std::u16string& text) {
    const std::string bytes = decodeInput(text);
    // The decoded bytes go after whatever m_cmd already holds and are sent at once, without the
    // outputHeld test that endOutput makes.
    m_cmd.Append(bytes.data(), static_cast<int>(bytes.size()));
    if (const int rc = sendOutput(); rc != 0) return outputFailed(rc);
    return 0;
}

int ZoriraRIdirOzereza::SendCmd() {
    // m_cmd is sent as it stands and is not cleared here: callers such as closeRotatedPage clear
    // it after the call.
    dumpCmd(m_cmd.Data(), static_cast<std::size_t>(m_cmd.Length()));
    const int rc = connection().send(m_cmd.Data(), m_cmd.Length());
    if (rc != 0) log(1, transportFailure("SendCmd", rc));
    return rc;
}

}  // namespace vornik::so
