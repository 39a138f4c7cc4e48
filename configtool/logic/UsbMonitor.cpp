/*
 * Wraps a libudev netlink monitor filtered to the usb and usbmisc subsystems. The constructor
 * leaves either a receiving monitor or none, so after any failed step fd() returns -1 and
 * takeNotices() returns false. The caller watches fd() and calls takeNotices() when it becomes
 * readable. The destructor releases the monitor before the udev context it came from.
 */
#include "logic/UsbMonitor.h"

#include <libudev.h>

#include <cstring>

namespace vornik::configtool {

UsbMonitor::UsbMonitor() {
    m_udev = udev_new();
    if (!m_udev) return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    // Any failure after the monitor is created drops it, so a partly configured monitor is never
    // kept.
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usb", nullptr) < 0 ||
        udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "usbmisc", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
        if (m_monitor) udev_monitor_unref(m_monitor);
        m_monitor = nullptr;
    }
}

UsbMonitor::~UsbMonitor() {
    if (m_monitor) udev_monitor_unref(m_monitor);
    if (m_udev) udev_unref(m_udev);
}

int UsbMonitor::fd() const { return m_monitor ? udev_monitor_get_fd(m_monitor) : -1; }

bool UsbMonitor::takeNotices() {
    if (!m_monitor) return false;
    bool changed = false;
    // The monitor's socket is non-blocking: receive until nothing waits.
    while (udev_device* device = udev_monitor_receive_device(m_monitor)) {
        const char* action = udev_device_get_action(device);
        // Other actions are read and released too, but only add and remove count as a change.
        if (action && (std::strcmp(action, "add") == 0 || std::strcmp(action, "remove") == 0)) changed = true;
        udev_device_unref(device);
    }
    return changed;
}

}  // namespace vornik::configtool
