// Presence checks of a printer's port, as a claim makes them.
//
// A serial port or a USB printer must be attached before a printer can be
// claimed; these checks ask the system's device list (udev) without opening
// the device.
#pragma once

#include <conlink/Conlink.h>

#include <cstddef>
#include <string>

namespace vornik::devio {

// A stored USB path keeps its Windows shape,
//   \\?\usb#vid_xxxx&pid_yyyy#<serial>#{a5dcbf10-6530-11d2-901f-00c04fb951ed}
// whose "vid_xxxx" and "pid_yyyy" parts a claim cuts at these offsets.
inline constexpr std::size_t kUsbPathVidOffset = 8;
inline constexpr std::size_t kUsbPathPidOffset = 17;
inline constexpr std::size_t kUsbPathIdLength = 8;
// Shortest path that holds both parts.
inline constexpr std::size_t kUsbPathMinLength = kUsbPathPidOffset + kUsbPathIdLength;

// True when the name is the port name of a present serial port ("COM1",
// "ttyUSB0") or opens its device node ("COM1" for /dev/ttyS0), or when it is
// a path (it contains '/') naming an existing character device.
CONLINK_API bool isSerialPortAttached(const std::string& portName);

// True when a present USB device's path contains both parts ("vid_0dd4",
// "pid_0205"; case-sensitive).
CONLINK_API bool isUsbDeviceAttached(const std::string& vidPart, const std::string& pidPart);

}  // namespace vornik::devio
