/*
 * Reads the system's serial, USB and parallel devices from udev into plain entry vectors.
 * forEachDevice enumerates one subsystem, optionally narrowed to a DEVTYPE, and hands each device
 * it can open to a callback, while the unique_ptr aliases unref every udev object on all paths.
 * listUsbDevices makes two passes: it first maps each usb_device syspath to a usbmisc node beneath
 * it, then builds one path per usb_device and attaches that node. Each list clears its output
 * first and returns false when no udev context can be made.
 */
#include <conlink/detail/SystemDevices.h>

#include <conlink/detail/UsbPath.h>

#include <libudev.h>

#include <cstdlib>
#include <map>
#include <memory>

namespace vornik::devio {

namespace {

// One deleter with an overload per udev type lets all three aliases share it, with each object
// released by its matching unref.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_enumerate* e) const { udev_enumerate_unref(e); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};
using UdevPtr = std::unique_ptr<udev, UdevDeleter>;
using EnumPtr = std::unique_ptr<udev_enumerate, UdevDeleter>;
using DevicePtr = std::unique_ptr<udev_device, UdevDeleter>;

// Maps a null udev string to an empty one so it can be compared and stored.
std::string str(const char* s) { return s ? s : ""; }

// Calls fn(device) for every device of subsystem; false when udev fails.
template <typename Fn>
bool forEachDevice(udev* u, const char* subsystem, const char* devtype, Fn fn) {
    EnumPtr e(udev_enumerate_new(u));
    if (!e) return false;
    if (udev_enumerate_add_match_subsystem(e.get(), subsystem) < 0) return false;
    if (devtype && udev_enumerate_add_match_property(e.get(), "DEVTYPE", devtype) < 0) return false;
    if (udev_enumerate_scan_devices(e.get()) < 0) return false;
    udev_list_entry* entry;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(e.get())) {
        // A device that vanishes between the scan and this lookup gives null and is skipped.
        DevicePtr d(udev_device_new_from_syspath(u, udev_list_entry_get_name(entry)));
        if (d) fn(d.get());
    }
    return true;
}

// A tty that stands for real hardware: it has a parent device, and a legacy
// UART slot without a chip behind it (type 0) does not count.
bool isHardwareTty(udev_device* d) {
    if (!udev_device_get_parent(d)) return false;
    // The attribute is read from the tty itself, and a missing attribute counts as hardware.
    const char* type = udev_device_get_sysattr_value(d, "type");
    return !(type && str(type) == "0");
}

// Prefers the hardware-database model, then the udev model, then the parent's driver name. Empty
// values are skipped, and "Serial Port" is the last resort.
std::string describe(udev_device* d) {
    for (const char* key : {"ID_MODEL_FROM_DATABASE", "ID_MODEL"})
        if (const char* v = udev_device_get_property_value(d, key); v && *v) return v;
    if (udev_device* parent = udev_device_get_parent(d))
        if (const char* drv = udev_device_get_driver(parent); drv && *drv) return drv;
    return "Serial Port";
}

}  // namespace

bool listSerialPorts(std::vector<SerialPortEntry>& out) {
    out.clear();
    UdevPtr u(udev_new());
    if (!u) return false;
    return forEachDevice(u.get(), "tty", nullptr, [&](udev_device* d) {
        // Ttys without a device node are also dropped, since an entry needs a path to open.
        if (!isHardwareTty(d) || !udev_device_get_devnode(d)) return;
        SerialPortEntry e;
        e.devnode = udev_device_get_devnode(d);
        e.kernelName = str(udev_device_get_sysname(d));
        e.description = describe(d);
        // Either ID_BUS equal to "usb" or any usb_device ancestor marks the port as USB.
        e.isUsb = str(udev_device_get_property_value(d, "ID_BUS")) == "usb" ||
                  udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device") != nullptr;
        out.push_back(std::move(e));
    });
}

bool listKernelSerialNames(std::vector<std::string>& out) {
    std::vector<SerialPortEntry> ports;
    out.clear();
    if (!listSerialPorts(ports)) return false;
    for (const auto& p : ports) out.push_back(p.kernelName);
    return true;
}

bool listUsbDevices(std::vector<UsbDeviceEntry>& out) {
    out.clear();
    UdevPtr u(udev_new());
    if (!u) return false;
    // Printer interfaces first: which usb_device each /dev/usb/lpN belongs to.
    std::map<std::string, std::string> printerNodeBySyspath;
    // Only the second pass's result is returned. If this pass finds nothing, entries simply get no
    // printerNode.
    forEachDevice(u.get(), "usbmisc", nullptr, [&](udev_device* d) {
        const char* node = udev_device_get_devnode(d);
        udev_device* owner = udev_device_get_parent_with_subsystem_devtype(d, "usb", "usb_device");
        // Only the first node found for a usb_device is kept, and later interfaces of the same
        // device do not overwrite it.
        if (node && owner && !printerNodeBySyspath.count(str(udev_device_get_syspath(owner))))
            printerNodeBySyspath[str(udev_device_get_syspath(owner))] = node;
    });
    return forEachDevice(u.get(), "usb", "usb_device", [&](udev_device* d) {
        const char* vid = udev_device_get_sysattr_value(d, "idVendor");
        const char* pid = udev_device_get_sysattr_value(d, "idProduct");
        // Devices lacking either ID attribute are left out of the list.
        if (!vid || !pid) return;
        std::string instance = str(udev_device_get_sysattr_value(d, "serial"));
        // Without a serial attribute, the device's sysname is used as the instance.
        if (instance.empty()) instance = str(udev_device_get_sysname(d));
        UsbDeviceEntry e;
        // The sysfs IDs are hex text parsed in base 16, so "1a2b" gives 0x1A2B.
        e.path = makeUsbDevicePath(std::strtoul(vid, nullptr, 16), std::strtoul(pid, nullptr, 16), instance);
        auto it = printerNodeBySyspath.find(str(udev_device_get_syspath(d)));
        if (it != printerNodeBySyspath.end()) e.printerNode = it->second;
        out.push_back(std::move(e));
    });
}

// Every printer-subsystem device that has a node becomes one entry of node and sysname.
bool listParallelPorts(std::vector<ParallelPortEntry>& out) {
    out.clear();
    UdevPtr u(udev_new());
    if (!u) return false;
    return forEachDevice(u.get(), "printer", nullptr, [&](udev_device* d) {
        const char* node = udev_device_get_devnode(d);
        if (!node) return;
        out.push_back({node, str(udev_device_get_sysname(d))});
    });
}

}  // namespace vornik::devio
