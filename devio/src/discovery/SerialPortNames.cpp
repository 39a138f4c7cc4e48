/*
 * Turns the udev serial port list into a calloc'd singly linked SSerInfo chain and answers
 * presence questions for serial ports and USB devices. friendlyNameFor builds a "description
 * (kernelName)" string, portNameFromFriendlyName pulls a COMn or tty name back out of it, and
 * makeSerInfoNode copies each field into fixed 260-byte buffers. enumSerialPorts links the nodes
 * in listing order and either hands the chain to the caller or releases it with ReleaseSSerInfo.
 * isSerialPortAttached checks path-like names with stat and otherwise walks that chain.
 */
#include <conlink/detail/SerialPortNames.h>

#include "../PortNames.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vornik::devio {

namespace {
// Zeroes the whole buffer, then copies at most 259 bytes, so the field is always NUL-terminated
// and longer text is cut.
void copyField(char (&dst)[260], const std::string& src) {
    std::memset(dst, 0, sizeof dst);
    std::strncpy(dst, src.c_str(), sizeof dst - 1);
}

// First searches from the start and any other value searches from the end, which matters only when
// the text holds the needle more than once.
std::string::size_type find(const std::string& s, const char* what, Occurrence which) {
    return which == Occurrence::First ? s.find(what) : s.rfind(what);
}
}  // namespace

// "COM" is tried before "com", so lower case is found only when no upper-case match exists. Digits
// right after it are appended, so "USB Serial (COM12x)" gives "COM12". Without such a match, the
// text inside "(tty...)" is returned, so "Serial Port (ttyUSB0)" gives "ttyUSB0". An unclosed
// parenthesis or no match gives an empty string.
std::string portNameFromFriendlyName(const std::string& friendlyName, Occurrence which) {
    auto pos = find(friendlyName, "COM", which);
    if (pos == std::string::npos) pos = find(friendlyName, "com", which);
    if (pos != std::string::npos) {
        // Keeps the three letters as found, so a lower-case match stays "com".
        std::string name = friendlyName.substr(pos, 3);
        for (auto i = pos + 3; i < friendlyName.size() && std::isdigit(static_cast<unsigned char>(friendlyName[i])); ++i)
            name += friendlyName[i];
        return name;
    }
    pos = find(friendlyName, "(tty", which);
    if (pos != std::string::npos) {
        auto end = friendlyName.find(')', pos);
        if (end != std::string::npos) return friendlyName.substr(pos + 1, end - pos - 1);
    }
    return {};
}

std::string friendlyNameFor(const SerialPortEntry& entry) {
    return entry.description + " (" + entry.kernelName + ")";
}

// Returns nullptr when calloc fails. Otherwise the caller owns a zero-filled node whose fields are
// then copied in.
SSerInfo* makeSerInfoNode(const SerialPortEntry& entry, Occurrence which) {
    auto* node = static_cast<SSerInfo*>(std::calloc(1, sizeof(SSerInfo)));
    if (!node) return nullptr;
    const std::string friendly = friendlyNameFor(entry);
    copyField(node->devicePath, entry.devnode);
    copyField(node->friendlyName, friendly);
    copyField(node->description, entry.description);
    // The port name is parsed from the friendly string, not from kernelName, so "COM" anywhere in
    // the description wins over the tty name.
    copyField(node->portName, portNameFromFriendlyName(friendly, which));
    node->isUsb = entry.isUsb ? 1 : 0;
    return node;
}

// A failed listing still links whatever entries it gave and returns false. On an allocation
// failure, the nodes built so far stay in the chain. A null head releases the chain at once.
bool enumSerialPorts(SSerInfo** head, Occurrence which) {
    std::vector<SerialPortEntry> ports;
    bool ok = listSerialPorts(ports);
    SSerInfo* first = nullptr;
    // tail always points at the link to fill next, so nodes keep listing order without walking the
    // chain.
    SSerInfo** tail = &first;
    for (const auto& p : ports) {
        SSerInfo* node = makeSerInfoNode(p, which);
        if (!node) {
            ok = false;
            break;
        }
        *tail = node;
        tail = &node->next;
    }
    if (head) *head = first;
    else ReleaseSSerInfo(first);
    return ok;
}

// A name containing '/' is treated as a path and counts only if it exists as a character device.
bool isSerialPortAttached(const std::string& portName) {
    if (portName.find('/') != std::string::npos) {
        struct stat st{};
        return ::stat(portName.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
    }
    int count = 0;
    PortInfo2A* ports = enumPrinterPorts(&count);
    ReleasePointer(ports);
    // When the printer port enumeration reports zero entries, the result is false without
    // consulting the serial list.
    if (count == 0) return false;
    SSerInfo* list = nullptr;
    enumSerialPorts(&list, Occurrence::Last);
    // "COM1" and other aliases match through the device node they open.
    const auto node = serialDevicePath(portName.c_str());
    bool found = false;
    for (SSerInfo* n = list; n && !found; n = n->next)
        found = portName == n->portName || (node && *node == n->devicePath);
    ReleaseSSerInfo(list);
    return found;
}

// Both parts must occur somewhere in a device path, in any position, and case is not folded.
bool isUsbDeviceAttached(const std::string& vidPart, const std::string& pidPart) {
    std::vector<UsbDeviceEntry> devices;
    listUsbDevices(devices);
    for (const auto& d : devices)
        if (d.path.find(vidPart) != std::string::npos && d.path.find(pidPart) != std::string::npos) return true;
    return false;
}

}  // namespace vornik::devio
