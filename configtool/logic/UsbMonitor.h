// Notices of USB devices being plugged in or removed, from a udev monitor.
// The fd becomes readable when a notice waits; the USB dialog watches it on
// its event loop and rebuilds its list when takeNotices() reports a change.
#pragma once

struct udev;
struct udev_monitor;

namespace vornik::configtool {

class UsbMonitor {
public:
    UsbMonitor();
    ~UsbMonitor();
    UsbMonitor(const UsbMonitor&) = delete;
    UsbMonitor& operator=(const UsbMonitor&) = delete;

    // The descriptor to watch, or -1 when udev cannot be monitored.
    int fd() const;
    // Reads every waiting notice; true when a USB device came or went.
    bool takeNotices();

private:
    udev* m_udev = nullptr;
    udev_monitor* m_monitor = nullptr;
};

}  // namespace vornik::configtool
