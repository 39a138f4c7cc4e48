/*
 * Edits and queries the USB id table of this maker's printers. usb-add reads the table file,
 * returns early when the pair is already there, and otherwise adds one "VID_xxxx PID_yyyy" line.
 * replaceFile then writes the whole text to a temporary file and renames it over the old one.
 * usb-listed checks the pair against devio::makerUsbIds instead of reading the file itself. Both
 * commands first bring their ids to four upper-case hex digits with parseUsbId.
 */
#include "UsbIdCommands.h"

#include <conlink/detail/UsbPath.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace vornik::cli {

namespace {

constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Reads the whole file into text, retrying reads cut short by signals. error is set only when
// false is returned; for example ENOENT lets usbAdd tell a missing table from one it cannot read.
bool readWhole(const std::string& path, std::string& text, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return true;
}

// Writes text to path through a temporary file in the same folder and a
// rename, so the driver or udev never reads half a table. Keeps the mode of
// the file it replaces (0644 for a new one). Returns 0 or an errno value.
int replaceFile(const std::string& path, const std::string& text) {
    // The mask keeps the permission and setuid/setgid/sticky bits of the old file and drops its
    // type bits.
    mode_t mode = 0644;
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) mode = st.st_mode & 07777;
    // mkstemp puts the temporary file in the same folder, so the rename stays on one filesystem
    // and the table is replaced in one step.
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return errno;
    int error = 0;
    const char* p = text.data();
    size_t left = text.size();
    // Loops because write may take only part of the text; a call interrupted by a signal is
    // retried.
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) error = errno;
        else {
            p += n;
            left -= static_cast<size_t>(n);
        }
    }
    // mkstemp creates the file with owner-only access, so the old or default mode is set before
    // the rename.
    if (error == 0 && ::fchmod(fd, mode) != 0) error = errno;
    // Data is flushed to disk before the rename, so the new name never points at unwritten
    // contents.
    if (error == 0 && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    // On any failure the temporary file is removed and the old table stays as it was.
    if (error != 0) ::unlink(temp.c_str());
    return error;
}

// Used only when no table file existed; an existing file keeps its own text and only gets new
// lines.
const char kNewTableHeader[] =
    "# USB vendor/product pairs of this maker's receipt printers.\n"
    "#\n"
    "# One pair a line: \"VID_xxxx PID_yyyy\" (four hexadecimal digits each, any case);\n"
    "# text after '#' is a comment. The driver reads this table when it looks for\n"
    "# USB printers, and the udev rules read it when a device appears, so a pair\n"
    "# added here takes effect after `udevadm trigger` (see vornik-pos usb-add).\n";

int usbAdd(const std::string& vid, const std::string& pid, std::ostream& out, std::ostream& err) {
    const std::string path = usbIdTablePath();
    std::string text;
    int error = 0;
    // A missing file (ENOENT) counts as an empty new table; any other read error stops the
    // command.
    const bool existed = readWhole(path, text, error);
    if (!existed && error != ENOENT) {
        err << "vornik-pos: cannot read the USB id table " << path << ": " << std::strerror(error) << "\n";
        return kFailed;
    }
    for (const auto& pair : devio::parseUsbIdTable(text))
        if (pair.vendor == "VID_" + vid && pair.product == "PID_" + pid) {
            out << "VID_" << vid << " PID_" << pid << " is already in " << path << "\n";
            return 0;
        }
    if (!existed) text = kNewTableHeader;
    // If the last line has no newline, one is added first so the new pair does not join it. The
    // line is "VID_0FE6 PID_811E" for 0fe6 and 811e.
    if (!text.empty() && text.back() != '\n') text += '\n';
    text += "VID_" + vid + " PID_" + pid + "\n";
    if (const int rc = replaceFile(path, text); rc != 0) {
        err << "vornik-pos: cannot write the USB id table " << path << ": " << std::strerror(rc);
        if (rc == EACCES || rc == EPERM || rc == EROFS) err << " (run as root)";
        err << "\n";
        return kFailed;
    }
    out << "added VID_" << vid << " PID_" << pid << " to " << path << "\n"
        << "A printer with these ids that is attached now belongs to the lp group after:\n"
        << "  sudo udevadm trigger --action=add --subsystem-match=usbmisc --subsystem-match=usb\n";
    return 0;
}

// Asks devio::makerUsbIds instead of reading usbIdTablePath, so the answer is based on the ids the
// driver uses.
bool usbListed(const std::string& vid, const std::string& pid) {
    for (const auto& pair : devio::makerUsbIds())
        if (pair.vendor == "VID_" + vid && pair.product == "PID_" + pid) return true;
    return false;
}

}  // namespace

std::string usbIdTablePath() {
    if (const char* env = std::getenv("VORNIK_USB_IDS"); env && *env) return env;
    return "/etc/vornik/usb-printers.conf";
}

// Example: ("vid_0fe6", "VID_") gives "0FE6", and "0x0fe6" gives "0FE6". "PID_811E" given with the
// tag "VID_" keeps its prefix, so it is 8 characters long and gives nothing.
std::optional<std::string> parseUsbId(const std::string& text, const char* tag) {
    std::string id = upper(text);
    const std::string prefix = upper(tag);
    if (id.rfind(prefix, 0) == 0) id.erase(0, prefix.size());
    else if (id.rfind("0X", 0) == 0) id.erase(0, 2);
    if (id.size() != 4) return std::nullopt;
    for (char c : id)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
    return id;
}

// Only usb-add prints messages; usb-listed, run by udev, reports only through its exit code.
int runUsbIdCommand(const std::vector<std::string>& a, std::ostream& out, std::ostream& err) {
    const bool add = a[0] == "usb-add";
    if (a.size() != 3) {
        if (add) err << "vornik-pos: usb-add needs a vendor and a product id, e.g. usb-add 0fe6 811e\n";
        return kUsage;
    }
    const auto vid = parseUsbId(a[1], "VID_"), pid = parseUsbId(a[2], "PID_");
    if (!vid || !pid) {
        // The message names the first id that failed: a[1] unless the vendor id was good.
        if (add)
            err << "vornik-pos: '" << (vid ? a[2] : a[1])
                << "' is not a USB id: four hexadecimal digits (0fe6, 0x0fe6, VID_0FE6 / PID_811E)\n";
        return kUsage;
    }
    if (add) return usbAdd(*vid, *pid, out, err);
    return usbListed(*vid, *pid) ? 0 : kFailed;
}

}  // namespace vornik::cli
