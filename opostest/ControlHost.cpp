/*
 * Turns a failed invoke's HRESULT into readable text and gives a control a dispatch sink for its
 * status-update events. DirectControlHost makes the sink with a handler that forwards to
 * raiseStatusUpdate, and hands it to the control. Its event pumps then raise those updates on the
 * calling thread. The destructor undoes this in reverse order, so the control stops pointing at
 * the sink before the sink's reference is released.
 */
#include "ControlHost.h"

#include "DispatchError.h"
#include "platform/Com.h"
#include "vornik/OposControl.h"

#include <cstdio>

namespace vornik::opostest {

using namespace platform;

DispatchError::DispatchError(std::int32_t hr, std::u16string description)
    : std::runtime_error("dispatch call failed"), m_hr(hr), m_description(std::move(description)) {}

// Codes not listed keep the general text. The numeric code is always appended, e.g. "Type
// mismatch. (0x........)".
std::u16string describeInvokeFailure(std::int32_t hr) {
    const char* text = "The call to the control failed.";
    switch (hr) {
        case DISP_E_MEMBERNOTFOUND:
            text = "Member not found.";
            break;
        case DISP_E_TYPEMISMATCH:
            text = "Type mismatch.";
            break;
        case DISP_E_BADPARAMCOUNT:
            text = "Invalid number of parameters.";
            break;
        case DISP_E_PARAMNOTFOUND:
            text = "Parameter not found.";
            break;
        case DISP_E_EXCEPTION:
            text = "Exception occurred.";
            break;
        case E_FAIL:
            text = "Unspecified error";
            break;
        case E_POINTER:
            text = "Invalid pointer";
            break;
        default:
            break;
    }
    char buf[96];
    std::snprintf(buf, sizeof buf, "%s (0x%08X)", text, static_cast<unsigned>(hr));
    std::u16string out;
    // Widens the formatted text one byte at a time, which holds because every text above is plain
    // ASCII.
    for (const char* p = buf; *p; ++p) out += static_cast<char16_t>(static_cast<unsigned char>(*p));
    return out;
}

namespace {

// Its interface info lists one member, with one I4 argument.
class StatusEventSink final : public DispatchObject {
public:
    explicit StatusEventSink(std::function<void(int)> handler)
        : DispatchObject(info()), m_handler(std::move(handler)) {}

    static const InterfaceInfo& info() {
        static const InterfaceInfo i{u"_IOPOSEvents",
                                     IID_NULL,
                                     u"",
                                     {{opos::event_disp::StatusUpdateEvent, u"StatusUpdateEvent", {ParamKind::InI4}}}};
        return i;
    }

protected:
    // Only the status-update id reaches the handler, with its first argument; every other id is
    // accepted and ignored.
    HRESULT call(DISPID id, CallArgs& args) override {
        if (id == opos::event_disp::StatusUpdateEvent && m_handler) m_handler(args.i4(0));
        return S_OK;
    }

private:
    std::function<void(int)> m_handler;
};

}  // namespace

IDispatch* createStatusEventSink(std::function<void(int status)> handler) {
    return new StatusEventSink(std::move(handler));
}

DirectControlHost::DirectControlHost(std::unique_ptr<opos::OposControl> control) : m_control(std::move(control)) {
    // The handler captures this, so the sink must be detached from the control before the host
    // goes away; the destructor does that.
    m_sink = createStatusEventSink([this](int status) { raiseStatusUpdate(status); });
    m_control->setEventSink(m_sink);
}

// Detaches the sink first, so the control never calls a sink that has been released; then drops
// the reference the sink was created with.
DirectControlHost::~DirectControlHost() {
    m_control->setEventSink(nullptr);
    m_sink->Release();
    m_control.reset();
}

IDispatch* DirectControlHost::dispatch() { return m_control->dispatch(); }

int DirectControlHost::pumpEvents() { return m_control->dispatchEvents(); }

// Returns 0 without pumping when no event arrives within timeoutMs.
int DirectControlHost::waitAndPumpEvents(int timeoutMs) {
    return m_control->waitForEvent(timeoutMs) ? m_control->dispatchEvents() : 0;
}

}  // namespace vornik::opostest
