// The connection settings the port dialogs fill and the printer page shows,
// tests and saves. One record lives for the whole run of the program; it is
// not reset when another logical device is selected.
#pragma once

#include <cstdint>
#include <string>

namespace vornik::configtool {

// Serial line settings, in the codes the registry and KV_ComConnect2 use.
struct SerialSettings {
    std::u16string serialPort;   // "ttyUSB0", "COM1", a /dev path; may be empty
    std::int32_t baudRate = 0;   // bits per second
    std::int32_t byteSize = 0;   // data bits (the serial dialog always sets 8)
    std::int32_t parity = 0;     // 0 none, 1 odd, 2 even
    std::int32_t stopBits = 0;   // 0 one, 1 one and a half, 2 two
    std::int32_t flowControl = 0;  // 0 none, 1 hardware, 2 Xon/Xoff
};

// One USB printer found by the USB dialog.
struct UsbDeviceRecord {
    bool attached = false;       // a device has been chosen
    std::u16string name;         // display name: "VID_xxxx&PID_yyyy"
    std::u16string path;         // the device path the connection layer opens
};

struct PortSettings {
    SerialSettings serial;
    UsbDeviceRecord usb;
    std::u16string ipAddress;    // dotted IPv4 address
    std::u16string lptPort;      // parallel port as listed, "lp0:" or "LPT1:"
    std::u16string queueName;    // print queue (CUPS destination) name
};

}  // namespace vornik::configtool
