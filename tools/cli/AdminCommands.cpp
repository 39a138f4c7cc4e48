/*
 * Carries out the vornik-pos command line. runCli takes an optional leading --registry FILE, picks
 * a handler by the first word and returns its exit status (0 done, 1 failed, 2 usage). The writing
 * commands check their arguments first, then ask registryWriteProblem whether the registry file
 * and its folder may be written. Only after that do they write printer, drawer or vendor values
 * through the configtool registry functions, turning a failing status into registryFailureText's
 * words. The listing commands read the same keys, plus the port lists of the conlink discovery
 * calls, which fill buffers with NUL-terminated names.
 */
#include "AdminCommands.h"

#include "DeviceCheck.h"
#include "LdnOptions.h"
#include "ServiceCommands.h"
#include "UsbIdCommands.h"
#include "configtool/LdnRegistry.h"
#include "logic/LdnNames.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"

#include <conlink/ConlinkDiscovery.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#ifndef VORNIK_CLI_LIBDIR_FROM_BINDIR
// Where the installed service library lies, relative to this program's folder, unless the build
// gives another path.
#define VORNIK_CLI_LIBDIR_FROM_BINDIR "../lib"
#endif
#ifndef VORNIK_CLI_VERSION
#define VORNIK_CLI_VERSION "0"
#endif

