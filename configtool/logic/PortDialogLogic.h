// What the four port dialogs hold and decide, without widgets. Each fills the
// program's PortSettings record on OK; none writes the registry.
#pragma once

#include "logic/Messages.h"
#include "configtool/PortSettings.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::configtool {

// Serial: port, bits per second, data bits, parity, stop bits, flow control.
class SerialDialogLogic {
public:
    static const std::array<std::u16string_view, 6> kBaudRates;   // "4800" ... "115200"
    static const std::array<std::u16string_view, 1> kDataBits;    // "8"
    static const std::array<std::u16string_view, 3> kParities;    // "NONE", "ODD", "EVEN"
    static const std::array<std::u16string_view, 3> kStopBits;    // "1", "1.5", "2"
    static const std::array<std::u16string_view, 3> kFlowControls;  // "NONE", "Hardware", "Xon/Xoff"

    // Copies the stored values into settings at once (they are the current
    // ones even when the dialog is cancelled) and selects from them. A stored
    // port that ports lacks is added to the list.
    SerialDialogLogic(PortSettings& settings, const SerialSettings& stored, std::vector<std::u16string> ports);

    const std::vector<std::u16string>& ports() const { return m_ports; }
    // List positions; -1 for no selection.
    int port = -1;
    // The text of the port field, which also takes a typed device path
    // (/dev/rfcomm0, /dev/pts/3, or a name under /dev).
    std::u16string portText;
    int baud = 2;
    int dataBits = 0;
    int parity = 0;
    int stopBits = 0;
    int flowControl = 0;

    // OK: takes the port field and every other field into the settings and
    // returns true. An empty port field changes nothing (true: the dialog
    // closes). A typed port that is not a character device is refused with a
    // message and false (the dialog stays open).
    bool accept(Messages& messages);

    // Why a typed port cannot be a serial port (empty when it can).
    static std::u16string typedPortProblem(std::u16string_view text);

    // The list position of a baud rate (19200 for anything not offered).
    static int baudIndex(int baudRate);

private:
    PortSettings& m_settings;
    std::vector<std::u16string> m_ports;
};

// Parallel port.
class LptDialogLogic {
public:
    LptDialogLogic(PortSettings& settings, std::vector<std::u16string> ports);
    const std::vector<std::u16string>& ports() const { return m_ports; }
    int port = -1;
    bool okEnabled() const { return !m_ports.empty(); }
    // Takes the selected port; false (nothing changed) without one.
    bool accept();

private:
    PortSettings& m_settings;
    std::vector<std::u16string> m_ports;
};

// USB printer of this maker; the list is rebuilt whenever a device comes or goes.
class UsbDialogLogic {
public:
    explicit UsbDialogLogic(PortSettings& settings) : m_settings(settings) {}
    // Rebuilds the list from the present device paths; selects the first.
    void rebuild(const std::vector<std::u16string>& devicePaths);
    const std::vector<UsbDeviceRecord>& devices() const { return m_devices; }
    int device = -1;
    bool okEnabled() const { return !m_devices.empty(); }
    // Takes the selected device; false (the dialog stays open) without one.
    bool accept();

private:
    PortSettings& m_settings;
    std::vector<UsbDeviceRecord> m_devices;
};

// TCP/IP: the printer's IPv4 address; the TCP port is always 9100.
class EthernetDialogLogic {
public:
    EthernetDialogLogic(PortSettings& settings, std::u16string address);
    std::u16string address;              // the text of the address field
    std::u16string portText = u"9100";   // shown read-only
    // Checks the fields; on success takes the address and returns true. On a
    // bad address or port shows why, changes nothing and returns false (the
    // dialog stays open for a correction).
    bool accept(Messages& messages);

    // A dotted IPv4 address: four decimal numbers 0-255, nothing else.
    static bool isValidAddress(std::u16string_view text);
    static bool isValidPort(std::u16string_view text);

private:
    PortSettings& m_settings;
};

}  // namespace vornik::configtool
