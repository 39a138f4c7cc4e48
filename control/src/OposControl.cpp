/*
 * Implements the Linux OPOS control objects. Open finds the device's ProgID in the registry store,
 * creates the service object and calls its OpenService; every later method and property call then
 * becomes one Invoke on that service, through invokeService. The control's own ControlDispatch
 * takes calls back from the service: event methods are queued under a lock from any thread and
 * signalled through an eventfd, while dispatchEvents drains them on the application thread into
 * the callbacks and an optional sink. Other dispatch calls are routed through tables to the
 * control's own methods. Method result codes are cached so ResultCode stays readable until the
 * next property access.
 */
#include "vornik/OposControl.h"

#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace vornik::opos {

using namespace platform;

namespace {

// The LDN key path is this prefix, then the class, a backslash and the LDN.
const char16_t kServiceOpos[] = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\";

// The ProgID stored as the default value of the LDN's key; empty when none.
// *storeFailed is set when the configuration store itself cannot be read.
std::u16string progIdOf(const std::u16string& deviceClass, const std::u16string& ldn, bool* storeFailed) {
    HKEY key = nullptr;
    const LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServiceOpos + deviceClass + u"\\" + ldn, &key);
    *storeFailed = isStoreFailure(opened);
    // A missing key gives an empty ProgID; the caller treats that as no such device unless the
    // store itself failed.
    if (opened != ERROR_SUCCESS) return {};
    std::u16string value;
    DWORD type = 0, size = 0;
    // The first query passes no buffer, only to learn the type and the size in bytes; two bytes
    // make one UTF-16 unit, so a 12-byte value gives 6 units.
    LONG rc = RegQueryValueExW(key, u"", &type, nullptr, &size);
    // A value that is not a string, or is shorter than one unit, leaves the ProgID empty.
    if (rc == ERROR_SUCCESS && type == REG_SZ && size >= 2) {
        value.resize(size / 2);
        rc = RegQueryValueExW(key, u"", &type, value.data(), &size);
        if (rc != ERROR_SUCCESS) value.clear();
        // The stored size may include the terminating NUL; cutting at the first NUL drops it, so 6
        // units holding 5 characters and a NUL become 5.
        if (auto nul = value.find(u'\0'); nul != std::u16string::npos) value.resize(nul);
    }
    *storeFailed = isStoreFailure(rc);
    RegCloseKey(key);
    return value;
}

// The control object has no log of its own, and the driver's log cannot be
// opened when its settings cannot be read: an Open that finds no service
// says why on the standard error stream, in one line.
void reportNoService(const std::u16string& deviceClass, const std::u16string& ldn, const std::string& why) {
    std::fprintf(stderr, "vornik: %s Open \"%s\": no service (104): %s\n", utf16ToUtf8(deviceClass).c_str(),
                 utf16ToUtf8(ldn).c_str(), why.c_str());
}

// Maps each argument kind to a VARIANT; the Ref kinds pass the caller's pointers through, so the
// service can write into the caller's int or string.
VARIANT toVariant(ArgValue& a) {
    switch (a.type) {
    case ArgValue::I4: return VARIANT::I4(a.i4);
    case ArgValue::Bool: return VARIANT::Bool(a.i4 != 0);
    case ArgValue::Bstr: return VARIANT::Bstr(a.bstr);
    case ArgValue::I4Ref: return VARIANT::I4Ref(a.i4Ref);
    case ArgValue::BstrRef: return VARIANT::BstrRef(a.bstrRef);
    }
    // Reached only for a type value outside the enum; it yields an empty VARIANT.
    return VARIANT{};
}

// Member kinds of the control's own dispatch interface.
enum class Kind { Method, NumberProperty, BoolProperty, StringProperty };

// Printer control members by dispatch id: properties map to a property index.
struct PropertyMember {
    DISPID id;
    Kind kind;
    // The property index passed to the service's get and set property calls.
    int pidx;
};

