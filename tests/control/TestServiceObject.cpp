// A small printer service object for the control-object tests, built on the
// same frame, event queue and event path as the real ones. It opens, claims
// and closes; ClaimDevice(n) queues a status-update event with the value n;
// DirectIO(1, n) starts n producer threads that push status updates until
// CloseService (for the stress test).
#include "com/ServiceObject.h"
#include "infra/Errors.h"

#include <atomic>
#include <thread>
#include <vector>

using namespace vornik::platform;
using namespace vornik::so;

namespace {

// Must equal the CLSID that ControlTest registers for Vornik.Test.Printer. Any other CLSID is
// refused below.
const CLSID kTestClsid = guid("{0D0D0D0D-1111-2222-3333-444444444444}");

class TestPrinter final : public ServiceObject {
public:
    // The queue callback turns status-update and output-complete events into fired events. An
    // OposEventError from firing is swallowed inside the callback.
    explicit TestPrinter(IUnknown* outer) : ServiceObject(IOposPrinterInfo(), "CPrinterWindow", outer) {
        m_eventQueue.SetCallback([this](const OposEvent& e) {
            try {
                if (e.type == EVENT_STATUS_UPDATE) m_events.FireStatusUpdateEvent(e.value1);
                else if (e.type == EVENT_OUTPUT_COMPLETE) m_events.FireOutputCompleteEvent(e.value1);
            } catch (const OposEventError&) {
            }
        });
    }
    // Producers are stopped before shutdown, so no thread is still pushing into the queue while it
    // is torn down.
    ~TestPrinter() override {
        stopProducers();
        shutdown();
    }

protected:
    HRESULT handle(DISPID id, CallArgs& a) override {
        switch (id) {
        case vornik::opos::ptr_so_disp::OpenService:
            // Argument 2 of OpenService is the dispatch that fired events go to.
            m_events.Attach(a.dispatch(2));
            setFlag(FLAG_OPENED, true);
            // The queue's allowable and enabled event masks are set before Open returns 0.
            m_eventQueue.SetAllowableEvents(31);
            m_eventQueue.SetEnabledEvents(28);
            setResult(a, 0);
            return S_OK;
        case vornik::opos::ptr_so_disp::ClaimDevice:
            // The first argument of ClaimDevice comes back as the status value, so ClaimDevice(42)
            // later raises status 42.
            m_eventQueue.PushEvent(OposEvent{EVENT_STATUS_UPDATE, a.i4(0)});
            setResult(a, 0);
            return S_OK;
        case vornik::opos::ptr_so_disp::DirectIO:
            // Only command 1 starts producers, and the count is read through the by-reference
            // second argument.
            if (a.i4(0) == 1) startProducers(*a.i4Ref(1));
            setResult(a, 0);
            return S_OK;
        case vornik::opos::ptr_so_disp::GetPropertyNumber:
            *a.retvalI4() = a.i4(0) == 6 ? m_resultCode : 0;
            return S_OK;
        case vornik::opos::ptr_so_disp::CloseService:
            // Producers stop first, and the queue then refuses new events and is cleared before
            // events are detached. Nothing new can be queued while it empties.
            stopProducers();
            m_eventQueue.SetAllowableEvents(0);
            m_eventQueue.ClearEvents();
            m_events.Attach(nullptr);
            setResult(a, 0);
            return S_OK;
        default:
            return ServiceObject::handle(id, a);
        }
    }

private:
    void startProducers(int n) {
        m_running = true;
        for (int i = 0; i < n; ++i)
            m_producers.emplace_back([this, i] {
                int k = 0;
                while (m_running) {
                    try {
                        // A queue error from PushEvent is ignored, and the producer keeps looping
                        // until m_running drops.
                        m_eventQueue.PushEvent(OposEvent{EVENT_STATUS_UPDATE, i * 100000 + k++});
                    } catch (const OposQueueError&) {
                    }
                    std::this_thread::yield();
                }
            });
    }
    void stopProducers() {
        // Clearing the flag first lets each loop end so that join returns. A second call, from the
        // destructor after CloseService, finds the vector empty and joins nothing.
        m_running = false;
        for (auto& t : m_producers) t.join();
        m_producers.clear();
    }

    // Atomic because the producer threads read it while the owning thread writes it.
    std::atomic<bool> m_running{false};
    std::vector<std::thread> m_producers;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid,
                                                                           void** object) {
    // The out pointer is reset before any check, so every failure leaves it null.
    if (!object) return E_POINTER;
    *object = nullptr;
    if (clsid != kTestClsid) return CLASS_E_CLASSNOTAVAILABLE;
    // Under COM reference counting, QueryInterface gives the caller its own reference on success.
    // Release then drops the local one, leaving the caller as the holder.
    auto* factory = new ClassFactory([](IUnknown* outer) { return new TestPrinter(outer); });
    const HRESULT hr = factory->QueryInterface(iid, object);
    factory->Release();
    return hr;
}
