// Where a control object lives and how calls reach it.
//
// A control object is called from one thread only: the thread that owns it.
// A ControlHost owns one control object and runs each call on its thread
// (run()); the wrappers (COPOSPOSPrinter1, COPOSCashDrawer) go through it for
// every invoke. The control's status-update events (event dispatch id 5) are
// raised through onStatusUpdate on the thread of the pages.
//
// DirectControlHost keeps the control on the calling thread: run() calls at
// once and pumpEvents() raises waiting events. The program uses the threaded
// host of ThreadedControlHost.h, which keeps the window responsive while a
// call runs.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace vornik::platform {
class IDispatch;
}
namespace vornik::opos {
class OposControl;
}

namespace vornik::opostest {

// Which member of the control a call invokes (its dispatch id and kind of invoke).
struct CallInfo {
    int dispid = 0;
    std::uint16_t flags = 0;
};

class ControlHost {
public:
    virtual ~ControlHost() = default;
    // Runs call on the control's thread and returns when it has run.
    virtual void run(const std::function<void()>& call) = 0;
    // The same for one invoke of the control; a host that shows what it
    // waits for takes the member from info.
    virtual void runCall(const std::function<void()>& call, CallInfo info) {
        (void)info;
        run(call);
    }
    // The control's dispatch interface; only to be invoked inside run().
    virtual platform::IDispatch* dispatch() = 0;

    // Raised with the status of each status-update event.
    std::function<void(int status)> onStatusUpdate;

protected:
    void raiseStatusUpdate(int status) {
        if (onStatusUpdate) onStatusUpdate(status);
    }
};

// An event sink for a control: a dispatch object whose member 5 takes the
// status of a status-update event. Returns it holding one reference.
platform::IDispatch* createStatusEventSink(std::function<void(int status)> handler);

class DirectControlHost final : public ControlHost {
public:
    explicit DirectControlHost(std::unique_ptr<opos::OposControl> control);
    ~DirectControlHost() override;

    void run(const std::function<void()>& call) override { call(); }
    platform::IDispatch* dispatch() override;

    opos::OposControl& control() { return *m_control; }
    // Raises the events that have arrived; returns how many.
    int pumpEvents();
    // Waits up to timeoutMs for events, then raises them.
    int waitAndPumpEvents(int timeoutMs);

private:
    std::unique_ptr<opos::OposControl> m_control;
    platform::IDispatch* m_sink;
};

}  // namespace vornik::opostest