namespace D = ptr_disp;
// Only properties listed here can be reached by id through the control's dispatch interface; the
// typed C++ getters, such as CoverOpen, reach others directly by index.
const PropertyMember kPrinterProperties[] = {
    {D::BinaryConversion, Kind::NumberProperty, PIDX_BinaryConversion},
    {D::CheckHealthText, Kind::StringProperty, PIDX_CheckHealthText},
    {D::DeviceEnabled, Kind::BoolProperty, PIDX_DeviceEnabled},
    {D::ResultCode, Kind::NumberProperty, PIDX_ResultCode},
    {D::ResultCodeExtended, Kind::NumberProperty, PIDX_ResultCodeExtended},
    {D::State, Kind::NumberProperty, PIDX_State},
    {D::AsyncMode, Kind::BoolProperty, PIDXPtr_AsyncMode},
    {D::CapCharacterSet, Kind::NumberProperty, PIDXPtr_CapCharacterSet},
    {D::CapRecBarCode, Kind::BoolProperty, PIDXPtr_CapRecBarCode},
    {D::CapRecBitmap, Kind::BoolProperty, PIDXPtr_CapRecBitmap},
    {D::CapRecBold, Kind::BoolProperty, PIDXPtr_CapRecBold},
    {D::CapRecDhigh, Kind::BoolProperty, PIDXPtr_CapRecDhigh},
    {D::CapRecDwide, Kind::BoolProperty, PIDXPtr_CapRecDwide},
    {D::CapRecDwideDhigh, Kind::BoolProperty, PIDXPtr_CapRecDwideDhigh},
    {D::CapRecEmptySensor, Kind::BoolProperty, PIDXPtr_CapRecEmptySensor},
    {D::CapRecItalic, Kind::BoolProperty, PIDXPtr_CapRecItalic},
    {D::CapRecLeft90, Kind::BoolProperty, PIDXPtr_CapRecLeft90},
    {D::CapRecNearEndSensor, Kind::BoolProperty, PIDXPtr_CapRecNearEndSensor},
    {D::CapRecPapercut, Kind::BoolProperty, PIDXPtr_CapRecPapercut},
    {D::CapRecPresent, Kind::BoolProperty, PIDXPtr_CapRecPresent},
    {D::CapRecRight90, Kind::BoolProperty, PIDXPtr_CapRecRight90},
    {D::CapRecRotate180, Kind::BoolProperty, PIDXPtr_CapRecRotate180},
    {D::CapRecStamp, Kind::BoolProperty, PIDXPtr_CapRecStamp},
    {D::CapRecUnderline, Kind::BoolProperty, PIDXPtr_CapRecUnderline},
    {D::CapRecPageMode, Kind::BoolProperty, PIDXPtr_CapRecPageMode},
    {D::CharacterSet, Kind::NumberProperty, PIDXPtr_CharacterSet},
    {D::MapMode, Kind::NumberProperty, PIDXPtr_MapMode},
    {D::RecLineHeight, Kind::NumberProperty, PIDXPtr_RecLineHeight},
    {D::RecLineSpacing, Kind::NumberProperty, PIDXPtr_RecLineSpacing},
    {D::RecLinesToPaperCut, Kind::NumberProperty, PIDXPtr_RecLinesToPaperCut},
    {D::RecLineWidth, Kind::NumberProperty, PIDXPtr_RecLineWidth},
    {D::CapRecCartridgeSensor, Kind::NumberProperty, PIDXPtr_CapRecCartridgeSensor},
    {D::CapRecColor, Kind::NumberProperty, PIDXPtr_CapRecColor},
    {D::CapRecMarkFeed, Kind::NumberProperty, PIDXPtr_CapRecMarkFeed},
    {D::PageModeHorizontalPosition, Kind::NumberProperty, PIDXPtr_PageModeHorizontalPosition},
    {D::PageModePrintArea, Kind::StringProperty, PIDXPtr_PageModePrintArea},
    {D::PageModePrintDirection, Kind::NumberProperty, PIDXPtr_PageModePrintDirection},
    {D::PageModeVerticalPosition, Kind::NumberProperty, PIDXPtr_PageModeVerticalPosition},
    {D::CapRecRuledLine, Kind::NumberProperty, PIDXPtr_CapRecRuledLine},
};

// A drawer answers only these three properties by id; DrawerOpened is reachable only through its
// C++ method.
const PropertyMember kDrawerProperties[] = {
    {cash_disp::DeviceEnabled, Kind::BoolProperty, PIDX_DeviceEnabled},
    {cash_disp::ResultCode, Kind::NumberProperty, PIDX_ResultCode},
    {cash_disp::ResultCodeExtended, Kind::NumberProperty, PIDX_ResultCodeExtended},
};

// The event methods the service object calls, and the ids they carry here.
struct EventMethod {
    const char16_t* name;
    DISPID id;
    ControlEvent::Kind kind;
};
// GetIDsOfNames resolves these names to ids, and Invoke on one of these ids with DISPATCH_METHOD
// queues an event instead of calling a member.
const EventMethod kEventMethods[] = {
    {u"SOData", event_disp::DataEvent, ControlEvent::Data},
    {u"SODirectIO", event_disp::DirectIOEvent, ControlEvent::DirectIO},
    {u"SOError", event_disp::ErrorEvent, ControlEvent::Error},
    {u"SOOutputComplete", event_disp::OutputCompleteEvent, ControlEvent::OutputComplete},
    {u"SOStatusUpdate", event_disp::StatusUpdateEvent, ControlEvent::StatusUpdate},
};

// A missing argument reads as 0 and a VT_BOOL argument as 0 or 1; any other type is read through
// lVal.
std::int32_t intArg(const std::vector<VARIANT>& args, std::size_t i) {
    if (i >= args.size()) return 0;
    return args[i].vt == VT_BOOL ? (args[i].boolVal ? 1 : 0) : args[i].lVal;
}
// A missing argument reads as an empty string.
std::u16string textArg(const std::vector<VARIANT>& args, std::size_t i) {
    return i < args.size() ? args[i].bstrVal : std::u16string();
}

}  // namespace

