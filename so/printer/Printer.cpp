// The printer service object: construction, dispatch, window messages and
// events. The members live in one file per kind beside this one.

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

namespace vornik::so {

using namespace platform;
using namespace printer_detail;

// ResultCode starts as closed until OpenService succeeds. Each event the queue delivers is handed
// to ProcessEvent.
ZoriraRIdirOzereza::ZoriraRIdirOzereza(IUnknown* outer) : ServiceObject(IOposPrinterInfo(), "CPrinterWindow", outer) {
    m_resultCode = OPOS_E_CLOSED;
    // ProcessEvent runs on the event delivery thread. Data, error and auto-disable events
    // therefore only post window messages; the state they change is changed in onMessage on the
    // window thread.
    m_eventQueue.SetCallback([this](const OposEvent& e) { ProcessEvent(e); });
}

ZoriraRIdirOzereza::~ZoriraRIdirOzereza() { shutdown(); }

// A message is written only when its level is at or below the file log's verbosity, so level 1
// (errors) is the last to be silenced.
void ZoriraRIdirOzereza::log(int level, const std::string& text) const {
    if (level <= g_fileLog.verbosity()) g_fileLog.Log(level, kTag, text);
}

std::string ZoriraRIdirOzereza::decodeInput(const std::u16string& text) {
    // Text goes to the printer in the code page of its CharacterSet.
    const unsigned codePage = characterSetChoice(m_characterSet).textCodePage;
    // Code page 0 stands for the system ANSI code page; any other CharacterSet converts through
    // its own code page.
    const std::string bytes = codePage == 0 ? ansi(text) : utf16ToCodePage(text, codePage);
    // Text the conversion cannot decode would print nothing and report success.
    if (!FitsBinaryConversion(bytes, binaryConversion()))
        refuse(OPOS_E_ILLEGAL, "Invalid data for the BinaryConversion in force");
    // The decode runs only after FitsBinaryConversion passed, so a failed decode never reaches the
    // buffer.
    return DecodeBinaryConversion(bytes, binaryConversion());
}

void ZoriraRIdirOzereza::refuse(int resultCode, const char* message) {
    // ResultCode is set before the throw so the catch in dispatchMember reports this code rather
    // than the generic 106.
    m_resultCode = resultCode;
    throw OposError(message);
}

int ZoriraRIdirOzereza::sendOutput(bool keepBuffer) {
    const int rc = SendCmd();
    // A failed send empties the buffer even when keepBuffer asks to keep it, so the failed job
    // cannot go out again with the next one.
    if (!keepBuffer || rc != 0) m_cmd.Clear();
    if (rc == 0) {
        // The window handler raises OutputComplete (with a new output id) only in AsyncMode; in
        // synchronous mode the message changes nothing.
        window().SendMessage(kOutputCompleteMessage, 0, 0);
    } else if (hasFlag(FLAG_ASYNC_MODE)) {
        try {
            // The error event carries 112 when the transport's wait ran out, else 111, with the
            // transport's result as its extended code. A full queue only logs, so the caller still
            // gets rc.
            m_eventQueue.PushEvent(OposEvent{EVENT_ERROR, devio::lastFailureTimedOut() ? OPOS_E_TIMEOUT : OPOS_E_FAILURE, rc});
        } catch (const OposQueueError& e) {
            log(1, std::string("Error: ErrorEvent ") + e.what());
        }
    }
    return rc;
}

int ZoriraRIdirOzereza::outputFailed(int transportResult) {
    // Same 112/111 choice as the asynchronous error event, so a synchronous failure and an
    // asynchronous one report alike.
    m_resultCode = devio::lastFailureTimedOut() ? OPOS_E_TIMEOUT : OPOS_E_FAILURE;
    m_resultCodeExtended = transportResult;
    noteFailureReason(transportResult);
    return m_resultCode;
}

void ZoriraRIdirOzereza::noteFailureReason(int transportResult) {
    const std::string reason = KV_LastSystemReason();
    // The system's reason is preferred; the transport's result name is used only when the system
    // gave none.
    m_failureReason = !reason.empty() ? reason : std::string(KV_ResultName(transportResult));
    m_errorString = m_failureReason;
}

void ZoriraRIdirOzereza::requireStation(int station, const char* message) {
    if (station != PTR_S_RECEIPT) {
        refuse(OPOS_E_ILLEGAL, message);
    }
}

// ---------------------------------------------------------------------------
// Dispatch

HRESULT ZoriraRIdirOzereza::handle(DISPID id, CallArgs& a) {
    // A refused or failed call leaves the command buffer as it found it:
    // nothing of it comes out with the next job.
    const int bufferBefore = m_cmd.Length();
    // Example: the buffer holds 100 bytes, and a call appends 20 and then fails. ResultCode is
    // non-zero and the length is 120, so the buffer is cut back to 100. A call that emptied the
    // buffer is not restored, and a successful call keeps all it added.
    const HRESULT hr = dispatchMember(id, a);
    if (m_resultCode != 0 && m_cmd.Length() > bufferBefore) m_cmd.Truncate(bufferBefore);
    return hr;
}

HRESULT ZoriraRIdirOzereza::dispatchMember(DISPID id, CallArgs& a) {
    namespace P = opos::ptr_so_disp;
    try {
        switch (id) {
        case P::COFreezeEvents: setResult(a, COFreezeEvents(a.boolean(0))); break;
        case P::GetPropertyNumber: *a.retvalI4() = GetPropertyNumber(a.i4(0)); break;
        case P::SetPropertyNumber: SetPropertyNumber(a.i4(0), a.i4(1)); break;
        case P::GetPropertyString: *a.retvalBstr() = GetPropertyString(a.i4(0)); break;
        case P::SetPropertyString: SetPropertyString(a.i4(0), a.bstr(1)); break;
        case P::OpenService: setResult(a, OpenService(a.bstr(0), a.bstr(1), a.dispatch(2))); break;
        case P::CloseService: setResult(a, CloseService()); break;
        case P::ClaimDevice: setResult(a, ClaimDevice(a.i4(0))); break;
        case P::ReleaseDevice: setResult(a, ReleaseDevice()); break;
        case P::GetOpenResult: setResult(a, m_openResult); break;
        case P::CheckHealth: setResult(a, CheckHealth(a.i4(0))); break;
        case P::ClearInput:
            m_eventQueue.RemoveEventsOfType(EVENT_DATA);
            m_eventQueue.RemoveEventsOfType(EVENT_ERROR);
            setResult(a, 0);
            break;
        case P::ClearOutput:
            m_cmd.Clear();
            setResult(a, 0);
            break;
        case P::DirectIO:
            // Both by-reference arguments must be present; DirectIO reads only the string.
            if (!a.i4Ref(1) || !a.bstrRef(2)) {
                refuse(OPOS_E_ILLEGAL, "DirectIO:pRC NULL");
            }
            setResult(a, DirectIO(*a.bstrRef(2)));
            break;
        case P::ResetStatistics:
        // Statistics are not kept: both calls report 106 after logging the buffer.
        case P::UpdateStatistics:
            log(5, "    | statisticsBuffer = " + ansi(a.bstr(0)));
            m_resultCodeExtended = 0;
            setResult(a, OPOS_E_ILLEGAL);
            break;
        case P::RetrieveStatistics:
            if (a.bstrRef(0)) log(5, "    | String: " + ansi(*a.bstrRef(0)));
            break;
        case P::CompareFirmwareVersion:
        case P::UpdateFirmware: break;  // nothing to compare or update; no result is stored
        case P::PrintNormal: PrintNormal(a.i4(0), a.bstr(1), false); break;
        case P::PrintImmediate:
            PrintNormal(a.i4(0), a.bstr(1), true);
            *a.retvalI4() = m_resultCode;
            break;
        case P::PrintTwoNormal:
            // Even when claimed and enabled the result stays 106. Only the extended code is then
            // set to success.
            m_resultCode = OPOS_E_ILLEGAL;
            if (!hasFlag(FLAG_CLAIMED)) m_resultCode = OPOS_E_NOTCLAIMED;
            else if (!hasFlag(FLAG_DEVICE_ENABLED)) m_resultCode = OPOS_E_DISABLED;
            else m_resultCodeExtended = kExtendedSuccess;
            *a.retvalI4() = m_resultCode;
            break;
        case P::ValidateData: setResult(a, ValidateData(a.i4(0), a.bstr(1))); break;
        case P::CutPaper: setResult(a, CutPaper(a.i4(0))); break;
        case P::MarkFeed: setResult(a, MarkFeed(a.i4(0))); break;
        case P::TransactionPrint: setResult(a, TransactionPrint(a.i4(0), a.i4(1))); break;
        case P::RotatePrint: setResult(a, RotatePrint(a.i4(0), a.i4(1))); break;
        case P::BeginInsertion:
        case P::BeginRemoval:
        case P::EndInsertion:
        case P::EndRemoval:
        case P::ChangePrintSide: setResult(a, OPOS_E_ILLEGAL); break;
        case P::PageModePrint: PageModePrint(a.i4(0)); break;
        case P::ClearPrintArea: setResult(a, ClearPrintArea()); break;
        case P::DrawRuledLine: setResult(a, DrawRuledLine(a.i4(0))); break;
        case P::PrintBarCode:
            setResult(a, PrintBarCode(a.i4(0), a.bstr(1), a.i4(2), a.i4(3), a.i4(4), a.i4(5), a.i4(6)));
            break;
        case P::PrintBitmap: setResult(a, PrintBitmap(a.i4(0), a.bstr(1), a.i4(2), a.i4(3))); break;
        case P::SetBitmap: setResult(a, SetBitmap(a.i4(0), a.i4(1), a.bstr(2), a.i4(3), a.i4(4))); break;
        case P::PrintMemoryBitmap: PrintMemoryBitmap(a.i4(0), a.bstr(1), a.i4(2), a.i4(3), a.i4(4)); break;
        case P::SetLogo:
            log(4, ">>> SetLogo");
            // refuse never returns, so this case ends here and never runs into the default.
            refuse(OPOS_E_ILLEGAL, "SetLogo location error");
        default: setResult(a, OPOS_E_ILLEGAL); break;
        }
    } catch (const OposError& e) {
        log(1, std::string("Error: ") + e.what());
        // A refusal is never a success, whatever ResultCode held before it.
        setResult(a, m_resultCode != 0 ? m_resultCode : OPOS_E_ILLEGAL);
    } catch (const KVError& e) {
        log(1, std::string("Error: ") + e.what());
        // Transport-level failures are reported as 111 with no extended code set here.
        setResult(a, OPOS_E_FAILURE);
    }
    return S_OK;
}

void ZoriraRIdirOzereza::onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) {
    switch (message) {
    case WM_TIMER_MESSAGE:
        log(4, ">>> OnReconnectTimeout" + NumToString(static_cast<int>(wParam)));
        // Only timer A polls the idle status; any other timer id is just logged.
        if (wParam == kTimerA) pollIdleStatus();
        break;
    case kDataEventMessage:
        try {
            m_events.FireDataEvent(static_cast<int>(wParam));
        } catch (const KVError& e) {
            log(1, std::string("Error: OnDataEvent") + e.what());
        }
        break;
    case kErrorEventMessage:
        // The error event has been queued by now; the state and ErrorString are set here on the
        // window thread so the application's handler can read them.
        m_state = OPOS_S_ERROR;
        m_errorLevel = 1;
        m_errorString = m_failureReason;  // the error event's cause, for the application's handler
        break;
    case kOutputCompleteMessage:
        if (hasFlag(FLAG_ASYNC_MODE)) {
            // The id rises once per completed asynchronous job and is the value the OutputComplete
            // event carries.
            ++m_outputId;
            try {
                m_eventQueue.PushEvent(OposEvent{EVENT_OUTPUT_COMPLETE, m_outputId});
            } catch (const OposQueueError& e) {
                log(1, std::string("Error: OutputComplete ") + e.what());
            }
        }
        break;
    // Disabling runs on the window thread because the request came from the event thread.
    case kAutoDisableMessage: DeviceEnable(false); break;
    default: break;
    }
}

