// A failed call into a control object's dispatch interface (the invoke itself
// failed, not the OPOS operation): what the pages show in a message box.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace vornik::opostest {

class DispatchError : public std::runtime_error {
public:
    DispatchError(std::int32_t hr, std::u16string description);
    std::int32_t hresult() const { return m_hr; }
    const std::u16string& description() const { return m_description; }

private:
    std::int32_t m_hr;
    std::u16string m_description;
};

// The description of a failed invoke's HRESULT, e.g. "Member not found. (0x80020003)".
std::u16string describeInvokeFailure(std::int32_t hr);

}  // namespace vornik::opostest