// The control's own dispatch interface. It holds no reference on its
// control: the control owns it and outlives it as an object; once the control
// is gone, calls into it fail.
class ControlDispatch final : public IDispatch {
public:
    // The owner pointer is not reference-counted; detach clears it when the control goes away.
    explicit ControlDispatch(OposControl* owner) : m_owner(owner) {}

    // Clearing it under the lock means an event arriving on another thread either finishes
    // queueing first or sees null and fails.
    void detach() {
        std::lock_guard<std::mutex> g(m_lock);
        m_owner = nullptr;
    }

    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IDispatch) {
            *object = static_cast<IDispatch*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at 1 for the control's own reference, which the control's destructor
    // releases; the object deletes itself when the last holder releases it.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0) delete this;
        return n;
    }

    // Only the first name of a request is resolved, and only to an event method; later names and
    // any unknown name get DISPID_UNKNOWN and make the whole call return DISP_E_UNKNOWNNAME,
    // although the known ids are still filled in.
    HRESULT GetIDsOfNames(const IID&, const std::u16string* names, unsigned count, std::uint32_t, DISPID* ids) override {
        if (!names || !ids) return E_POINTER;
        HRESULT hr = S_OK;
        for (unsigned i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (const auto& e : kEventMethods)
                if (i == 0 && names[i] == e.name) ids[i] = e.id;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }

    HRESULT Invoke(DISPID id, const IID&, std::uint32_t, std::uint16_t flags, std::vector<VARIANT>& args,
                   VARIANT* result) override;

private:
    // The destructor is private, so only Release can delete the object.
    ~ControlDispatch() override = default;
    HRESULT invokeMember(OposControl& c, DISPID id, std::uint16_t flags, std::vector<VARIANT>& args, VARIANT* result);

    std::mutex m_lock;  // guards m_owner against a control being destroyed
    OposControl* m_owner;
    // Atomic so that AddRef and Release can run on different threads.
    std::atomic<ULONG> m_refs{1};
};

HRESULT ControlDispatch::Invoke(DISPID id, const IID&, std::uint32_t, std::uint16_t flags, std::vector<VARIANT>& args,
                                VARIANT* result) {
    // The event methods may come from any thread: queue and return.
    for (const auto& e : kEventMethods) {
        // An event id used without DISPATCH_METHOD falls through to the member lookup below.
        if (e.id != id || flags != DISPATCH_METHOD) continue;
        // The lock is held while queueing, so the owner cannot be detached in the middle of the
        // call; queueEvent itself takes only the events lock.
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_owner) return E_FAIL;
        // Each event carries exactly one value, read as an int.
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        m_owner->queueEvent(ControlEvent{e.kind, intArg(args, 0)});
        return S_OK;
    }
    // Members: the application's thread, which also owns the control's life.
    OposControl* owner;
    {
        // The owner is read under the lock, and the member call then runs without holding it.
        std::lock_guard<std::mutex> g(m_lock);
        owner = m_owner;
    }
    if (!owner) return E_FAIL;
    return invokeMember(*owner, id, flags, args, result);
}

