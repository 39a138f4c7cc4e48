// How the printer page opens its settings dialogs. The Qt view runs the real
// dialogs; tests answer with the dialogs' logic classes.
#pragma once

#include "configtool/PortSettings.h"

#include <string>

namespace vornik::configtool {

class PortDialogs {
public:
    virtual ~PortDialogs() = default;
    // Each returns true when the dialog closed with OK.
    virtual bool runSerial(const SerialSettings& stored) = 0;
    virtual bool runParallel() = 0;
    virtual bool runUsb() = 0;
    virtual bool runEthernet(const std::u16string& address) = 0;
    virtual void runLog() = 0;
};

}  // namespace vornik::configtool
