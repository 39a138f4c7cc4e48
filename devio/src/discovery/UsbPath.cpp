/*
 * Builds, parses and resolves USB device paths in a backslash-and-'#' layout, and loads a table of
 * vendor/product ID pairs. makeUsbDevicePath writes the IDs as vid_xxxx&pid_xxxx plus an instance
 * and a fixed class string, and parseUsbDevicePath reads them back without regard to case.
 * resolveUsbDeviceNode matches such a path against listUsbDevices to find a printer device node.
 * makerUsbIds takes its table from an environment variable, a fixed /etc file or the share folder
 * beside the loaded library, in that order.
 */
#include <conlink/detail/UsbPath.h>

#include <conlink/detail/SystemDevices.h>

#include <conlink/ConlinkDiscovery.h>

#include <dlfcn.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vornik::devio {

namespace {
const char kUsbInterfaceClass[] = "{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

// Upper-cases ASCII letters only, so the result does not depend on the locale.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool equalsNoCase(const std::string& a, const std::string& b) { return upper(a) == upper(b); }

// Four hex digits after tag ("VID_") in the upper-cased path, or -1.
long hexAfter(const std::string& up, const char* tag) {
    auto pos = up.find(tag);
    // The tag plus four digits must fit. With the tag at index 10 of a 16-character string,
    // 10+8=18 exceeds 16, so the result is -1.
    if (pos == std::string::npos || pos + 8 > up.size()) return -1;
    std::string digits = up.substr(pos + 4, 4);
    for (char c : digits)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
    return std::strtol(digits.c_str(), nullptr, 16);
}

bool readFile(const std::string& path, std::string& text) {
    std::ifstream in(path);
    if (!in) return false;
    std::ostringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    return true;
}

// The table shipped with the library holding this code: <libdir>/../share/vornik
// in the build tree and in a plain prefix, <libdir>/../../share/vornik when the
// library sits in a multiarch folder (/usr/lib/x86_64-linux-gnu).
bool readTableNextToLibrary(std::string& text) {
    Dl_info info{};
    // dladdr on a function in this file gives the path of the shared object that holds it.
    if (!dladdr(reinterpret_cast<void*>(&readTableNextToLibrary), &info) || !info.dli_fname) return false;
    std::string lib = info.dli_fname;
    auto slash = lib.rfind('/');
    // A bare file name with no slash falls back to the current directory.
    std::string dir = slash == std::string::npos ? "." : lib.substr(0, slash);
    return readFile(dir + "/../share/vornik/usb-printers.conf", text) ||
           readFile(dir + "/../../share/vornik/usb-printers.conf", text);
}
}  // namespace

std::string makeUsbDevicePath(unsigned long vendorId, unsigned long productId, const std::string& instance) {
    char ids[32];
    // IDs are masked to 16 bits and written as four lower-case hex digits, so 0x1A2B and 0x3 give
    // vid_1a2b&pid_0003.
    std::snprintf(ids, sizeof ids, "vid_%04lx&pid_%04lx", vendorId & 0xFFFF, productId & 0xFFFF);
    return std::string("\\\\?\\usb#") + ids + "#" + instance + "#" + kUsbInterfaceClass;
}

std::optional<UsbPathParts> parseUsbDevicePath(const std::string& path) {
    const std::string up = upper(path);
    // Both IDs are searched for anywhere in the upper-cased path, so the text around them does not
    // matter.
    long vid = hexAfter(up, "VID_"), pid = hexAfter(up, "PID_");
    if (vid < 0 || pid < 0) return std::nullopt;
    UsbPathParts parts{static_cast<unsigned>(vid), static_cast<unsigned>(pid), {}};
    // The instance sits between the second and the third '#'.
    auto first = path.find('#');
    auto second = first == std::string::npos ? first : path.find('#', first + 1);
    if (second != std::string::npos) {
        auto third = path.find('#', second + 1);
        // With no third '#', the instance runs to the end of the path. With fewer than two '#', it
        // stays empty.
        parts.instance = path.substr(second + 1, third == std::string::npos ? std::string::npos : third - second - 1);
    }
    return parts;
}

std::optional<std::string> resolveUsbDeviceNode(const char* path) {
    // A null or empty path resolves to nothing. A path starting with '/' is already a node and is
    // returned as is.
    if (!path || !*path) return std::nullopt;
    if (path[0] == '/') return std::string(path);
    auto wanted = parseUsbDevicePath(path);
    if (!wanted) return std::nullopt;
    std::vector<UsbDeviceEntry> devices;
    listUsbDevices(devices);
    const UsbDeviceEntry* sameIds = nullptr;
    // A candidate must share both IDs and have a printer node. An instance match, ignoring case,
    // returns at once; otherwise the first device with the same IDs is used.
    for (const auto& d : devices) {
        auto parts = parseUsbDevicePath(d.path);
        if (!parts || parts->vendorId != wanted->vendorId || parts->productId != wanted->productId) continue;
        if (d.printerNode.empty()) continue;
        if (equalsNoCase(parts->instance, wanted->instance)) return d.printerNode;
        if (!sameIds) sameIds = &d;
    }
    if (sameIds) return sameIds->printerNode;
    return std::nullopt;
}

// After '#' comments are cut, a line must hold exactly two words, each eight characters of the
// form VID_xxxx or PID_xxxx in hex. "vid_1a2b pid_00ff" is kept as VID_1A2B and PID_00FF, while a
// third word drops the line.
std::vector<UsbIdPair> parseUsbIdTable(const std::string& text) {
    std::vector<UsbIdPair> pairs;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::string vid, pid, extra;
        if (!(words >> vid >> pid) || (words >> extra)) continue;
        vid = upper(vid);
        pid = upper(pid);
        if (hexAfter(vid, "VID_") < 0 || hexAfter(pid, "PID_") < 0 || vid.size() != 8 || pid.size() != 8) continue;
        pairs.push_back({vid, pid});
    }
    return pairs;
}

std::vector<UsbIdPair> makerUsbIds() {
    std::string text;
    // A set variable overrides both files even when its file cannot be read; in that case the list
    // is empty.
    if (const char* env = std::getenv("VORNIK_USB_IDS"); env && *env) {
        readFile(env, text);
        return parseUsbIdTable(text);
    }
    // /etc wins over the library's share folder. With no readable table the result is an empty
    // list.
    if (readFile("/etc/vornik/usb-printers.conf", text) || readTableNextToLibrary(text))
        return parseUsbIdTable(text);
    return {};
}

}  // namespace vornik::devio

// Both wrappers return true only when the underlying call returns 1.
bool getKaveloUSBPrinterPath(char (&buffer)[260]) { return getKaveloUSBPrinter(buffer) == 1; }
// productId comes before vendorId, the same order as the call it forwards to.
bool getUSBPrinterPathByPidVid(char (&buffer)[260], int productId, int vendorId) {
    return getUSBPrinterByPidVid(buffer, productId, vendorId) == 1;
}