HRESULT ControlDispatch::invokeMember(OposControl& c, DISPID id, std::uint16_t flags, std::vector<VARIANT>& args,
                                      VARIANT* result) {
    // The class name alone decides the member set: anything not named POSPrinter is handled as a
    // drawer and cast to CashDrawer below.
    const bool printer = c.deviceClass() == u"POSPrinter";
    // Methods return their OPOS code as an I4 result; with a null result pointer the code is
    // dropped.
    auto ret = [&](std::int32_t v) {
        if (result) *result = VARIANT::I4(v);
        return S_OK;
    };
    // Properties.
    auto findProperty = [&](const PropertyMember* begin, const PropertyMember* end) -> const PropertyMember* {
        for (auto p = begin; p != end; ++p)
            if (p->id == id) return p;
        return nullptr;
    };
    const PropertyMember* prop = printer ? findProperty(std::begin(kPrinterProperties), std::end(kPrinterProperties))
                                         : findProperty(std::begin(kDrawerProperties), std::end(kDrawerProperties));
    // A property id called only as a method falls through to the method switch; when both get and
    // put flags are set, the put wins.
    if (prop && (flags & (DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT))) {
        if (flags & DISPATCH_PROPERTYPUT) {
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            if (prop->kind == Kind::StringProperty) c.SetPropertyString(prop->pidx, textArg(args, 0));
            else c.SetPropertyNumber(prop->pidx, intArg(args, 0));
            return S_OK;
        }
        // A get takes no arguments.
        if (!args.empty()) return DISP_E_BADPARAMCOUNT;
        if (prop->kind == Kind::StringProperty) {
            if (result) *result = VARIANT::Bstr(c.GetPropertyString(prop->pidx));
            return S_OK;
        }
        const int v = c.GetPropertyNumber(prop->pidx);
        if (prop->kind == Kind::BoolProperty) {
            if (result) *result = VARIANT::Bool(v != 0);
            return S_OK;
        }
        return ret(v);
    }
    // Any id that is not a listed property and is called without DISPATCH_METHOD ends here.
    if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;

    // Methods common to both controls.
    switch (id) {
    case D::CheckHealth: return ret(c.CheckHealth(intArg(args, 0)));
    case D::ClaimDevice: return ret(c.ClaimDevice(intArg(args, 0)));
    case D::Close: return ret(c.Close());
    case D::Open: return ret(c.Open(textArg(args, 0)));
    case D::ReleaseDevice: return ret(c.ReleaseDevice());
    case D::DirectIO: {
        // DirectIO needs its data and text by reference: argument 1 must hold an int pointer and
        // argument 2 a string pointer.
        if (args.size() != 3 || !args[1].plVal || !args[2].pbstrVal) return DISP_E_TYPEMISMATCH;
        int data = *args[1].plVal;
        // The data is copied in, passed by reference and copied back into the caller's VARIANT,
        // while the text is edited in place through its pointer.
        const int rc = c.DirectIO(intArg(args, 0), data, *args[2].pbstrVal);
        *args[1].plVal = data;
        return ret(rc);
    }
    default: break;
    }
    if (!printer) {
        // Beyond the common methods, a drawer answers only OpenDrawer here.
        if (id == cash_disp::OpenDrawer) return ret(static_cast<CashDrawer&>(c).OpenDrawer());
        return DISP_E_MEMBERNOTFOUND;
    }
    // The cast depends on the class check above: a control named POSPrinter was built as a
    // POSPrinter.
    auto& p = static_cast<POSPrinter&>(c);
    // Printer methods with no case here, such as PrintTwoNormal or SetLogo, cannot be reached
    // through this interface.
    switch (id) {
    case D::ClearOutput: return ret(p.ClearOutput());
    case D::CutPaper: return ret(p.CutPaper(intArg(args, 0)));
    case D::PrintBarCode:
        return ret(p.PrintBarCode(intArg(args, 0), textArg(args, 1), intArg(args, 2), intArg(args, 3), intArg(args, 4),
                                  intArg(args, 5), intArg(args, 6)));
    case D::PrintBitmap: return ret(p.PrintBitmap(intArg(args, 0), textArg(args, 1), intArg(args, 2), intArg(args, 3)));
    case D::PrintImmediate: return ret(p.PrintImmediate(intArg(args, 0), textArg(args, 1)));
    case D::PrintNormal: return ret(p.PrintNormal(intArg(args, 0), textArg(args, 1)));
    case D::RotatePrint: return ret(p.RotatePrint(intArg(args, 0), intArg(args, 1)));
    case D::SetBitmap:
        return ret(p.SetBitmap(intArg(args, 0), intArg(args, 1), textArg(args, 2), intArg(args, 3), intArg(args, 4)));
    case D::TransactionPrint: return ret(p.TransactionPrint(intArg(args, 0), intArg(args, 1)));
    case D::ValidateData: return ret(p.ValidateData(intArg(args, 0), textArg(args, 1)));
    case D::MarkFeed: return ret(p.MarkFeed(intArg(args, 0)));
    case D::PageModePrint: return ret(p.PageModePrint(intArg(args, 0)));
    case D::PrintMemoryBitmap:
        return ret(p.PrintMemoryBitmap(intArg(args, 0), textArg(args, 1), intArg(args, 2), intArg(args, 3),
                                       intArg(args, 4)));
    default: return DISP_E_MEMBERNOTFOUND;
    }
}

// ---------------------------------------------------------------------------

OposControl::OposControl(std::u16string deviceClass, ServiceIds ids)
    : m_deviceClass(std::move(deviceClass)), m_ids(ids), m_dispatch(new ControlDispatch(this)) {
    // Non-blocking, so the read in dispatchEvents returns at once when nothing was signalled; if
    // eventfd fails the descriptor stays -1, and events are still queued but not signalled.
    m_eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The order matters: Close runs while the dispatch still reaches this control, detach then makes
// later calls from the service fail instead of touching a destroyed control, and Release drops the
// control's own reference to the dispatch.
OposControl::~OposControl() {
    Close();
    m_dispatch->detach();
    m_dispatch->Release();
    // Releases the sink reference taken in setEventSink.
    setEventSink(nullptr);
    if (m_eventFd >= 0) ::close(m_eventFd);
}

// Every call to the service goes through here. A missing service gives OPOS_E_CLOSED and any
// failed HRESULT gives OPOS_E_FAILURE; with hasResult, an answer that is not an I4 counts as
// OPOS_SUCCESS.
int OposControl::invokeService(int dispid, std::vector<ArgValue>& args, bool hasResult, std::u16string* bstrResult) {
    if (!m_service) return OPOS_E_CLOSED;
    std::vector<VARIANT> variants;
    variants.reserve(args.size());
    for (auto& a : args) variants.push_back(toVariant(a));
    VARIANT result;
    const HRESULT hr = m_service->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, variants, &result);
    if (FAILED(hr)) return OPOS_E_FAILURE;
    if (bstrResult) *bstrResult = result.bstrVal;
    if (!hasResult) return OPOS_SUCCESS;
    return result.vt == VT_I4 ? result.lVal : OPOS_SUCCESS;
}

