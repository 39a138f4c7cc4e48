// The ports the port dialogs offer, from the program's own copy of the
// discovery code (udev): serial ports, parallel ports and this maker's USB
// printers.
#pragma once

#include "configtool/PortSettings.h"

#include <string>
#include <vector>

namespace vornik::configtool {

class PortDiscovery {
public:
    virtual ~PortDiscovery() = default;
    // Serial port names in enumeration order: "COMn" when the device's name
    // holds one, else the kernel name ("ttyUSB0").
    virtual std::vector<std::u16string> serialPorts();
    // Parallel ports as the port list writes them ("lp0:").
    virtual std::vector<std::u16string> parallelPorts();
    // Device paths of the attached USB devices (all makers).
    virtual std::vector<std::u16string> usbDevicePaths();
};

// True for a parallel port name of the port list: begins with "LPT" or "lp"
// (any case) and ends with ':'.
bool isParallelPortName(std::u16string_view name);

// The USB devices of this maker among the paths (vendor and product parts of
// one supported pair found in the upper-cased path), as dialog records: the
// display name is the 17 characters after the first '#'.
std::vector<UsbDeviceRecord> makerUsbDevices(const std::vector<std::u16string>& paths);

}  // namespace vornik::configtool
