// What a call of a control object waits for and how long it can take at
// most, for the busy window: the member's name and the bound the driver keeps
// on a device that does not answer.
#pragma once

#include "ControlHost.h"

#include <string>

namespace vornik::opostest {

struct CallWait {
    std::u16string name;  // "PrintNormal", "DeviceEnabled"; empty for a member not listed
    int maxSeconds = 0;   // 0: the call does not wait for the device
};

CallWait callWait(CallInfo info);

// "PrintNormal: waiting for the device (at most 17 s when it does not answer)".
std::u16string busyText(const CallWait& wait);

}  // namespace vornik::opostest
