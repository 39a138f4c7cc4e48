// Plain rules of the serial-port discovery, apart from udev.
//
// Not part of the connection interface: the discovery rules shared by the
// device-access code and the configuration tool's own discovery. Not installed.
#pragma once

#include <conlink/detail/SystemDevices.h>

#include <conlink/ConlinkDiscovery.h>
#include <conlink/ConlinkPresence.h>

#include <string>

namespace vornik::devio {

enum class Occurrence { First, Last };

// The port name inside a friendly name: "COM" (or, when absent, "com") with
// the decimal digits that follow it; without either, the Linux name in the
// parentheses, "(ttyUSB0)" giving ttyUSB0; else empty.
std::string portNameFromFriendlyName(const std::string& friendlyName, Occurrence which);

// "<description> (<kernel name>)"
std::string friendlyNameFor(const SerialPortEntry& entry);

// A zero-filled node for one port, next = null.
SSerInfo* makeSerInfoNode(const SerialPortEntry& entry, Occurrence which);

// Present serial ports as a list (the claim's variant takes the last "COM").
bool enumSerialPorts(SSerInfo** head, Occurrence which);

}  // namespace vornik::devio