int OposControl::callService(int dispid, std::vector<ArgValue> args) {
    return rememberResult(invokeService(dispid, args, true, nullptr));
}

int OposControl::rememberResult(int resultCode) {
    m_methodResult = resultCode;
    m_hasMethodResult = true;
    return resultCode;
}

// Clearing the flag first makes GetPropertyNumber ask the service instead of returning the cached
// code; the service's answer is then cached as this method's result.
int OposControl::methodResultFromService() {
    m_hasMethodResult = false;
    return rememberResult(GetPropertyNumber(PIDX_ResultCode));
}

// The return value is dropped; callers read the result afterwards, through methodResultFromService
// or an out argument.
void OposControl::callServiceNoResult(int dispid, std::vector<ArgValue> args) {
    invokeService(dispid, args, false, nullptr);
}

int OposControl::Open(const std::u16string& deviceName) {
    // Any cached method result is dropped, so ResultCode after Open does not report an older
    // method.
    m_hasMethodResult = false;
    // A second Open on an open control fails without touching the service.
    if (m_service) return OPOS_E_ILLEGAL;  // already open
    bool storeFailed = false;
    const std::u16string progId = progIdOf(m_deviceClass, deviceName, &storeFailed);
    if (storeFailed) {  // the configuration cannot be read at all
        reportNoService(m_deviceClass, deviceName, "the configuration store: " + registryFailure());
        // m_closedResult is what ResultCode reports while no service is open, so each failing path
        // stores its code there.
        return m_closedResult = OPOS_E_NOSERVICE;
    }
    // A missing key or an empty ProgID gives OPOS_E_NOEXIST, with no message on stderr.
    if (progId.empty()) return m_closedResult = OPOS_E_NOEXIST;
    IDispatch* service = nullptr;
    // A failed creation and a null service are both treated as no service.
    if (FAILED(CoCreateInstanceByProgID(progId, IID_IDispatch, reinterpret_cast<void**>(&service))) || !service) {
        reportNoService(m_deviceClass, deviceName,
                        "the service object " + utf16ToUtf8(progId) +
                            " cannot be created (is its library registered? see vornik-pos register)");
        return m_closedResult = OPOS_E_NOSERVICE;
    }
    m_service = service;
    std::vector<VARIANT> args{VARIANT::Bstr(m_deviceClass), VARIANT::Bstr(deviceName), VARIANT::Dispatch(m_dispatch)};
    VARIANT result;
    const HRESULT hr = m_service->Invoke(m_ids.openService, IID_NULL, 0, DISPATCH_METHOD, args, &result);
    // A failed Invoke counts as no service, and an answer that is not an I4 counts as success.
    const int rc = FAILED(hr) ? OPOS_E_NOSERVICE : (result.vt == VT_I4 ? result.lVal : OPOS_SUCCESS);
    // On failure the service is released at once, so the control stays closed and a later Open may
    // try again.
    if (rc != OPOS_SUCCESS) {
        m_service->Release();
        m_service = nullptr;
        m_closedResult = rc;
    }
    return rc;
}

int OposControl::Close() {
    m_hasMethodResult = false;
    if (!m_service) return OPOS_E_CLOSED;
    // CloseService's code is returned and also kept in m_closedResult, so ResultCode still reports
    // it after the service is gone.
    const int rc = callService(m_ids.closeService, {});
    m_service->Release();
    m_service = nullptr;
    m_closedResult = rc;
    return rc;
}

int OposControl::ClaimDevice(int timeoutMs) { return callService(m_ids.claimDevice, {ArgValue::Int(timeoutMs)}); }
int OposControl::ReleaseDevice() { return callService(m_ids.releaseDevice, {}); }
int OposControl::CheckHealth(int level) { return callService(m_ids.checkHealth, {ArgValue::Int(level)}); }
int OposControl::ClearInput() { return callService(m_ids.clearInput, {}); }

// The data goes through a std::int32_t local that the service writes through; the text is passed
// by pointer and edited in place.
int OposControl::DirectIO(int command, int& data, std::u16string& text) {
    std::int32_t d = data;
    const int rc = callService(m_ids.directIO, {ArgValue::Int(command), ArgValue::IntRef(&d), ArgValue::TextRef(&text)});
    data = d;
    return rc;
}

