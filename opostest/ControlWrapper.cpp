/*
 * Carries out every get, put and method call of the wrappers through invoke, which runs on the
 * host's thread. invoke also remembers the last method's result code, so getResultCode can fall
 * back to it. Only invoke writes m_methodResult, and only after a successful call.
 */
#include "ControlWrapper.h"

#include "DispatchError.h"
#include "platform/Com.h"
#include "vornik/OposConstants.h"

namespace vornik::opostest {

using namespace platform;

// Captured by reference: the host runs the lambda and returns before these locals are read.
VARIANT ControlWrapper::invoke(int dispid, std::uint16_t flags, std::vector<VARIANT>& args) {
    VARIANT result;
    // Stays E_POINTER when the host has no dispatch interface, so that case throws as well.
    HRESULT hr = E_POINTER;
    m_host.runCall(
        [&] {
            if (IDispatch* d = m_host.dispatch()) hr = d->Invoke(dispid, IID_NULL, 0, flags, args, &result);
        },
        CallInfo{dispid, flags});
    // Throws before m_methodResult is touched, so a failed call leaves the remembered result as it
    // was.
    if (FAILED(hr)) throw DispatchError(hr, describeInvokeFailure(hr));
    // A method stores its result. Any other get or put clears it, except a read of ResultCode or
    // ResultCodeExtended, so the fallback lasts only until the next unrelated access.
    if (flags == DISPATCH_METHOD)
        m_methodResult = result.lVal;
    else if (dispid != opos::ptr_disp::ResultCode && dispid != opos::ptr_disp::ResultCodeExtended)
        m_methodResult = 0;
    return result;
}

std::int32_t ControlWrapper::callMethod(int dispid, std::vector<VARIANT> args) {
    return invoke(dispid, DISPATCH_METHOD, args).lVal;
}

// Example: a method returns 5, and the ResultCode property then reads 0, so 5 is returned. If it
// reads 7, 7 wins. Either way the remembered value is cleared.
std::int32_t ControlWrapper::getResultCode(int dispid) {
    const std::int32_t methodResult = m_methodResult;
    const std::int32_t rc = getInt(dispid);
    m_methodResult = 0;
    return rc != 0 ? rc : methodResult;
}

std::int32_t ControlWrapper::getInt(int dispid) {
    std::vector<VARIANT> none;
    const VARIANT v = invoke(dispid, DISPATCH_PROPERTYGET, none);
    // A boolean property reads as 1 or 0, so callers can treat every property as an integer.
    return v.vt == VT_BOOL ? (v.boolVal ? 1 : 0) : v.lVal;
}

bool ControlWrapper::getBool(int dispid) {
    std::vector<VARIANT> none;
    const VARIANT v = invoke(dispid, DISPATCH_PROPERTYGET, none);
    // Any non-zero boolean counts as true, not only the true constant.
    return v.vt == VT_BOOL ? v.boolVal != VARIANT_FALSE : v.lVal != 0;
}

std::u16string ControlWrapper::getString(int dispid) {
    std::vector<VARIANT> none;
    return invoke(dispid, DISPATCH_PROPERTYGET, none).bstrVal;
}

void ControlWrapper::putInt(int dispid, std::int32_t value) {
    std::vector<VARIANT> args{VARIANT::I4(value)};
    invoke(dispid, DISPATCH_PROPERTYPUT, args);
}

void ControlWrapper::putBool(int dispid, bool value) {
    std::vector<VARIANT> args{VARIANT::Bool(value)};
    invoke(dispid, DISPATCH_PROPERTYPUT, args);
}

void ControlWrapper::putString(int dispid, const std::u16string& value) {
    std::vector<VARIANT> args{VARIANT::Bstr(value)};
    invoke(dispid, DISPATCH_PROPERTYPUT, args);
}

}  // namespace vornik::opostest
