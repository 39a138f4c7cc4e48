// The cash drawer service object CCashDrawer: a drawer on the drawer-kick
// connector of a printer. It uses its printer's connection settings (the
// drawer's "Uses" LDN), kicks the drawer with ESC p and follows the drawer
// switch through the printer's real-time status byte (bit 0x04 set while the
// drawer is closed), asked when the drawer is enabled and then polled on
// timer 10. The drawer is sharable: enabled without a claim, it makes its
// connection to its printer when it first needs one.
#include "com/ServiceObject.h"
#include "device/DeviceConfig.h"
#include "infra/DriverLog.h"
#include "infra/Errors.h"
#include "infra/Text.h"
#include "pipeline/Cmd.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/NamedLock.h"
#include "infra/BinaryConversion.h"
#include "status/CommData.h"

#include <conlink/Conlink.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>

namespace vornik::so {

using namespace platform;

namespace {

const char kTag[] = "CCashDrawer";
const char kMutexName[] = "QuorvaneOposCashDrawer";
constexpr int kTimerPoll = 10, kTimerIdle = 11;
// The drawer switch asked by the timer (or at enable) is answered within this
// long, the wait for a printer busy with a job included.
constexpr int kSwitchQuestionMs = 1000;
// A printer with no endpoint (a USB printer not attached) is tried again this often by the poll.
constexpr auto kPollConnectInterval = std::chrono::minutes(1);

class CCashDrawer final : public ServiceObject, public CCommData {
public:
    explicit CCashDrawer(IUnknown* outer) : ServiceObject(ICCashDrawerInfo(), "CCashDrawerWindow", outer) {
        m_resultCode = OPOS_E_CLOSED;
        m_deviceName = "Rivedu Printer/CashDrawer";
        m_deviceDescription = "Rivedu Ventrix/2xxx Single-Cable Printer/CashDrawer";
        m_eventQueue.SetCallback([this](const OposEvent& e) { ProcessEvent(e); });
    }

    ~CCashDrawer() override { shutdown(); }

    void ProcessCommData(const std::string& reply) override;

protected:
    HRESULT handle(DISPID id, CallArgs& a) override;
    void onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;

private:
    int OpenService(const std::u16string& deviceClass, const std::u16string& deviceName, IDispatch* dispatch);
    int CloseService();
    int ClaimDevice(int timeout);
    int ReleaseDevice();
    void DeviceEnable(bool enable);
    void OpenDrawer();
    void OnReadTimeout(unsigned timerId);
    // Connects to the printer of Uses when this object has no connection yet
    // (an enabled drawer that was never claimed).
    void ensureConnection();
    // Asks the printer's state (DLE EOT 1) and takes the drawer switch from
    // it. boundMs > 0 bounds the whole question (the timer's). 0 or the
    // transport's result; kConlinkDeviceBusy when the printer stayed busy.
    int askSwitch(int boundMs);
    void pollSwitch();
    void ProcessEvent(const OposEvent& e);
    int GetPropertyNumber(int pidx);
    void SetPropertyNumber(int pidx, int value);
    std::u16string GetPropertyString(int pidx);
    void log(int level, const std::string& text) const {
        if (level <= g_fileLog.verbosity()) g_fileLog.Log(level, kTag, text);
    }