int OposControl::GetPropertyNumber(int pidx) {
    // With no service, ResultCode reads OPOS_E_CLOSED, State reads 1, and every other property
    // reads 0.
    if (!m_service) return pidx == PIDX_ResultCode ? OPOS_E_CLOSED : (pidx == PIDX_State ? 1 : 0);
    // The service answers a ResultCode read once (any property access resets
    // it); the result of the last method stays readable until the next access.
    if (pidx == PIDX_ResultCode && m_hasMethodResult) return m_methodResult;
    // Any other property read clears the cached method result, in the same way the service resets
    // its own.
    m_hasMethodResult = false;
    std::vector<ArgValue> args{ArgValue::Int(pidx)};
    // The service's answer is returned as the value; a failed Invoke returns OPOS_E_FAILURE in its
    // place.
    return invokeService(m_ids.getPropertyNumber, args, true, nullptr);
}

void OposControl::SetPropertyNumber(int pidx, int value) {
    m_hasMethodResult = false;
    callServiceNoResult(m_ids.setPropertyNumber, {ArgValue::Int(pidx), ArgValue::Int(value)});
}

std::u16string OposControl::GetPropertyString(int pidx) {
    m_hasMethodResult = false;
    std::u16string text;
    std::vector<ArgValue> args{ArgValue::Int(pidx)};
    // The string comes back as the Invoke result; a closed or failed call leaves it empty.
    invokeService(m_ids.getPropertyString, args, false, &text);
    return text;
}

void OposControl::SetPropertyString(int pidx, const std::u16string& value) {
    m_hasMethodResult = false;
    callServiceNoResult(m_ids.setPropertyString, {ArgValue::Int(pidx), ArgValue::Text(value)});
}

bool OposControl::DeviceEnabled() { return GetPropertyNumber(PIDX_DeviceEnabled) != 0; }
void OposControl::SetDeviceEnabled(bool enabled) { SetPropertyNumber(PIDX_DeviceEnabled, enabled ? 1 : 0); }
bool OposControl::DataEventEnabled() { return GetPropertyNumber(PIDX_DataEventEnabled) != 0; }
void OposControl::SetDataEventEnabled(bool enabled) { SetPropertyNumber(PIDX_DataEventEnabled, enabled ? 1 : 0); }
bool OposControl::FreezeEvents() { return GetPropertyNumber(PIDX_FreezeEvents) != 0; }
void OposControl::SetFreezeEvents(bool freeze) { SetPropertyNumber(PIDX_FreezeEvents, freeze ? 1 : 0); }
bool OposControl::AutoDisable() { return GetPropertyNumber(PIDX_AutoDisable) != 0; }
void OposControl::SetAutoDisable(bool on) { SetPropertyNumber(PIDX_AutoDisable, on ? 1 : 0); }
int OposControl::BinaryConversion() { return GetPropertyNumber(PIDX_BinaryConversion); }
void OposControl::SetBinaryConversion(int conversion) { SetPropertyNumber(PIDX_BinaryConversion, conversion); }
bool OposControl::Claimed() { return GetPropertyNumber(PIDX_Claimed) != 0; }
// With no service this is the code stored by the last Open failure or Close, or 0 before either.
int OposControl::ResultCode() { return m_service ? GetPropertyNumber(PIDX_ResultCode) : m_closedResult; }
int OposControl::ResultCodeExtended() { return GetPropertyNumber(PIDX_ResultCodeExtended); }
int OposControl::State() { return GetPropertyNumber(PIDX_State); }
std::u16string OposControl::CheckHealthText() { return GetPropertyString(PIDX_CheckHealthText); }
std::u16string OposControl::DeviceDescription() { return GetPropertyString(PIDX_DeviceDescription); }
std::u16string OposControl::DeviceName() { return GetPropertyString(PIDX_DeviceName); }
std::u16string OposControl::ServiceObjectDescription() { return GetPropertyString(PIDX_ServiceObjectDescription); }

// ---------------------------------------------------------------------------
// Events

void OposControl::queueEvent(ControlEvent event) {
    {
        // The event is pushed before the counter is bumped, so a non-zero counter means an event
        // waits or has already been taken; a wake can therefore find nothing left, and
        // dispatchEvents then returns 0.
        std::lock_guard<std::mutex> g(m_eventsLock);
        m_events.push_back(event);
    }
    const std::uint64_t one = 1;
    // Each event adds one to the eventfd counter; a failed write is ignored, because only the
    // queue decides what gets dispatched.
    if (m_eventFd >= 0) [[maybe_unused]] auto w = ::write(m_eventFd, &one, sizeof one);
}

int OposControl::eventFd() const { return m_eventFd; }

std::size_t OposControl::pendingEvents() const {
    std::lock_guard<std::mutex> g(m_eventsLock);
    return m_events.size();
}

bool OposControl::waitForEvent(int timeoutMs) {
    // Events that are already queued return at once, without polling.
    if (pendingEvents() > 0) return true;
    pollfd p{m_eventFd, POLLIN, 0};
    // A timeout still returns true if an event was queued meanwhile; with no eventfd, poll ignores
    // the negative descriptor and simply waits out the timeout.
    return ::poll(&p, 1, timeoutMs) > 0 || pendingEvents() > 0;
}