namespace vornik::cli {

using namespace vornik::configtool;
using platform::utf16ToUtf8;
using platform::utf8ToUtf16;

namespace {

// Exit statuses: 1 when the command line was right but the work could not be done, 2 when the
// command line or a value is wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::string u8(std::u16string_view s) { return utf16ToUtf8(s); }

std::string executableDir() {
    char path[4096];
    // readlink does not end the path with a NUL, so one byte is kept free for it; on failure "."
    // is returned.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p = path;
    // Drops the file name, so /usr/bin/vornik-pos gives /usr/bin.
    return p.substr(0, p.rfind('/'));
}

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

const char kNeedRights[] = "run as root or as a member of the vornik group";

std::string registryProblem(const std::string& what, long status) {
    // The shared words name the file, its fault and what to do about it.
    return u8(registryFailureText(utf8ToUtf16(what), status));
}

// Why this process may not write the registry file, or "" when it may: asked
// before a command writes anything, so that a user without the right hears
// that first, and not what a refused write could otherwise be taken for (a
// key of another vendor). SQLite writes its journal beside the file, so the
// folder must be writable too; a file not made yet needs its nearest
// existing folder.
std::string registryWriteProblem() {
    // Gives the parent folder of a path: /var/lib/x.db gives /var/lib, /x.db gives /, and a bare
    // name gives ".".
    const auto parentOf = [](const std::string& p) -> std::string {
        const auto slash = p.rfind('/');
        return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    };
    const std::string path = platform::registryPath();
    std::string folder = parentOf(path);
    // An existing file must itself be writable. A missing one is judged by the nearest folder that
    // exists, where the missing folders would be made: with /var/lib/vornik missing, that is
    // /var/lib.
    if (::access(path.c_str(), F_OK) == 0) {
        // AT_EACCESS checks with the effective user and group ids, the ones a write would be done
        // with.
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return path + ": " + std::strerror(errno);
    } else {
        while (folder != "/" && folder != "." && ::access(folder.c_str(), F_OK) != 0) folder = parentOf(folder);
    }
    // Both write and search rights on the folder are needed to make files in it.
    if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return folder + ": " + std::strerror(errno);
    return {};
}

// True when the registry may be written; otherwise says why and what to do.
bool mayWriteRegistry(std::ostream& err) {
    const std::string problem = registryWriteProblem();
    if (problem.empty()) return true;
    // The message names the file and errno's reason, then says who may run the command.
    err << "vornik-pos: cannot write the registry (" << problem << "): " << kNeedRights << "\n";
    return false;
}

// One line per LDN: name, interface and port.
void listLdns(std::ostream& out) {
    out << "printers:\n";
    for (const auto& ldn : ListVendorLdns(kPrinterClass)) {
        const LdnRegistryEntry key(kPrinterClass, ldn);
        const std::u16string io = key.ReadString(value::IOType);
        std::u16string port;
        // The port value read depends on the interface: an IP address, a USB path, a parallel port
        // or a queue name. Any other interface, an empty one included, is read as serial and shown
        // as port and baud rate.
        if (io == u"ENet") port = key.ReadString(value::EthIPAddr);
        else if (io == u"USB") port = key.ReadString(value::USBPort);
        else if (io == u"LPT") port = key.ReadString(value::LPTPort);
        else if (io == u"Printer") port = key.ReadString(value::PrinterName);
        else port = key.ReadString(value::SerialPort) + u" " + utf8ToUtf16(std::to_string(key.ReadInt(value::BaudRate)));
        // An empty IOType is printed as COM, giving for example "  POS1  COM  ttyS0 19200".
        out << "  " << u8(ldn) << "  " << (io.empty() ? "COM" : u8(io)) << "  " << u8(port) << "\n";
    }
    out << "drawers:\n";
    for (const auto& ldn : ListVendorLdns(kDrawerClass)) {
        const LdnRegistryEntry key(kDrawerClass, ldn);
        // Each drawer line names the printer LDN the drawer uses and its connector pin.
        out << "  " << u8(ldn) << "  uses " << u8(key.ReadString(value::Uses)) << "  pin "
            << key.ReadInt(value::ConnectPin) << "\n";
    }
}

// A name list of the discovery ("a:\0b:\0"), one name a line.
template <typename Fn>
void listNames(std::ostream& out, const char* title, Fn fn) {
    // 64 KiB of zeros, so the list ends in a NUL even when fn writes less than the buffer.
    std::vector<char> buffer(64 * 1024, '\0');
    int count = 0;
    fn(buffer.data(), static_cast<int>(buffer.size()), &count);
    out << title << ":";
    // count, as set by fn, decides both the word none and how many names are read.
    if (count == 0) out << " none";
    out << "\n";
    const char* p = buffer.data();
    // Stops at count, at the end of the buffer or at an empty name, whichever comes first.
    for (int i = 0; i < count && p < buffer.data() + buffer.size() && *p; ++i) {
        out << "  " << p << "\n";
        p += std::char_traits<char>::length(p) + 1;
    }
}

std::string firstUsbPrinter() {
    // 64 slots of 260 bytes, laid out as listPorts reads them; the count returned says how many
    // slots hold a path.
    std::vector<char> buffer(260 * 64, '\0');
    const int n = getAllKaveloUSBPrinterSized(buffer.data(), static_cast<int>(buffer.size()));
    // Returns the first slot's path, or an empty string when no USB printer is found;
    // parsePrinterOptions is given this function for --usb auto.
    return n > 0 ? std::string(buffer.data()) : std::string();
}

bool queueListed(const std::string& name) {
    std::vector<char> buffer(64 * 1024, '\0');
    int count = 0;
    getLocalPrintersSized(buffer.data(), static_cast<int>(buffer.size()), &count);
    const char* p = buffer.data();
    // Walks the same packed list as listNames, looking for an exact, case-sensitive match with a
    // queue name.
    for (int i = 0; i < count && p < buffer.data() + buffer.size() && *p; ++i, p += std::char_traits<char>::length(p) + 1)
        if (name == p) return true;
    return false;
}

void listPorts(std::ostream& out) {
    listNames(out, "serial ports", getSerialPortsSized);
    listNames(out, "parallel ports", getParallelPortsSized);
    std::vector<char> usb(260 * 64, '\0');
    const int n = getAllKaveloUSBPrinterSized(usb.data(), static_cast<int>(usb.size()));
    out << "USB printers of this maker:" << (n > 0 ? "" : " none") << "\n";
    // USB paths sit in fixed 260-byte slots rather than packed, so slot i starts at 260 * i; at
    // most the 64 slots the buffer holds are read.
    for (int i = 0; i < n && i < 64; ++i) out << "  " << (usb.data() + 260 * i) << "\n";
    listNames(out, "print queues", getLocalPrintersSized);
}

void showKey(std::ostream& out, std::u16string_view cls, std::u16string_view ldn) {
    const LdnRegistryEntry key(cls, ldn);
    // ReadString with an empty name gives the key's default value, shown after the LDN in
    // parentheses.
    out << u8(cls) << " " << u8(ldn) << " (" << u8(key.ReadString(u"")) << ")\n";
    for (std::u16string_view name : kValueNames) {
        const std::u16string v = key.ReadString(name);
        // Values left empty are not shown.
        if (!v.empty()) out << "  " << u8(name) << " = " << u8(v) << "\n";
    }
    if (const std::u16string queue = key.ReadString(value::PrinterName); !queue.empty())
        out << "  " << u8(value::PrinterName) << " = " << u8(queue) << "\n";
}

int addPrinter(const std::vector<std::string>& a, std::ostream& out, std::ostream& err) {
    if (a.size() < 2) {
        err << "vornik-pos: add-printer needs an LDN and its interface (see vornik-pos --help)\n";
        return kUsage;
    }
    // The name is checked before any option is parsed, so a bad LDN is reported first.
    if (auto problem = ldnNameProblem(kPrinterClass, a[1]); !problem.empty()) {
        err << "vornik-pos: printer LDN '" << a[1] << "': " << problem << "\n";
        return kUsage;
    }
    PrinterOptions options;
    // The words after the command and the LDN are the options; firstUsbPrinter and queueListed go
    // with them for --usb auto and --queue.
    if (auto problem = parsePrinterOptions({a.begin() + 2, a.end()}, options, firstUsbPrinter, queueListed); !problem.empty()) {
        err << "vornik-pos: " << problem << "\n";
        return kUsage;
    }
    const std::u16string ldn = utf8ToUtf16(a[1]);
    // An existing printer is loaded first, so applyPrinterOptions changes only the values given
    // and keeps the rest.
    const bool exists = LdnRegistryEntry(kPrinterClass, ldn).Exists();
    PrinterEntry entry = exists ? loadPrinterEntry(ldn) : PrinterEntry{};
    if (auto problem = applyPrinterOptions(options, exists, entry); !problem.empty()) {
        err << "vornik-pos: " << problem << "\n";
        return kUsage;
    }
    // The model is read before the save, which overwrites it.
    const std::u16string model = exists ? LdnRegistryEntry(kPrinterClass, ldn).ReadString(value::Model) : u"";
    // Warnings are printed but do not stop the command.
    for (const auto& w : options.warnings) err << "vornik-pos: " << w << "\n";
    // Rights are checked once every argument is known to be good and before the first write.
    if (!mayWriteRegistry(err)) return kFailed;
    if (long rc = EnsureVendorKey(); rc != platform::ERROR_SUCCESS) {
        err << "vornik-pos: " << registryProblem("the vendor key", rc) << "\n";
        return kFailed;
    }
    if (long rc = SavePrinterEntry(ldn, entry); rc != platform::ERROR_SUCCESS) {
        err << "vornik-pos: " << registryProblem("printer " + a[1], rc) << "\n";
        return kFailed;
    }
    // Save writes the model "80"; a model given now, or kept from before, goes back in.
    const std::u16string wantModel = options.model ? *options.model : model;
    // There is nothing more to write when the wanted model is "80" or none is known; a kept "58"
    // is written back.
    if (!wantModel.empty() && wantModel != u"80")
        LdnRegistryEntry(kPrinterClass, ldn).WriteString(value::Model, wantModel);
    // changed means the LDN existed before this run.
    out << (exists ? "changed" : "added") << " printer " << a[1] << "\n";
    return 0;
}

int addDrawer(const std::vector<std::string>& a, std::ostream& out, std::ostream& err) {
    if (a.size() < 2) {
        err << "vornik-pos: add-drawer needs an LDN and --printer LDN (see vornik-pos --help)\n";
        return kUsage;
    }
    if (auto problem = ldnNameProblem(kDrawerClass, a[1]); !problem.empty()) {
        err << "vornik-pos: drawer LDN '" << a[1] << "': " << problem << "\n";
        return kUsage;
    }
    DrawerOptions options;
    if (auto problem = parseDrawerOptions({a.begin() + 2, a.end()}, options); !problem.empty()) {
        err << "vornik-pos: " << problem << "\n";
        return kUsage;
    }
    const auto printers = ListVendorLdns(kPrinterClass);
    // sameName decides the match, and *printer is the LDN as the registry spells it, which is what
    // gets saved and printed.
    const auto printer = std::find_if(printers.begin(), printers.end(),
                                      [&](const std::u16string& p) { return sameName(p, options.printerLdn); });
    if (printer == printers.end()) {
        err << "vornik-pos: --printer " << u8(options.printerLdn)
            << ": no such printer LDN (add it first with vornik-pos add-printer)\n";
        return kUsage;
    }
    const std::u16string ldn = utf8ToUtf16(a[1]);
    const LdnRegistryEntry key(kDrawerClass, ldn);
    const bool exists = key.Exists();
    // New drawers get pin 2 and 50 (100 ms) pulses, as the configuration tool's page starts.
    const int pin = options.pin ? *options.pin : exists && key.ReadInt(value::ConnectPin) == 5 ? 5 : 2;
    // Pulse times given win; an existing drawer keeps its own, and a new one gets 50 (units of 2
    // ms, so 100 ms).
    const int on = options.pulseOn ? *options.pulseOn : exists ? key.ReadInt(value::PulseOnTime) : 50;
    const int off = options.pulseOff ? *options.pulseOff : exists ? key.ReadInt(value::PulseOffTime) : 50;
    if (!mayWriteRegistry(err)) return kFailed;
    // SaveDrawerEntry takes the off time before the on time.
    if (long rc = SaveDrawerEntry(ldn, *printer, pin, off, on); rc != platform::ERROR_SUCCESS) {
        err << "vornik-pos: " << registryProblem("drawer " + a[1], rc) << "\n";
        return kFailed;
    }
    out << (exists ? "changed" : "added") << " drawer " << a[1] << " (uses " << u8(*printer) << ")\n";
    return 0;
}

int deleteLdn(const std::vector<std::string>& a, std::ostream& out, std::ostream& err) {
    if (a.size() != 2) {
        err << "vornik-pos: delete needs one LDN\n";
        return kUsage;
    }
    const std::u16string ldn = utf8ToUtf16(a[1]);
    if (!mayWriteRegistry(err)) return kFailed;
    int deleted = 0;
    // Both classes are tried, so an LDN that names both a printer and a drawer loses both.
    for (auto [cls, remove] : {std::pair{kPrinterClass, &DeletePrinterLdn}, std::pair{kDrawerClass, &DeleteDrawerLdn}}) {
        const long rc = remove(ldn);
        if (rc == platform::ERROR_SUCCESS) {
            out << "deleted " << (cls == kPrinterClass ? "printer " : "drawer ") << a[1] << "\n";
            ++deleted;
        } else if (rc == platform::ERROR_ACCESS_DENIED) {
            // Stops here; a printer already deleted in the first pass stays deleted.
            err << "vornik-pos: " << a[1] << " belongs to another vendor's service object; left alone\n";
            return kFailed;
        } else if (rc != platform::ERROR_FILE_NOT_FOUND) {
            err << "vornik-pos: " << registryProblem("LDN " + a[1], rc) << "\n";
            return kFailed;
        }
    }
    // Not found in either class; a not-found status from just one class is passed over silently.
    if (deleted == 0) {
        err << "vornik-pos: no LDN '" << a[1] << "' (see vornik-pos list)\n";
        return kFailed;
    }
    return 0;
}

int setLog(const std::vector<std::string>& a, std::ostream& out, std::ostream& err) {
    // The level names, indexed by level number 0-6.
    static const char* kLevels[] = {"none", "critical", "warnings", "info", "functiontrace", "functiondata",
                                    "functionall"};
    LdnRegistryEntry vendor(u"", u"");
    if (a.size() == 1) {
        const int level = vendor.ReadVendorInt(value::LogVerbosity);
        const int location = vendor.ReadVendorInt(value::LogLocation);
        // A stored level outside 0-6 prints ?. The location shows as the drive letter 'c' +
        // location, so 2 shows as e, and an out-of-range value shows as c.
        out << "log level " << level << " (" << (level >= 0 && level <= 6 ? kLevels[level] : "?") << "), location "
            << location << " (" << static_cast<char>('c' + (location >= 0 && location <= 6 ? location : 0))
            << ")\n";
        return 0;
    }
    std::optional<int> level, location;
    // Options come in pairs: i moves to the value inside the loop, so a[i - 1] is the option's
    // name.
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (i + 1 >= a.size()) {
            err << "vornik-pos: " << a[i] << " needs a value\n";
            return kUsage;
        }
        std::string v = a[++i];
        // Lowercased, so INFO or E: are taken as well.
        std::transform(v.begin(), v.end(), v.begin(), [](unsigned char c) { return std::tolower(c); });
        if (a[i - 1] == "--level") {
            // A number from 0 to 6 is tried first, then the names.
            level = parseNumber(v, 0, 6);
            for (int n = 0; n < 7 && !level; ++n)
                if (v == kLevels[n]) level = n;
            if (!level) {
                err << "vornik-pos: --level " << a[i] << ": give 0-6 or none, critical, warnings, info, "
                    << "functiontrace, functiondata, functionall\n";
                return kUsage;
            }
        } else if (a[i - 1] == "--location") {
            location = parseNumber(v, 0, 6);
            // A drive letter c-i, alone or with a colon, counts from c, so e or e: gives 2.
            if (!location && v.size() <= 2 && v[0] >= 'c' && v[0] <= 'i' && (v.size() == 1 || v[1] == ':'))
                location = v[0] - 'c';
            if (!location) {
                err << "vornik-pos: --location " << a[i] << ": give a drive letter c-i (or 0-6); the log goes to "
                    << "<log root>/<letter>/Vornik_Opos_Driver.log\n";
                return kUsage;
            }
        } else {
            err << "vornik-pos: unknown option " << a[i - 1] << " for log (--level, --location)\n";
            return kUsage;
        }
    }
    // Both values are always written: the driver logs nothing when either is missing.
    if (!level) level = std::clamp(vendor.ReadVendorInt(value::LogVerbosity), 0, 6);
    // As with the level above, a location not given keeps the stored one, clamped to 0-6.
    if (!location) location = std::clamp(vendor.ReadVendorInt(value::LogLocation), 0, 6);
    if (!mayWriteRegistry(err)) return kFailed;
    // Each write runs only if the one before it succeeded, and the first failing status is the one
    // reported.
    long rc = EnsureVendorKey();
    if (rc == platform::ERROR_SUCCESS) rc = vendor.WriteVendorInt(value::LogVerbosity, *level);
    if (rc == platform::ERROR_SUCCESS) rc = vendor.WriteVendorInt(value::LogLocation, *location);
    if (rc != platform::ERROR_SUCCESS) {
        err << "vornik-pos: " << registryProblem("the log settings", rc) << "\n";
        return kFailed;
    }
    out << "log settings written\n";
    return 0;
}

int registration(const std::vector<std::string>& a, bool doRegister, std::ostream& out, std::ostream& err) {
    if (a.size() > 2) {
        err << "vornik-pos: " << a[0] << " takes at most the library's path\n";
        return kUsage;
    }
    // With no path given, the library found by defaultServiceLibrary is used.
    const std::string library = a.size() == 2 ? a[1] : defaultServiceLibrary();
    if (!mayWriteRegistry(err)) return kFailed;
    // RTLD_NOW resolves every symbol at load, so a library missing one fails here with dlerror's
    // text.
    void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        err << "vornik-pos: cannot load the service library " << library << ": " << ::dlerror() << "\n";
        return kFailed;
    }
    const char* entry = doRegister ? "DllRegisterServer" : "DllUnregisterServer";
    // Both entry points take no arguments and return an HRESULT, which FAILED tests below.
    auto fn = reinterpret_cast<platform::DllRegisterServerFn>(::dlsym(handle, entry));
    if (!fn) {
        err << "vornik-pos: " << library << " has no " << entry << ": not the service library\n";
        ::dlclose(handle);
        return kFailed;
    }
    const platform::HRESULT hr = fn();
    ::dlclose(handle);
    if (platform::FAILED(hr)) {
        char code[16];
        // The code is printed as eight hex digits.
        std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(hr));
        err << "vornik-pos: " << entry << " of " << library << " failed (" << code << "); registry "
            << platform::registryPath() << ": " << kNeedRights << "\n";
        return kFailed;
    }
    // The output names the registry file the library wrote to.
    out << (doRegister ? "registered " : "unregistered ") << library << " in " << platform::registryPath() << "\n";
    return 0;
}

}  // namespace