void ZoriraRIdirOzereza::ProcessEvent(const OposEvent& e) {
    MethodTrace trace(kTag, "ProcessEvent", NumToString(e.type));
    switch (e.type) {
    case EVENT_DATA: {
        MethodTrace handler(kTag, "HandleDataEvent");
        // The data event's value travels as wParam and is fired on the window thread.
        window().SendMessage(kDataEventMessage, static_cast<std::uintptr_t>(e.value1), 0);
        break;
    }
    case EVENT_ERROR: {
        MethodTrace handler(kTag, "HandleErrorEvent");
        // The window marks the error state before the event fires, so the handler sees state error
        // and the failure reason.
        window().SendMessage(kErrorEventMessage, 0, 0);
        try {
            // When CheckErrorEvent throws, the error event is not fired and only a log line
            // remains.
            CheckErrorEvent(e);
            m_events.FireErrorEvent(e.value1);
        } catch (const OposEventError& err) {
            log(1, std::string("Error: HandleErrorEvent") + err.what());
        }
        break;
    }
    case EVENT_OUTPUT_COMPLETE: {
        MethodTrace handler(kTag, "HandleOutputCompleteEvent");
        try {
            // When the check throws, no OutputComplete is fired for this id.
            CheckOutputCompleteEvent(e);
            m_events.FireOutputCompleteEvent(e.value1);
        } catch (const OposEventError& err) {
            log(1, std::string("Error: HandleOutputCompleteEvent") + err.what());
        }
        break;
    }
    case EVENT_STATUS_UPDATE: HandleStatusUpdateEvent(e, kTag); break;
    // The disable itself must run on the window thread, which owns the device state.
    case EVENT_DISABLE_REQUEST: window().SendMessage(kAutoDisableMessage, 0, 0); break;
    default: break;
    }
}

// Returns a new object on the heap; the caller takes ownership of it.
DispatchObject* CreatePrinterServiceObject(IUnknown* outer) { return new ZoriraRIdirOzereza(outer); }

}  // namespace vornik::so