int OposControl::dispatchEvents() {
    std::uint64_t drained;
    // One read resets the counter to zero, however many events were signalled; when nothing was
    // signalled the read fails at once and is ignored.
    [[maybe_unused]] auto r = ::read(m_eventFd, &drained, sizeof drained);
    int n = 0;
    for (;;) {
        ControlEvent e;
        {
            // The lock is released before each callback, so callbacks can query pending events
            // without deadlock, and events that arrive during the loop are dispatched in this same
            // call.
            std::lock_guard<std::mutex> g(m_eventsLock);
            if (m_events.empty()) break;
            e = m_events.front();
            m_events.pop_front();
        }
        ++n;
        switch (e.kind) {
        case ControlEvent::Data: if (onData) onData(e.value); break;
        case ControlEvent::StatusUpdate: if (onStatusUpdate) onStatusUpdate(e.value); break;
        case ControlEvent::OutputComplete: if (onOutputComplete) onOutputComplete(e.value); break;
        case ControlEvent::Error: if (onError) onError(e.value); break;
        // DirectIO events reach no callback, only the sink.
        case ControlEvent::DirectIO: break;
        }
        if (m_sink) {
            std::vector<VARIANT> args{VARIANT::I4(e.value)};
            VARIANT ignored;
            // The sink receives the event kind number as its dispatch id (Data is 1, StatusUpdate
            // 5) and the value as its one argument; its result is ignored.
            m_sink->Invoke(static_cast<DISPID>(e.kind), IID_NULL, 0, DISPATCH_METHOD, args, &ignored);
        }
    }
    return n;
}

IDispatch* OposControl::dispatch() { return m_dispatch; }

// AddRef comes before Release, so setting the same sink again keeps it alive; null clears the
// sink.
void OposControl::setEventSink(IDispatch* sink) {
    if (sink) sink->AddRef();
    if (m_sink) m_sink->Release();
    m_sink = sink;
}

// ---------------------------------------------------------------------------

namespace SO = ptr_so_disp;
namespace CO = cash_so_disp;

// Maps the common life-cycle calls to the printer service's ids; CashDrawer does the same with the
// drawer service's ids.
POSPrinter::POSPrinter()
    : OposControl(u"POSPrinter", ServiceIds{SO::OpenService, SO::CloseService, SO::ClaimDevice, SO::ReleaseDevice, SO::CheckHealth,
                                            SO::ClearInput, SO::DirectIO, SO::GetPropertyNumber, SO::SetPropertyNumber,
                                            SO::GetPropertyString, SO::SetPropertyString, SO::COFreezeEvents}) {}

// PrintNormal gets its code from the service's ResultCode after the call, not from a return value;
// PrintMemoryBitmap, PageModePrint, OpenDrawer and WaitForDrawerClose work the same way.
int POSPrinter::PrintNormal(int station, const std::u16string& data) {
    callServiceNoResult(SO::PrintNormal, {ArgValue::Int(station), ArgValue::Text(data)});
    return methodResultFromService();
}
int POSPrinter::PrintImmediate(int station, const std::u16string& data) {
    return callService(SO::PrintImmediate, {ArgValue::Int(station), ArgValue::Text(data)});
}
int POSPrinter::PrintTwoNormal(int station, const std::u16string& data1, const std::u16string& data2) {
    return callService(SO::PrintTwoNormal, {ArgValue::Int(station), ArgValue::Text(data1), ArgValue::Text(data2)});
}
int POSPrinter::PrintBarCode(int station, const std::u16string& data, int symbology, int height, int width,
                             int alignment, int textPosition) {
    return callService(SO::PrintBarCode, {ArgValue::Int(station), ArgValue::Text(data), ArgValue::Int(symbology),
                            ArgValue::Int(height), ArgValue::Int(width), ArgValue::Int(alignment),
                            ArgValue::Int(textPosition)});
}
int POSPrinter::PrintBitmap(int station, const std::u16string& fileName, int width, int alignment) {
    return callService(SO::PrintBitmap, {ArgValue::Int(station), ArgValue::Text(fileName), ArgValue::Int(width),
                            ArgValue::Int(alignment)});
}
int POSPrinter::PrintMemoryBitmap(int station, const std::u16string& data, int type, int width, int alignment) {
    callServiceNoResult(SO::PrintMemoryBitmap, {ArgValue::Int(station), ArgValue::Text(data), ArgValue::Int(type), ArgValue::Int(width),
                             ArgValue::Int(alignment)});
    return methodResultFromService();
}
int POSPrinter::SetBitmap(int bitmapNumber, int station, const std::u16string& fileName, int width, int alignment) {
    return callService(SO::SetBitmap, {ArgValue::Int(bitmapNumber), ArgValue::Int(station), ArgValue::Text(fileName),
                            ArgValue::Int(width), ArgValue::Int(alignment)});
}
int POSPrinter::SetLogo(int location, const std::u16string& data) {
    return callService(SO::SetLogo, {ArgValue::Int(location), ArgValue::Text(data)});
}
int POSPrinter::CutPaper(int percentage) { return callService(SO::CutPaper, {ArgValue::Int(percentage)}); }
int POSPrinter::MarkFeed(int type) { return callService(SO::MarkFeed, {ArgValue::Int(type)}); }
int POSPrinter::RotatePrint(int station, int rotation) {
    return callService(SO::RotatePrint, {ArgValue::Int(station), ArgValue::Int(rotation)});
}
int POSPrinter::TransactionPrint(int station, int control) {
    return callService(SO::TransactionPrint, {ArgValue::Int(station), ArgValue::Int(control)});
}
int POSPrinter::ValidateData(int station, const std::u16string& data) {
    return callService(SO::ValidateData, {ArgValue::Int(station), ArgValue::Text(data)});
}
int POSPrinter::PageModePrint(int control) {
    callServiceNoResult(SO::PageModePrint, {ArgValue::Int(control)});
    return methodResultFromService();
}
int POSPrinter::ClearPrintArea() {
    // The result comes back through the pointer. When the control is closed no call is made, and
    // OPOS_E_CLOSED is returned without being cached.
    std::int32_t rc = OPOS_E_CLOSED;
    callServiceNoResult(SO::ClearPrintArea, {ArgValue::IntRef(&rc)});
    return isOpen() ? rememberResult(rc) : OPOS_E_CLOSED;
}
int POSPrinter::ClearOutput() { return callService(SO::ClearOutput, {}); }
int POSPrinter::DrawRuledLine(int station, const std::u16string& positionList, int lineDirection, int lineWidth,
                              int lineStyle, int lineColor) {
    // Same out-argument pattern as ClearPrintArea, with the result code as the last argument.
    std::int32_t rc = OPOS_E_CLOSED;
    callServiceNoResult(SO::DrawRuledLine, {ArgValue::Int(station), ArgValue::Text(positionList), ArgValue::Int(lineDirection),
                             ArgValue::Int(lineWidth), ArgValue::Int(lineStyle), ArgValue::Int(lineColor),
                             ArgValue::IntRef(&rc)});
    return isOpen() ? rememberResult(rc) : OPOS_E_CLOSED;
}
int POSPrinter::ChangePrintSide() { return callService(SO::ChangePrintSide, {}); }