std::string defaultServiceLibrary() {
    const std::string dir = executableDir();
    // With the default libdir, /usr/bin gives /usr/bin/../lib/libVornikSO.so.0.
    const std::string installed = dir + "/" VORNIK_CLI_LIBDIR_FROM_BINDIR "/libVornikSO.so.0";
    if (fileExists(installed)) return installed;
    // Otherwise the unversioned name one level up is returned, even when it does not exist;
    // dlopen's error then names it.
    return dir + "/../lib/libVornikSO.so";
}

// Printed to out for help and to err when no command is given.
std::string usageText() {
    return "Usage: vornik-pos [--registry FILE] COMMAND [ARGS]\n"
           "Set up receipt printers and cash drawers for OPOS applications.\n"
           "\n"
           "Commands:\n"
           "  list                      the printer and drawer LDNs\n"
           "  ports                     serial and parallel ports, USB printers and print queues found\n"
           "  show LDN                  every value of an LDN\n"
           "  add-printer LDN INTERFACE [OPTIONS]\n"
           "                            add a printer LDN, or change one (only the values given change)\n"
           "  add-drawer LDN --printer PRINTER [--pin 2|5] [--pulse-on N] [--pulse-off N]\n"
           "                            add or change a cash drawer wired to a printer LDN\n"
           "  delete LDN                delete a printer or drawer LDN\n"
           "  log [--level N] [--location L]\n"
           "                            show or set the driver log's level and location\n"
           "  register [LIBRARY]        register the service library (default: the installed one)\n"
           "  unregister [LIBRARY]      unregister it\n"
           "  test LDN                  print a test receipt and report every result code; for a drawer\n"
           "                            LDN: kick the drawer and report whether the printer sees it open\n"
           "  status LDN                show cover, paper and drawer (as the printer reports them)\n"
           "  usb-add VID PID           add a USB printer's vendor and product ids to the USB id table\n"
           "  usb-listed VID PID        exit 0 when the ids are in the table (what the udev rules ask)\n"
           "  allow-origin ORIGIN       let web pages of ORIGIN (https://pos.example.com) use the print service\n"
           "  deny-origin ORIGIN        take an origin off the print service's allow list\n"
           "  show-service              the print service's allowed origins and clients\n"
           "  add-client NAME           give a client beyond loopback a token for the print service (shown once)\n"
           "\n"
           "Printer interfaces (one):\n"
           "  --net ADDR                network printer at the IPv4 address ADDR (port 9100)\n"
           "  --serial PORT             serial printer: ttyUSB0, ttyS0, COM1 or a /dev path\n"
           "  --usb PATH|auto           USB printer: a path from 'ports', /dev/usb/lp0, or auto (the first attached)\n"
           "  --lpt PORT                parallel printer: lp0, LPT1 or a /dev path\n"
           "  --queue NAME              a print queue of the system's print server (a raw queue)\n"
           "\n"
           "Printer options:\n"
           "  --baud N                  serial speed: 1200 2400 4800 9600 19200 38400 57600 115200 230400 (19200)\n"
           "  --data-bits N             5-8 (8)\n"
           "  --parity P                none, odd, even, mark or space (none)\n"
           "  --stop-bits N             1 or 2 (1)\n"
           "  --flow F                  none, hardware or xonxoff (none)\n"
           "  --paper 80|58             paper width in mm (80)\n"
           "  --code-page CP            the printer's code page, by number or name (0, CP437), or\n"
           "                            unicode: any script, the driver picks the tables and draws the rest\n"
           "  --model M                 model text (80)\n"
           "\n"
           "Drawer options:\n"
           "  --printer LDN             the printer the drawer is wired to\n"
           "  --pin 2|5                 the connector pin that opens it (2)\n"
           "  --pulse-on N, --pulse-off N   kick pulse in units of 2 ms, 0-255 (50)\n"
           "\n"
           "Log options:\n"
           "  --level N                 0 none, 1 critical, 2 warnings, 3 info, 4 function trace,\n"
           "                            5 function data, 6 everything\n"
           "  --location L              drive letter c-i: the log is <log root>/<L>/Vornik_Opos_Driver.log\n"
           "\n"
           "The registry is VORNIK_REGISTRY, else /var/lib/vornik/registry.db; --registry FILE picks another.\n"
           "Exit status: 0 done, 1 the command failed, 2 a wrong command line or value.\n";
}

