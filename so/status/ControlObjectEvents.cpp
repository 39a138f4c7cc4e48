/*
 * Forwards a service object's events to its control object's dispatch interface. Attach resolves
 * the five event-method names to dispatch ids once, and each Fire method invokes the matching id
 * with one integer argument. The mutex guards only the interface pointer and the ids. Calls out to
 * the interface run outside it, with a reference held for as long as the call lasts.
 */
#include "status/ControlObjectEvents.h"

#include "infra/Errors.h"

namespace vornik::so {

using namespace platform;

namespace {
const char16_t* const kEventMethodNames[] = {u"SOData", u"SODirectIO", u"SOError", u"SOStatusUpdate", u"SOOutputComplete"};
constexpr std::uint32_t kLookupLocale = 0x0800;
constexpr std::uint32_t kInvokeLocale = 0x0400;
}  // namespace

ControlObjectEvents::~ControlObjectEvents() { Attach(nullptr); }

void ControlObjectEvents::Attach(IDispatch* dispatch) {
    // The names are looked up before the lock is taken, so a slow GetIDsOfNames does not hold up a
    // concurrent fire; with a null dispatch every id stays 0.
    DISPID ids[kNames] = {0, 0, 0, 0, 0};
    if (dispatch) {
        dispatch->AddRef();
        for (int i = 0; i < kNames; ++i) {
            const std::u16string name = kEventMethodNames[i];
            DISPID id = 0;
            if (FAILED(dispatch->GetIDsOfNames(IID_NULL, &name, 1, kLookupLocale, &id))) id = 0;
            ids[i] = id;
        }
    }
    IDispatch* old = nullptr;
    {
        std::lock_guard<std::mutex> g(m_lock);
        old = m_dispatch;
        m_dispatch = dispatch;
        for (int i = 0; i < kNames; ++i) m_ids[i] = ids[i];
    }
    // The previous interface is released after the swap and outside the lock; the destructor's
    // Attach(nullptr) releases the last one this way.
    if (old) old->Release();
}

DISPID ControlObjectEvents::dispid(Name name) const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_ids[name];
}

void ControlObjectEvents::fire(Name name, int value, const char* failure) {
    IDispatch* dispatch = nullptr;
    DISPID id = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        dispatch = m_dispatch;
        id = m_ids[name];
        // The AddRef under the lock keeps the interface alive even if another thread's Attach
        // releases its reference while Invoke runs.
        if (dispatch) dispatch->AddRef();
    }
    if (!dispatch) throw OposEventError(failure);
    std::vector<VARIANT> args{VARIANT::I4(value)};
    VARIANT result;
    const HRESULT hr = dispatch->Invoke(id, IID_NULL, kInvokeLocale, DISPATCH_METHOD, args, &result);
    dispatch->Release();
    if (FAILED(hr)) throw OposEventError(failure);
}

void ControlObjectEvents::FireDataEvent(int status) { fire(SOData, status, msg::kFireDataFailed); }
void ControlObjectEvents::FireStatusUpdateEvent(int status) { fire(SOStatusUpdate, status, msg::kFireStatusUpdateFailed); }
void ControlObjectEvents::FireOutputCompleteEvent(int outputId) {
    fire(SOOutputComplete, outputId, msg::kFireOutputCompleteFailed);
}
void ControlObjectEvents::FireErrorEvent(int resultCode) { fire(SOError, resultCode, msg::kFireErrorFailed); }

}  // namespace vornik::so