bool POSPrinter::AsyncMode() { return GetPropertyNumber(PIDXPtr_AsyncMode) != 0; }
void POSPrinter::SetAsyncMode(bool on) { SetPropertyNumber(PIDXPtr_AsyncMode, on ? 1 : 0); }
int POSPrinter::MapMode() { return GetPropertyNumber(PIDXPtr_MapMode); }
void POSPrinter::SetMapMode(int mode) { SetPropertyNumber(PIDXPtr_MapMode, mode); }
int POSPrinter::CharacterSet() { return GetPropertyNumber(PIDXPtr_CharacterSet); }
void POSPrinter::SetCharacterSet(int characterSet) { SetPropertyNumber(PIDXPtr_CharacterSet, characterSet); }
int POSPrinter::OutputID() { return GetPropertyNumber(PIDX_OutputID); }
bool POSPrinter::CoverOpen() { return GetPropertyNumber(PIDXPtr_CoverOpen) != 0; }
bool POSPrinter::RecEmpty() { return GetPropertyNumber(PIDXPtr_RecEmpty) != 0; }
bool POSPrinter::RecNearEnd() { return GetPropertyNumber(PIDXPtr_RecNearEnd) != 0; }
int POSPrinter::RecLineChars() { return GetPropertyNumber(PIDXPtr_RecLineChars); }
int POSPrinter::RecLineWidth() { return GetPropertyNumber(PIDXPtr_RecLineWidth); }
std::u16string POSPrinter::ErrorString() { return GetPropertyString(PIDXPtr_ErrorString); }

// Same common-call mapping as POSPrinter, using the drawer service's ids.
CashDrawer::CashDrawer() : OposControl(u"CashDrawer", ServiceIds{CO::OpenService, CO::CloseService, CO::ClaimDevice, CO::ReleaseDevice, CO::CheckHealth,
                                            CO::ClearInput, CO::DirectIO, CO::GetPropertyNumber, CO::SetPropertyNumber,
                                            CO::GetPropertyString, CO::SetPropertyString, CO::COFreezeEvents}) {}

int CashDrawer::OpenDrawer() {
    callServiceNoResult(CO::OpenDrawer, {});
    return methodResultFromService();
}
int CashDrawer::WaitForDrawerClose(int beepTimeout, int beepFrequency, int beepDuration, int beepDelay) {
    callServiceNoResult(CO::WaitForDrawerClose, {ArgValue::Int(beepTimeout), ArgValue::Int(beepFrequency), ArgValue::Int(beepDuration),
                             ArgValue::Int(beepDelay)});
    return methodResultFromService();
}
// Any non-zero value counts as open.
bool CashDrawer::DrawerOpened() { return GetPropertyNumber(PIDXCash_DrawerOpened) != 0; }

}  // namespace vornik::opos
