// The common part of the two control wrappers: one late-bound invoke by
// dispatch id, run on the control's thread through its host. A failed invoke
// throws DispatchError and changes nothing in the wrapper.
#pragma once

#include "ControlHost.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vornik::platform {
struct VARIANT;
}

namespace vornik::opostest {

class ControlWrapper {
public:
    explicit ControlWrapper(ControlHost& host) : m_host(host) {}
    ControlHost& host() { return m_host; }

protected:
    // A method whose result is the OPOS result code.
    std::int32_t callMethod(int dispid, std::vector<platform::VARIANT> args);
    std::int32_t getInt(int dispid);
    bool getBool(int dispid);
    std::u16string getString(int dispid);
    void putInt(int dispid, std::int32_t value);
    void putBool(int dispid, bool value);
    void putString(int dispid, const std::u16string& value);
    // ResultCode as the pages see it after a method. Some control members
    // read the service object's ResultCode themselves to form their result,
    // which leaves the property 0 behind them; the method's own result then
    // stands in for it, so a refused call is never shown as a success.
    std::int32_t getResultCode(int dispid);

private:
    platform::VARIANT invoke(int dispid, std::uint16_t flags, std::vector<platform::VARIANT>& args);
    ControlHost& m_host;
    // The result of the last method when nothing but ResultCode was read since.
    std::int32_t m_methodResult = 0;
};

}  // namespace vornik::opostest