    std::unique_ptr<NamedLock> m_mutex;
    DrawerConfig m_config{"", 2, 48, 48};
    int m_state = OPOS_S_CLOSED;
    int m_openResult = 0;
    int m_resultCodeExtended = 0;
    int m_powerNotify = 0;
    int m_drawerOpened = 0;
    int m_capStatus = 0, m_capStatusMultiDrawerDetect = 0;
    unsigned char m_lastStatus[4] = {0, 0, 0, 0};
    // The poll's last try to connect to a printer that had no endpoint (a USB
    // printer not attached): tried again once a minute, not every second.
    std::optional<std::chrono::steady_clock::time_point> m_pollConnectTried;
    std::string m_checkHealthText, m_deviceName, m_deviceDescription;
};

HRESULT CCashDrawer::handle(DISPID id, CallArgs& a) {
    namespace D = opos::cash_so_disp;
    try {
        switch (id) {
        case D::OpenService: setResult(a, OpenService(a.bstr(0), a.bstr(1), a.dispatch(2))); break;
        case D::CloseService: setResult(a, CloseService()); break;
        case D::ClaimDevice: setResult(a, ClaimDevice(a.i4(0))); break;
        case D::ReleaseDevice: setResult(a, ReleaseDevice()); break;
        case D::CheckHealth:
            if (a.i4(0) >= 1 && a.i4(0) <= 3) {
                static const char* const texts[] = {"Internal HCheck: Complete", "External HCheck: Complete",
                                                    "Interactive HCheck: Complete"};
                m_checkHealthText = texts[a.i4(0) - 1];
                setResult(a, 0);
            } else {
                log(2, "Warning: Invalid CheckHealth level specified.");
                m_checkHealthText = "[Error]";
                setResult(a, OPOS_E_ILLEGAL);
            }
            break;
        case D::ClearInput:
            m_eventQueue.RemoveEventsOfType(EVENT_DATA);
            m_eventQueue.RemoveEventsOfType(EVENT_ERROR);
            setResult(a, 0);
            break;
        case D::COFreezeEvents:
            setFlag(FLAG_CO_FROZEN, a.boolean(0));
            FreezeEvents();
            setResult(a, 0);
            break;
        case D::DirectIO: break;  // does nothing and stores no result
        case D::GetOpenResult: setResult(a, m_openResult); break;
        case D::GetPropertyNumber: *a.retvalI4() = GetPropertyNumber(a.i4(0)); break;
        case D::GetPropertyString: *a.retvalBstr() = GetPropertyString(a.i4(0)); break;
        case D::SetPropertyNumber: SetPropertyNumber(a.i4(0), a.i4(1)); break;
        case D::SetPropertyString:
            log(2, "Warning: Invalid property number specified.");
            m_resultCode = OPOS_E_ILLEGAL;
            break;
        case D::ResetStatistics:
        case D::UpdateStatistics:
            m_resultCodeExtended = 0;
            setResult(a, OPOS_E_ILLEGAL);
            break;
        case D::RetrieveStatistics: break;
        case D::OpenDrawer: OpenDrawer(); break;
        case D::WaitForDrawerClose: m_resultCode = OPOS_E_ILLEGAL; break;
        default: setResult(a, OPOS_E_ILLEGAL); break;
        }
    } catch (const KVError& e) {
        log(1, std::string("Error: ") + e.what());
        setResult(a, OPOS_E_FAILURE);
    }
    return S_OK;
}

void CCashDrawer::onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
    if (message == WM_TIMER_MESSAGE) OnReadTimeout(static_cast<unsigned>(wParam));
    else if (message == kAutoDisableMessage) DeviceEnable(false);
    // 1125 and 1126 are ignored by the drawer's window.
}

void CCashDrawer::ProcessEvent(const OposEvent& e) {
    switch (e.type) {
    case EVENT_STATUS_UPDATE: HandleStatusUpdateEvent(e, kTag); break;
    case EVENT_DATA:
        setFlag(0x8000, false);
        setFlag(FLAG_DATA_EVENT_ENABLED, false);
        window().PostMessage(kDataEventMessage);
        break;
    case EVENT_ERROR:
        setFlag(0x8000, false);
        window().PostMessage(kErrorEventMessage);
        break;
    case EVENT_DISABLE_REQUEST: window().SendMessage(kAutoDisableMessage); break;
    default: break;
    }
}

int CCashDrawer::OpenService(const std::u16string& deviceClass, const std::u16string& deviceName, IDispatch* dispatch) {
    const std::string cls = utf16ToAnsi(deviceClass), ldn = utf16ToAnsi(deviceName);
    std::string error;
    DrawerConfig config = m_config;
    const auto read = readForOpen(kTag, cls, "    | DeviceName: " + ldn, [&](const std::function<void()>& header) {
        return ReadDrawerConfiguration(*this, config, cls, ldn, kTag, &error, header);
    });
    if (!read) return m_resultCode;
    const bool ok = *read;
    if (!ok) {
        log(1, "Error: OpenService: " + error);
        m_resultCode = m_openResult = OPOS_ORS_CONFIG;
        log(4, "<<< OpenService");
        return OPOS_ORS_CONFIG;
    }
    m_config = config;
    connection().clear();  // the printer of this LDN is connected at the claim or when first needed
    m_events.Attach(dispatch);
    m_checkHealthText = "[Error]";
    m_capStatus = m_capStatusMultiDrawerDetect = 1;
    setOpenedFlags();
    m_state = OPOS_S_IDLE;
    m_lastStatus[0] = 0;
    m_drawerOpened = 0;
    m_resultCode = m_openResult = 0;
    log(5, "    | pRC: 0");
    log(4, "<<< OpenService");
    return 0;
}

int CCashDrawer::CloseService() {
    if (hasFlag(FLAG_CLAIMED)) ReleaseDevice();
    if (hasFlag(FLAG_DEVICE_ENABLED)) DeviceEnable(false);
    m_mutex.reset();
    m_events.Attach(nullptr);
    setFlag(FLAG_OPENED, false);
    m_state = OPOS_S_CLOSED;
    m_resultCode = 0;
    return 0;
}

int CCashDrawer::ClaimDevice(int timeout) {
    log(4, ">>> ClaimDevice");
    int rc = 0;
    if (hasFlag(FLAG_CLAIMED)) {
        rc = 0;
    } else if (!hasFlag(FLAG_OPENED)) {
        rc = OPOS_E_CLOSED;
    } else {
        rc = connectAndTakeClaimLock(kTag, kMutexName, m_mutex, timeout);
        if (rc == OPOS_SUCCESS) setFlag(FLAG_CLAIMED, true);
    }
    m_resultCode = rc;
    log(4, "<<< ClaimDevice");
    return rc;
}

int CCashDrawer::ReleaseDevice() {
    if (!hasFlag(FLAG_CLAIMED)) {
        log(2, "Warning: ReleaseDevice: Cannot release a device that has not been claimed.");
        return m_resultCode = OPOS_E_NOTCLAIMED;
    }
    if (hasFlag(FLAG_DEVICE_ENABLED)) DeviceEnable(false);
    m_eventQueue.SetAllowableEvents(0);
    m_eventQueue.ClearEvents();
    if (m_mutex && m_mutex->release()) log(5, "    | Released the mutex that grants exclusive access.");
    m_mutex.reset();
    setFlag(FLAG_CLAIMED, false);
    return m_resultCode = 0;
}

void CCashDrawer::DeviceEnable(bool enable) {
    m_resultCode = 0;
    log(4, ">>> DeviceEnable");
    log(5, std::string("    | Enable: ") + (enable ? "1" : "0"));
    if (enable && !hasFlag(FLAG_DEVICE_ENABLED)) {
        m_eventQueue.SetAllowableEvents(EVENT_MASK_ALL);
        m_eventQueue.SetEnabledEvents(EVENT_MASK_DRAWER | (hasFlag(FLAG_DATA_EVENT_ENABLED) ? EVENT_DATA : 0));
        log(4, ">>> DeviceCommEnable");
        log(4, "<<< DeviceCommEnable");
        setFlag(FLAG_DEVICE_ENABLED, true);
        // DrawerOpened tells the truth from the start, not from the first tick.
        m_pollConnectTried.reset();
        pollSwitch();
        window().SetTimer(kTimerPoll, 1000);
        window().SetTimer(kTimerIdle, 1000);
    } else if (!enable && hasFlag(FLAG_DEVICE_ENABLED)) {
        m_eventQueue.SetAllowableEvents(0);
        log(4, ">>> DeviceCommEnable");
        log(4, "<<< DeviceCommEnable");
        setFlag(FLAG_DEVICE_ENABLED, false);
        window().KillTimer(kTimerPoll);
        window().KillTimer(kTimerIdle);
        log(5, "    | Waiting for device to be claimed by other applications...");
    }
    log(4, "<<< DeviceEnable");
}

void CCashDrawer::OpenDrawer() {
    log(4, ">>> OpenDrawer");
    m_resultCode = OPOS_E_ILLEGAL;
    if (!hasFlag(FLAG_DEVICE_ENABLED)) {
        m_resultCode = OPOS_E_DISABLED;
        log(4, "<<< OpenDrawer");
        return;
    }
    ensureConnection();
    // The printer is asked first, as before a print: a printer that does not
    // answer (switched off, or connected but not reading) does not take the
    // kick either, and the caller hears so instead of a success.
    if (m_ioType != IO_QUEUE) {
        if (const int rc = askSwitch(0); rc != 0) {
            log(1, transportFailure("QueryCmd", rc));
            m_resultCode = devio::lastFailureTimedOut() ? OPOS_E_TIMEOUT : OPOS_E_FAILURE;
            m_resultCodeExtended = rc;
            log(4, "<<< OpenDrawer");
            return;
        }
    }
    EscCmd cmd;
    cmd.KickDrawer(m_config.connectPin == 5 ? 49 : 48, m_config.pulseOnTime & 0xFF, m_config.pulseOffTime);
    dumpCmd(cmd.Data(), static_cast<std::size_t>(cmd.Length()));
    if (const int rc = connection().send(cmd.Data(), cmd.Length()); rc != 0) {
        // The kick did not reach the printer: the drawer stays shut, and the
        // caller must not be told otherwise.
        log(1, transportFailure("SendCmd", rc));
        m_resultCode = devio::lastFailureTimedOut() ? OPOS_E_TIMEOUT : OPOS_E_FAILURE;
        m_resultCodeExtended = rc;
        log(4, "<<< OpenDrawer");
        return;
    }
    m_resultCode = 0;
    m_lastStatus[0] = 0;
    m_drawerOpened = 1;
    log(4, "<<< OpenDrawer");
}

void CCashDrawer::OnReadTimeout(unsigned timerId) {
    log(4, ">>> OnReadTimeout");
    if (timerId == kTimerPoll) pollSwitch();
    log(4, "<<< OnReadTimeout");
}

void CCashDrawer::ensureConnection() {
    if (!connection().hasEndpoint()) connectByIoType(kTag);
}

int CCashDrawer::askSwitch(int boundMs) {
    EscCmd cmd;
    cmd.QueryPrinterState();
    unsigned char reply[64] = {};
    int length = sizeof reply;
    dumpCmd(cmd.Data(), static_cast<std::size_t>(cmd.Length()));
    const int rc = connection().converse(
        [&](devio::Conversation& c) { return c.ask(cmd.Data(), cmd.Length(), reply, &length); }, boundMs);
    if (rc == 0 && length > 0) ProcessCommData(std::string{static_cast<char>(reply[0]), '\0', '\0', '\0'});
    return rc;
}

void CCashDrawer::pollSwitch() {
    // An enabled drawer asks its printer once a second, claimed or not (it is
    // sharable); a print queue gives no status. The device access serializes
    // the question with the printer's own traffic on the same device, and the
    // bound keeps it from holding the printer while a job waits.
    if (!hasFlag(FLAG_DEVICE_ENABLED) || m_ioType == IO_QUEUE) return;
    if (!connection().hasEndpoint()) {
        const auto now = std::chrono::steady_clock::now();
        if (m_pollConnectTried && now - *m_pollConnectTried < kPollConnectInterval) return;
        m_pollConnectTried = now;
        ensureConnection();
    }
    noteTimerQuestion(kTag, askSwitch(kSwitchQuestionMs), "drawer poll", "The printer answers the drawer's question again.");
}

void CCashDrawer::ProcessCommData(const std::string& reply) {
    if (reply.size() < 4) return;
    std::string hex;
    for (unsigned char c : reply) hex += ByteToHex(c);
    log(5, "    | ProcessCommData: " + hex);
    log(5, "    | m_KVPrinterStatus: " + NumToString(static_cast<int>(m_lastStatus[0])));
    const unsigned char s = m_lastStatus[0], b = static_cast<unsigned char>(reply[0]);
    if (s != b) {
        try {
            if (((s & 0x04) || s == 0) && !(b & 0x04)) {
                m_drawerOpened = 1;
                m_eventQueue.PushEvent(OposEvent{EVENT_STATUS_UPDATE, CASH_SUE_DRAWEROPEN});
                log(4, "CASH_SUE_DRAWEROPEN");
            }
            if (!(s & 0x04) && (b & 0x04)) {
                m_drawerOpened = 0;
                m_eventQueue.PushEvent(OposEvent{EVENT_STATUS_UPDATE, CASH_SUE_DRAWERCLOSED});
                log(4, "CASH_SUE_DRAWERCLOSED");
            }
        } catch (const OposQueueError& e) {
            log(1, std::string("ProcessCommData: qErr") + e.what());
        }
    }
    for (int i = 0; i < 4; ++i) m_lastStatus[i] = static_cast<unsigned char>(reply[i]);
    commArbiter().setLastStatus(reply.substr(0, 4));
}

int CCashDrawer::GetPropertyNumber(int pidx) {
    const int previousResult = m_resultCode, previousExtended = m_resultCodeExtended;
    m_resultCode = 0;
    if (pidx != PIDX_ResultCode) m_resultCodeExtended = 0;  // read next, after ResultCode
    int value = 0;
    switch (pidx) {
    case PIDX_Claimed: value = hasFlag(FLAG_CLAIMED); break;
    case PIDX_DataEventEnabled: value = hasFlag(FLAG_DATA_EVENT_ENABLED); break;
    case PIDX_DeviceEnabled: value = hasFlag(FLAG_DEVICE_ENABLED); break;
    case PIDX_FreezeEvents: value = hasFlag(FLAG_FREEZE_EVENTS); break;
    case PIDX_ResultCode: value = previousResult; break;
    case PIDX_ResultCodeExtended: value = previousExtended; break;
    case PIDX_ServiceObjectVersion: value = 1008003; break;
    case PIDX_State: value = m_state; break;
    case PIDX_AutoDisable: value = hasFlag(FLAG_AUTO_DISABLE); break;
    case PIDX_BinaryConversion: value = binaryConversion(); break;
    case PIDX_DataCount: value = m_eventQueue.EventCount(EVENT_DATA); break;
    case PIDX_PowerNotify: case PIDX_CapPowerReporting: case PIDX_CapUpdateStatistics: value = 0; break;
    case PIDX_PowerState: value = 2000; break;
    case PIDX_CapStatisticsReporting: value = 1; break;
    case PIDXCash_DrawerOpened: value = m_drawerOpened; break;
    case PIDXCash_CapStatus: value = m_capStatus; break;
    case PIDXCash_CapStatusMultiDrawerDetect: value = m_capStatusMultiDrawerDetect; break;
    default:
        log(2, "Warning: Invalid property number specified.");
        m_resultCode = OPOS_E_ILLEGAL;
        break;
    }
    log(5, "    | pNumber: " + NumToString(value));
    return value;
}

void CCashDrawer::SetPropertyNumber(int pidx, int value) {
    m_resultCode = m_resultCodeExtended = 0;
    switch (pidx) {
    case PIDX_DataEventEnabled: DataEventEnable(value != 0); break;
    case PIDX_DeviceEnabled: DeviceEnable(value != 0); break;  // no claim needed
    case PIDX_FreezeEvents: setFreezeEventsProperty(value != 0); break;
    case PIDX_AutoDisable: setAutoDisableProperty(value != 0); break;
    case PIDX_BinaryConversion: setBinaryConversion(value); break;
    case PIDX_PowerNotify:
        if (value == 0 || value == 1) {
            m_powerNotify = value;
            break;
        }
        [[fallthrough]];
    default:
        log(2, "Warning: Invalid property number specified.");
        m_resultCode = OPOS_E_ILLEGAL;
        break;
    }
}

std::u16string CCashDrawer::GetPropertyString(int pidx) {
    m_resultCode = m_resultCodeExtended = 0;
    std::string text;
    switch (pidx) {
    case PIDX_CheckHealthText: text = m_checkHealthText; break;
    case PIDX_DeviceDescription: text = m_deviceDescription; break;
    case PIDX_DeviceName: text = m_deviceName; break;
    case PIDX_ServiceObjectDescription: text = "KV OPOS Service Object"; break;
    default:
        log(2, "Warning: Invalid property number specified.");
        text = "[Error]";
        m_resultCode = OPOS_E_ILLEGAL;
        break;
    }
    return ansiToUtf16(EncodeBinaryConversion(text, binaryConversion()));
}

}  // namespace

DispatchObject* CreateCashDrawerServiceObject(IUnknown* outer) { return new CCashDrawer(outer); }

}  // namespace vornik::so
