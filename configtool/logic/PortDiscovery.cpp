/*
 * Turns the device lists of the conlink discovery helpers into the UTF-16 strings the port dialogs
 * show, and filters them. Serial entries become port names taken from their friendly names.
 * Parallel entries are kept only when their kernel name plus ':' passes isParallelPortName, and
 * USB paths pass through unchanged. makerUsbDevices narrows a path list to the devices whose
 * upper-cased path holds both parts of one pair from makerUsbIds. No state is kept between calls,
 * so each call enumerates afresh.
 */
#include "logic/PortDiscovery.h"

#include <conlink/detail/SerialPortNames.h>
#include <conlink/detail/SystemDevices.h>
#include <conlink/detail/UsbPath.h>
#include "platform/CodePages.h"

#include <algorithm>

namespace vornik::configtool {

using platform::utf16ToUtf8;
using platform::utf8ToUtf16;

std::vector<std::u16string> PortDiscovery::serialPorts() {
    std::vector<devio::SerialPortEntry> entries;
    devio::listSerialPorts(entries);
    std::vector<std::u16string> names;
    for (const auto& e : entries)
        names.push_back(utf8ToUtf16(devio::portNameFromFriendlyName(devio::friendlyNameFor(e), devio::Occurrence::Last)));
    return names;
}

std::vector<std::u16string> PortDiscovery::parallelPorts() {
    std::vector<devio::ParallelPortEntry> entries;
    devio::listParallelPorts(entries);
    std::vector<std::u16string> names;
    for (const auto& e : entries) {
        // The ':' is added before the check: a kernel name such as "lp0" becomes "lp0:" and is
        // kept, while an entry whose name does not start with lp (in any case) is dropped.
        const std::u16string name = utf8ToUtf16(e.kernelName + ":");
        if (isParallelPortName(name)) names.push_back(name);
    }
    return names;
}

std::vector<std::u16string> PortDiscovery::usbDevicePaths() {
    std::vector<devio::UsbDeviceEntry> entries;
    devio::listUsbDevices(entries);
    std::vector<std::u16string> paths;
    for (const auto& e : entries) paths.push_back(utf8ToUtf16(e.path));
    return paths;
}

namespace {

// Upper-cases ASCII only: characters outside a to z, including non-ASCII letters, are left as they
// are, so the comparisons built on it ignore case only for ASCII.
std::u16string upper(std::u16string s) {
    for (auto& c : s)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    return s;
}

}  // namespace

bool isParallelPortName(std::u16string_view name) {
    const std::u16string u = upper(std::u16string(name));
    // For example, "lp0:" becomes "LP0:" and passes, as does "lpt1:"; "COM1:" fails on the prefix
    // and "lp0" fails for lack of the colon.
    return u.size() > 2 && u.starts_with(u"LP") && u.ends_with(u":");
}

std::vector<UsbDeviceRecord> makerUsbDevices(const std::vector<std::u16string>& paths) {
    const auto ids = devio::makerUsbIds();
    std::vector<UsbDeviceRecord> records;
    for (const auto& path : paths) {
        const std::u16string u = upper(path);
        // Both parts must come from the same pair: a path holding the vendor of one pair and the
        // product of another is not counted.
        const bool ours = std::any_of(ids.begin(), ids.end(), [&](const devio::UsbIdPair& p) {
            return u.find(utf8ToUtf16(p.vendor)) != std::u16string::npos &&
                   u.find(utf8ToUtf16(p.product)) != std::u16string::npos;
        });
        if (!ours) continue;
        const auto hash = path.find(u'#');
        // The display name is at most 17 characters after the first '#', or fewer when the path
        // ends sooner. A path without '#' is shown whole, and the full path is kept in the record
        // for connecting.
        std::u16string name = hash == std::u16string::npos ? path : path.substr(hash + 1, 17);
        records.push_back({true, std::move(name), path});
    }
    return records;
}

}  // namespace vornik::configtool
