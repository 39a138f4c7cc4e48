/*
 * Holds the state of the serial, parallel, USB and TCP/IP port dialogs and writes the chosen
 * values into a shared PortSettings record. The list dialogs keep positions as public fields that
 * the view sets, with -1 meaning no selection, and each accept copies into the record only when
 * its checks pass. The serial dialog also accepts typed device paths, checked against the file
 * system, and the TCP/IP dialog rewrites the address in plain dotted form.
 */
#include "logic/PortDialogLogic.h"

#include "logic/PortDiscovery.h"
#include "platform/CodePages.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>

namespace vornik::configtool {

// List positions double as the stored codes: parity, stop bits and flow control are saved as the
// index of their entry.
const std::array<std::u16string_view, 6> SerialDialogLogic::kBaudRates = {u"4800",  u"9600",  u"19200",
                                                                            u"38400", u"57600", u"115200"};
const std::array<std::u16string_view, 1> SerialDialogLogic::kDataBits = {u"8"};
const std::array<std::u16string_view, 3> SerialDialogLogic::kParities = {u"NONE", u"ODD", u"EVEN"};
const std::array<std::u16string_view, 3> SerialDialogLogic::kStopBits = {u"1", u"1.5", u"2"};
const std::array<std::u16string_view, 3> SerialDialogLogic::kFlowControls = {u"NONE", u"Hardware", u"Xon/Xoff"};

namespace {

// Parallel to kBaudRates, so one position indexes both.
constexpr int kBaudValues[] = {4800, 9600, 19200, 38400, 57600, 115200};

// A stored code as a list position; codes the list does not offer select nothing.
int positionOf(int code, std::size_t count) { return code >= 0 && static_cast<std::size_t>(code) < count ? code : -1; }

}  // namespace

int SerialDialogLogic::baudIndex(int baudRate) {
    const auto it = std::find(std::begin(kBaudValues), std::end(kBaudValues), baudRate);
    // Unknown rates fall back to position 2, which is 19200; for example, 2400 gives 2.
    return it == std::end(kBaudValues) ? 2 : static_cast<int>(it - std::begin(kBaudValues));
}

SerialDialogLogic::SerialDialogLogic(PortSettings& settings, const SerialSettings& stored,
                                     std::vector<std::u16string> ports)
    : m_settings(settings), m_ports(std::move(ports)) {
    m_settings.serial = stored;
    // The stored port stays a choice even when udev does not list it (a
    // Bluetooth or pseudo-terminal port, an adapter udev has not named).
    if (!stored.serialPort.empty() && std::find(m_ports.begin(), m_ports.end(), stored.serialPort) == m_ports.end())
        m_ports.push_back(stored.serialPort);
    // The first port is the default, replaced by the stored port's position when that port is
    // present.
    if (!m_ports.empty()) port = 0;
    const auto it = std::find(m_ports.begin(), m_ports.end(), stored.serialPort);
    if (it != m_ports.end()) port = static_cast<int>(it - m_ports.begin());
    if (port >= 0) portText = m_ports[static_cast<std::size_t>(port)];
    baud = baudIndex(stored.baudRate);
    // Stored codes outside a list's range become -1, meaning no selection.
    parity = positionOf(stored.parity, kParities.size());
    stopBits = positionOf(stored.stopBits, kStopBits.size());
    flowControl = positionOf(stored.flowControl, kFlowControls.size());
}

// The text must be non-empty, which accept ensures. A bare name is looked up under /dev, so
// "ttyUSB0" is checked as /dev/ttyUSB0, while "pts/3" is refused because it has a slash but no
// leading one.
std::u16string SerialDialogLogic::typedPortProblem(std::u16string_view text) {
    std::string name = platform::utf16ToUtf8(text);
    if (name.front() != '/') {
        if (name.find('/') != std::string::npos)
            return u"\"" + std::u16string(text) + u"\" is not a serial port: give a name under /dev or a full path.";
        name = "/dev/" + name;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a character device passes.
    if (::stat(name.c_str(), &st) != 0)
        return u"\"" + std::u16string(text) + u"\" is not a serial port: " + platform::utf8ToUtf16(name) +
               u" does not exist.";
    if (!S_ISCHR(st.st_mode))
        return u"\"" + std::u16string(text) + u"\" is not a serial port: " + platform::utf8ToUtf16(name) +
               u" is not a character device.";
    return {};
}

bool SerialDialogLogic::accept(Messages& messages) {
    // The port field: a listed port, or a device path the user typed.
    std::u16string chosen = portText;
    while (!chosen.empty() && chosen.back() == u' ') chosen.pop_back();
    while (!chosen.empty() && chosen.front() == u' ') chosen.erase(0, 1);
    // After trimming spaces, an empty field falls back to the selected list entry.
    if (chosen.empty() && port >= 0 && static_cast<std::size_t>(port) < m_ports.size())
        chosen = m_ports[static_cast<std::size_t>(port)];
    if (chosen.empty()) return true;  // no port at all: nothing is taken
    // Listed ports are taken as they are; only text not in the list is checked on disk.
    if (std::find(m_ports.begin(), m_ports.end(), chosen) == m_ports.end()) {
        if (const std::u16string problem = typedPortProblem(chosen); !problem.empty()) {
            messages.show(problem, u"ERROR");
            return false;
        }
    }
    SerialSettings& s = m_settings.serial;
    s.serialPort = chosen;
    // An out-of-range position stores 19200; a negative parity, stop bits or flow control position
    // stores 0.
    s.baudRate = kBaudValues[baud >= 0 && baud < 6 ? baud : 2];
    // Data bits are always stored as 8, the one choice offered.
    s.byteSize = 8;
    s.parity = std::max(parity, 0);
    s.stopBits = std::max(stopBits, 0);
    s.flowControl = std::max(flowControl, 0);
    return true;
}

LptDialogLogic::LptDialogLogic(PortSettings& settings, std::vector<std::u16string> ports)
    : m_settings(settings), m_ports(std::move(ports)) {
    // Only names that isParallelPortName accepts are offered, and the first of them is
    // preselected.
    std::erase_if(m_ports, [](const std::u16string& p) { return !isParallelPortName(p); });
    if (!m_ports.empty()) port = 0;
}

bool LptDialogLogic::accept() {
    if (port < 0 || static_cast<std::size_t>(port) >= m_ports.size()) return false;
    m_settings.lptPort = m_ports[static_cast<std::size_t>(port)];
    return true;
}

// The selection is kept by device path, since positions change when devices come or go.
void UsbDialogLogic::rebuild(const std::vector<std::u16string>& devicePaths) {
    // Keep the chosen device selected when it is still there.
    const std::u16string selected =
        device >= 0 && static_cast<std::size_t>(device) < m_devices.size() ? m_devices[device].path : u"";
    m_devices = makerUsbDevices(devicePaths);
    // Falls back to the first device, or to -1 when there is none, if the old path is gone.
    device = m_devices.empty() ? -1 : 0;
    for (std::size_t i = 0; i < m_devices.size(); ++i)
        if (!selected.empty() && m_devices[i].path == selected) device = static_cast<int>(i);
}

bool UsbDialogLogic::accept() {
    if (device < 0 || static_cast<std::size_t>(device) >= m_devices.size()) return false;
    m_settings.usb = m_devices[static_cast<std::size_t>(device)];
    return true;
}

EthernetDialogLogic::EthernetDialogLogic(PortSettings& settings, std::u16string addr)
    : address(std::move(addr)), m_settings(settings) {
    // The record gets the field's initial text at once, before any check.
    m_settings.ipAddress = address;
}

namespace {

// The four numbers of a dotted IPv4 address, or nothing.
std::optional<std::array<int, 4>> parseAddress(std::u16string_view text) {
    std::array<int, 4> octets{};
    std::size_t i = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != u'.') return std::nullopt;
            ++i;
        }
        std::size_t digits = 0;
        int value = 0;
        for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
            // Limiting the digits keeps value small, so it cannot overflow.
            if (++digits > 3) return std::nullopt;
            value = value * 10 + (text[i] - u'0');
        }
        if (digits == 0 || value > 255) return std::nullopt;
        octets[static_cast<std::size_t>(part)] = value;
    }
    if (i != text.size()) return std::nullopt;
    return octets;
}

}  // namespace

bool EthernetDialogLogic::isValidAddress(std::u16string_view text) { return parseAddress(text).has_value(); }

bool EthernetDialogLogic::isValidPort(std::u16string_view text) {
    // At most five digits are allowed, so the value fits an int; the accepted range is 1024-49151
    // except 4000, so "9100" passes and "80" fails.
    if (text.empty() || text.size() > 5) return false;
    int value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') return false;
        value = value * 10 + (c - u'0');
    }
    return value >= 1024 && value <= 49151 && value != 4000;
}

bool EthernetDialogLogic::accept(Messages& messages) {
    // The port is checked before the address, so a bad port is reported first.
    if (!isValidPort(portText)) {
        messages.show(u"Please enter a valid port,wcsBuf", u"ERROR");
        return false;
    }
    const auto octets = parseAddress(address);
    if (!octets) {
        messages.show(u"Please enter a valid IP address (four numbers 0-255, such as 192.168.1.20).", u"ERROR");
        return false;
    }
    std::u16string text;
    for (int octet : *octets) {
        if (!text.empty()) text += u'.';
        for (char c : std::to_string(octet)) text += static_cast<char16_t>(c);
    }
    m_settings.ipAddress = text;
    return true;
}

}  // namespace vornik::configtool
