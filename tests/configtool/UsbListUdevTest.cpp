// The USB dialog's list follows printers being plugged in and removed: fake
// udev devices and their notices from umockdev (run under umockdev-wrapper).
#include "logic/PortDialogLogic.h"
#include "logic/PortDiscovery.h"
#include "logic/UsbMonitor.h"

#include <gtest/gtest.h>
#include <umockdev.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace vornik::configtool;

namespace {

// Waits up to timeoutMs for the monitor to report a change.
bool noticeArrives(UsbMonitor& monitor, int timeoutMs) {
    // Polls the monitor's descriptor in 50 ms slices until the deadline. A readable descriptor
    // counts only if takeNotices also reports a change, so a wake-up that brings no relevant
    // notice keeps the loop going.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{monitor.fd(), POLLIN, 0};
        if (::poll(&p, 1, 50) > 0 && monitor.takeNotices()) return true;
    }
    return false;
}

class UsbList : public testing::Test {
protected:
    // Each test gets a fresh testbed, so devices added in one test do not show up in the next.
    void SetUp() override { bed = umockdev_testbed_new(); }
    void TearDown() override { g_object_unref(bed); }

    // Adds a USB device whose idVendor, idProduct and serial are sysfs attributes and whose
    // DEVTYPE is a udev property, each list ending in nullptr. The sys path is copied into a
    // std::string before the GLib string is freed.
    std::string addPrinter(const char* sysname, const char* vid, const char* pid, const char* serial) {
        gchar* path = umockdev_testbed_add_device(bed, "usb", sysname, nullptr, "idVendor", vid, "idProduct", pid,
                                                  "serial", serial, nullptr, "DEVTYPE", "usb_device", nullptr);
        std::string syspath = path;
        g_free(path);
        return syspath;
    }

    UMockdevTestbed* bed = nullptr;
};

TEST_F(UsbList, PluggingAPrinterInAndOutChangesTheList) {
    PortSettings settings;
    PortDiscovery discovery;
    UsbDialogLogic dialog(settings);
    UsbMonitor monitor;
    // A negative descriptor means the monitor has nothing to poll, and noticeArrives could never
    // succeed.
    ASSERT_GE(monitor.fd(), 0);
    dialog.rebuild(discovery.usbDevicePaths());
    EXPECT_TRUE(dialog.devices().empty());
    EXPECT_FALSE(dialog.okEnabled());

    // No notice is sent for this device, but the rebuild below scans it like any other. Its
    // absence from the list therefore comes from the id filter.
    addPrinter("1-3", "1234", "5678", "OTHER");  // another maker's device: never listed
    const std::string printer = addPrinter("1-4", "ffff", "0001", "SN42");
    // Only the printer gets an add notice, and that notice is what wakes the monitor.
    umockdev_testbed_uevent(bed, printer.c_str(), "add");
    ASSERT_TRUE(noticeArrives(monitor, 3000));
    dialog.rebuild(discovery.usbDevicePaths());
    ASSERT_EQ(dialog.devices().size(), 1u) << "added once";
    // The name is built from the lowercase ids: ffff and 0001 give vid_ffff&pid_0001.
    EXPECT_EQ(dialog.devices()[0].name, u"vid_ffff&pid_0001");
    // The serial SN42 sits between the ids and the braced GUID, in the shape of a Windows device
    // interface path.
    EXPECT_EQ(dialog.devices()[0].path, u"\\\\?\\usb#vid_ffff&pid_0001#SN42#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    EXPECT_TRUE(dialog.okEnabled());

    // The remove notice is sent while the device's sys path still exists. The device then leaves
    // the testbed, so the next rebuild no longer sees it.
    umockdev_testbed_uevent(bed, printer.c_str(), "remove");
    umockdev_testbed_remove_device(bed, printer.c_str());
    ASSERT_TRUE(noticeArrives(monitor, 3000));
    dialog.rebuild(discovery.usbDevicePaths());
    EXPECT_TRUE(dialog.devices().empty());
    // With the list empty again, OK goes back to disabled.
    EXPECT_FALSE(dialog.okEnabled());
}

TEST_F(UsbList, SerialAndParallelPortsForTheirDialogs) {
    gchar* uart = umockdev_testbed_add_device(bed, "platform", "serial8250", nullptr, nullptr, nullptr);
    g_free(umockdev_testbed_add_device(bed, "tty", "ttyS0", uart, "type", "4", nullptr, "DEVNAME", "/dev/ttyS0",
                                       nullptr));
    const std::string usb = addPrinter("1-5", "0403", "6001", "FT1");
    // ID_MODEL carries a COM name in parentheses. The list below expects COM7 instead of ttyUSB0,
    // so discovery takes this port's name from that text.
    g_free(umockdev_testbed_add_device(bed, "tty", "ttyUSB0", usb.c_str(), nullptr, "DEVNAME", "/dev/ttyUSB0",
                                       "ID_MODEL", "USB Serial (COM7)", nullptr));
    gchar* parport = umockdev_testbed_add_device(bed, "platform", "parport0", nullptr, nullptr, nullptr);
    g_free(umockdev_testbed_add_device(bed, "printer", "lp0", parport, nullptr, "DEVNAME", "/dev/lp0", nullptr));
    // The parent paths are freed only after the children that name them have been added.
    g_free(uart);
    g_free(parport);

    PortDiscovery discovery;
    const auto serial = discovery.serialPorts();
    // Exactly the two ttys are counted; lp0 is not counted as a serial port.
    EXPECT_EQ(serial.size(), 2u);
    EXPECT_NE(std::find(serial.begin(), serial.end(), u"ttyS0"), serial.end());
    EXPECT_NE(std::find(serial.begin(), serial.end(), u"COM7"), serial.end()) << "the name's COM port";
    // The parallel port is listed with a trailing colon.
    EXPECT_EQ(discovery.parallelPorts(), std::vector<std::u16string>{u"lp0:"});
}

}  // namespace
