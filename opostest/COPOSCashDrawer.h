// The cash drawer control as the test program calls it: one member per
// dispatch member (vornik::opos::cash_disp), each a late-bound invoke.
#pragma once

#include "ControlWrapper.h"

namespace vornik::opostest {

class COPOSCashDrawer : public ControlWrapper {
public:
    using ControlWrapper::ControlWrapper;

    bool GetDeviceEnabled();
    void SetDeviceEnabled(bool value);
    int GetResultCode();
    int GetResultCodeExtended();
    int ClaimDevice(int timeout);
    int Close();
    int Open(const std::u16string& deviceName);
    int ReleaseDevice();
    int OpenDrawer();
};

}  // namespace vornik::opostest