int runCli(const std::vector<std::string>& argsIn, std::ostream& out, std::ostream& err) {
    std::vector<std::string> a = argsIn;
    // --registry is taken only as the first two words, and it changes the registry path for the
    // rest of the process before any command reads or writes.
    if (a.size() >= 2 && a[0] == "--registry") {
        platform::setRegistryPath(a[1]);
        a.erase(a.begin(), a.begin() + 2);
    }
    if (a.empty()) {
        err << usageText();
        return kUsage;
    }
    const std::string& cmd = a[0];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        out << usageText();
        return 0;
    }
    if (cmd == "--version") {
        out << "vornik-pos " VORNIK_CLI_VERSION "\n";
        return 0;
    }
    // list, ports, show, test and status need an exact word count; a wrong count falls through to
    // the unknown-command message at the end.
    if (cmd == "list" && a.size() == 1) {
        listLdns(out);
        return 0;
    }
    if (cmd == "ports" && a.size() == 1) {
        listPorts(out);
        return 0;
    }
    if (cmd == "show" && a.size() == 2) {
        const std::u16string ldn = utf8ToUtf16(a[1]);
        bool found = false;
        // Both classes are looked at, so a name used by both a printer and a drawer shows both
        // keys.
        for (std::u16string_view cls : {kPrinterClass, kDrawerClass})
            if (LdnRegistryEntry(cls, ldn).Exists()) {
                showKey(out, cls, ldn);
                found = true;
            }
        if (!found) err << "vornik-pos: no LDN '" << a[1] << "' (see vornik-pos list)\n";
        return found ? 0 : kFailed;
    }
    if (cmd == "add-printer") return addPrinter(a, out, err);
    if (cmd == "add-drawer") return addDrawer(a, out, err);
    if (cmd == "delete") return deleteLdn(a, out, err);
    if (cmd == "log") return setLog(a, out, err);
    if (cmd == "register" || cmd == "unregister") return registration(a, cmd == "register", out, err);
    if ((cmd == "test" || cmd == "status") && a.size() == 2)
        return cmd == "test" ? testLdn(a[1], out) : statusLdn(a[1], out);
    if (cmd == "usb-add" || cmd == "usb-listed") return runUsbIdCommand(a, out, err);
    if (cmd == "allow-origin" || cmd == "deny-origin" || cmd == "show-service" || cmd == "add-client")
        return runServiceCommand(a, out, err);
    err << "vornik-pos: unknown command or wrong arguments: " << cmd << " (see vornik-pos --help)\n";
    return kUsage;
}

}  // namespace vornik::cli
