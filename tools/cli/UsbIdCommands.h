// vornik-pos usb-add and usb-listed: the USB id table that says which USB
// printers are this maker's. The udev rules call usb-listed when a device
// appears, so a pair added to the table (by usb-add or by hand) takes effect
// with `udevadm trigger`, without a rebuild.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace vornik::cli {

// The table usb-add writes: VORNIK_USB_IDS when set, else the system's
// /etc/vornik/usb-printers.conf (the first place the driver reads).
std::string usbIdTablePath();

// A vendor or product id as the user or udev gives it ("0fe6", "0x0FE6",
// "VID_0fe6" for a vendor, "PID_811e" for a product): four hexadecimal
// digits, returned upper-case; nothing for anything else.
std::optional<std::string> parseUsbId(const std::string& text, const char* tag);

// Runs "usb-add VID PID" or "usb-listed VID PID" (args[0] is the command);
// the exit code as runCli gives it. usb-listed answers 0 when the pair is in
// the table the driver reads, 1 when it is not, and prints nothing.
int runUsbIdCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vornik::cli
