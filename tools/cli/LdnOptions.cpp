/*
 * Parses and checks the command-line options of printer and drawer LDN entries, and merges printer
 * options into the values stored for an LDN. parsePrinterOptions and parseDrawerOptions walk the
 * arguments as option/value pairs, check each value and fill an options struct. Each returns an
 * error text, where empty means accepted. Device nodes or print queues that are absent now only
 * add notes to out.warnings. For a printer, loadPrinterEntry reads the LDN's registry key into a
 * PrinterEntry, and applyPrinterOptions then lays the parsed options over it, so the parse comes
 * first, then the load, then the merge.
 */
#include "LdnOptions.h"

#include "logic/CodePageTable.h"
#include "logic/LdnNames.h"
#include "platform/CodePages.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace vornik::cli {

using namespace vornik::configtool;
using platform::utf16ToUtf8;
using platform::utf8ToUtf16;

namespace {

// Lowercases byte by byte; the cast to unsigned char keeps UTF-8 bytes out of tolower's undefined
// negative range, and non-ASCII bytes stay as they are.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// compare clamps the length to the string, so a string shorter than the prefix compares unequal
// rather than throwing.
bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// A port name as the connection layer takes it: a kernel name without '/',
// or an absolute path; names hold at most maxName characters.
std::string portNameProblem(const std::string& option, const std::string& name, std::size_t maxName) {
    if (name.empty()) return option + ": the port name is empty";
    // An absolute path skips the '/', length and blank checks and is held only to 259 characters,
    // e.g. "/dev/ttyUSB0" passes for --serial.
    if (name[0] == '/') return name.size() > 259 ? option + ": the path is longer than 259 characters" : "";
    if (name.find('/') != std::string::npos)
        return option + " " + name + ": a port name holds no '/' (give a name such as ttyUSB0 or a full path)";
    // maxName is 27 for --serial and 31 for --lpt.
    if (name.size() > maxName)
        return option + " " + name + ": a port name holds at most " + std::to_string(maxName) + " characters";
    for (unsigned char c : name)
        if (std::isspace(c) || std::iscntrl(c)) return option + " " + name + ": a port name holds no blanks";
    return "";
}

// A print queue name as the print server allows it: printable characters
// other than blanks, '/', '#' and '\\', at most 127 bytes.
std::string queueNameProblem(const std::string& name) {
    if (name.empty()) return "--queue: the queue name is empty";
    if (name.size() > 127) return "--queue: a queue name holds at most 127 characters";
    // c <= ' ' rejects the space and every control byte; bytes from 0x80 up pass, so UTF-8 names
    // are allowed.
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7F || c == '/' || c == '#' || c == '\\')
            return "--queue " + name + ": a queue name holds no blanks, '/', '#' or '\\'";
    return "";
}

// The device node a serial or parallel port name stands for, to warn when it
// is not there now (the printer may simply be unplugged: the entry is kept).
std::string deviceNode(const std::string& name, const char* comPrefix, const char* kernelPrefix) {
    std::string n = name;
    // A trailing ':' is dropped, so "COM1:" maps the same as "COM1".
    if (!n.empty() && n.back() == ':') n.pop_back();
    if (!n.empty() && n[0] == '/') return n;
    const std::string up = lower(n);
    const std::string prefix = lower(comPrefix);
    // A case-insensitive prefix followed only by digits is numbered from 1 and mapped to a kernel
    // node numbered from 0: "COM3" with "ttyS" gives "/dev/ttyS2", "lpt1" with "lp" gives
    // "/dev/lp0".
    if (startsWith(up, prefix) && up.size() > prefix.size() &&
        std::all_of(up.begin() + prefix.size(), up.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::string("/dev/") + kernelPrefix + std::to_string(std::stoi(n.substr(prefix.size())) - 1);
    // Any other name is taken as a kernel name under /dev, e.g. "ttyUSB0" gives "/dev/ttyUSB0".
    return "/dev/" + n;
}

void warnWhenMissing(const std::string& node, PrinterOptions& out) {
    struct stat st {};
    // Any stat failure, not only a missing file, yields just a note; the parse goes on.
    if (::stat(node.c_str(), &st) != 0)
        out.warnings.push_back("note: " + node + " does not exist now; the entry is stored all the same");
}

std::optional<int> codePageFrom(const std::string& text) {
    // The driver's Unicode mode, by its name or its number (the printer's
    // table 250 keeps its number).
    if (lower(text) == "unicode" || text == std::to_string(kUnicodeCodePage)) return kUnicodeCodePage;
    // A number from 0 to 255 is accepted only when a table row carries that byte; it is never
    // tried as a name.
    if (auto n = parseNumber(text, 0, 255)) {
        for (const CodePageRow& row : codePageTable())
            if (row.byte == *n) return *n;
        return std::nullopt;
    }
    const std::string want = lower(text);
    for (const CodePageRow& row : codePageTable()) {
        const std::string name = lower(utf16ToUtf8(row.name));
        // Names match case-insensitively on the whole row name or its first word, so a row named
        // "ABC Latin" answers to "abc" or "ABC Latin".
        if (name == want || name.substr(0, name.find(' ')) == want) return row.byte;
    }
    return std::nullopt;
}

std::string codePageChoices() {
    std::string list;
    for (const CodePageRow& row : codePageTable()) {
        const std::string name = utf16ToUtf8(row.name);
        if (!list.empty()) list += ", ";
        // Each row is listed as its byte and the first word of its name.
        list += std::to_string(row.byte) + " " + name.substr(0, name.find(' '));
    }
    return list + ", " + std::to_string(kUnicodeCodePage) + " unicode (the driver's Unicode mode)";
}

}  // namespace

// Only plain decimal digits are accepted, with no sign or blanks; the ten-digit cap keeps n below
// 10^10, so the long long cannot overflow before the range check.
std::optional<int> parseNumber(const std::string& text, int min, int max) {
    if (text.empty() || text.size() > 10) return std::nullopt;
    long long n = 0;
    for (unsigned char c : text) {
        if (!std::isdigit(c)) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < min || n > max) return std::nullopt;
    return static_cast<int>(n);
}

bool isDottedIPv4(const std::string& text) {
    in_addr addr{};
    // inet_pton with AF_INET takes only the dotted four-number form and returns 1 on success.
    return ::inet_pton(AF_INET, text.c_str(), &addr) == 1;
}

std::string ldnNameProblem(std::u16string_view deviceClass, const std::string& name) {
    const std::u16string wide = utf8ToUtf16(name);
    // The length is counted in UTF-16 units after conversion; otherwise ldnProblem's text is
    // passed on in UTF-8.
    if (wide.size() > kMaxLdnLength) return "the name is longer than 259 characters";
    return utf16ToUtf8(ldnProblem(deviceClass, wide, {}));
}

std::string parsePrinterOptions(const std::vector<std::string>& args, PrinterOptions& out, const UsbFinder& findUsb,
                                const QueueFinder& findQueue) {
    static const std::map<std::string, int> kParity = {{"none", 0}, {"odd", 1}, {"even", 2}, {"mark", 3}, {"space", 4}};
    // "hardware" and "rtscts" both store 1; lookups use the lowercased value.
    static const std::map<std::string, int> kFlow = {{"none", 0}, {"hardware", 1}, {"rtscts", 1}, {"xonxoff", 2}};
    // Serial-only options may come before --serial, so their interface is checked after the loop.
    bool serialValues = false;
    auto setInterface = [&](const char16_t* name) -> std::string {
        // Repeating the same interface is allowed and the later value wins; a second, different
        // interface is an error.
        if (out.interfaceText && *out.interfaceText != name)
            return "give one interface only (--net, --serial, --usb, --lpt or --queue)";
        out.interfaceText = name;
        return "";
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        // Every option takes a value, so i steps two at a time; a bare word or a last option
        // without a value stops the parse.
        if (opt.rfind("--", 0) != 0) return "unexpected argument '" + opt + "' (see vornik-pos --help)";
        if (i + 1 >= args.size()) return opt + " needs a value";
        const std::string v = args[++i];
        std::string problem;
        if (opt == "--net") {
            if (!(problem = setInterface(u"ENet")).empty()) return problem;
            if (v.find(':') != std::string::npos && isDottedIPv4(v.substr(0, v.find(':'))))
                return "--net " + v + ": give the address only; the printer's port is always 9100";
            if (!isDottedIPv4(v)) return "--net " + v + ": not an IPv4 address (four numbers 0-255, e.g. 192.0.2.10)";
            out.port.ipAddress = utf8ToUtf16(v);
        } else if (opt == "--serial") {
            if (!(problem = setInterface(u"COM")).empty()) return problem;
            if (!(problem = portNameProblem("--serial", v, 27)).empty()) return problem;
            out.port.serial.serialPort = utf8ToUtf16(v);
            warnWhenMissing(deviceNode(v, "COM", "ttyS"), out);
        } else if (opt == "--baud") {
            static const int kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
            // The 4000000 cap only bounds the parse; just the listed rates are accepted.
            const auto n = parseNumber(v, 1, 4000000);
            if (!n || std::find(std::begin(kRates), std::end(kRates), *n) == std::end(kRates))
                return "--baud " + v + ": not a baud rate (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400)";
            out.baudRate = *n;
            serialValues = true;
        } else if (opt == "--data-bits") {
            const auto n = parseNumber(v, 5, 8);
            if (!n) return "--data-bits " + v + ": give 5, 6, 7 or 8";
            out.byteSize = *n;
            serialValues = true;
        } else if (opt == "--parity") {
            const auto it = kParity.find(lower(v));
            if (it == kParity.end()) return "--parity " + v + ": give none, odd, even, mark or space";
            out.parity = it->second;
            serialValues = true;
        } else if (opt == "--stop-bits") {
            if (v == "1.5") return "--stop-bits 1.5: Linux serial ports have no one and a half stop bits; give 1 or 2";
            if (v != "1" && v != "2") return "--stop-bits " + v + ": give 1 or 2";
            // One stop bit is stored as 0 and two as 2.
            out.stopBits = v == "1" ? 0 : 2;
            serialValues = true;
        } else if (opt == "--flow") {
            const auto it = kFlow.find(lower(v));
            if (it == kFlow.end()) return "--flow " + v + ": give none, hardware or xonxoff";
            out.flowControl = it->second;
            serialValues = true;
        } else if (opt == "--usb") {
            if (!(problem = setInterface(u"USB")).empty()) return problem;
            std::string path = v;
            if (v == "auto") {
                // Without a finder callable, auto finds nothing and fails.
                path = findUsb ? findUsb() : "";
                if (path.empty())
                    return "--usb auto: no USB printer of this maker is attached (the vendor/product pairs are "
                           "listed in usb-printers.conf; see vornik-pos ports)";
            } else if (!startsWith(lower(v), "\\\\?\\usb#") && v[0] != '/') {
                return "--usb " + v + ": give auto, a device path from 'vornik-pos ports' (\\\\?\\usb#vid_...) or a "
                       "path such as /dev/usb/lp0";
            } else if (v.size() > 259) {
                return "--usb: the path is longer than 259 characters";
            }
            out.port.usb.attached = true;
            out.port.usb.path = utf8ToUtf16(path);
            const std::string l = lower(path);
            out.port.usb.name = l.size() >= 25 && startsWith(l, "\\\\?\\usb#vid_")
                                    ? utf8ToUtf16("VID_" + path.substr(12, 4) + "&PID_" + path.substr(21, 4))
                                    : utf8ToUtf16(path);
        } else if (opt == "--lpt") {
            if (!(problem = setInterface(u"LPT")).empty()) return problem;
            if (!(problem = portNameProblem("--lpt", v, 31)).empty()) return problem;
            out.port.lptPort = utf8ToUtf16(v);
            warnWhenMissing(deviceNode(v, "LPT", "lp"), out);
        } else if (opt == "--queue") {
            if (!(problem = setInterface(u"Printer")).empty()) return problem;
            if (!(problem = queueNameProblem(v)).empty()) return problem;
            out.port.queueName = utf8ToUtf16(v);
            // A queue the server does not list now is still stored, with a note.
            if (findQueue && !findQueue(v))
                out.warnings.push_back("note: the print server lists no queue " + v +
                                       " now; the entry is stored all the same");
        } else if (opt == "--paper") {
            if (v != "80" && v != "58") return "--paper " + v + ": give 80 or 58 (the paper width in mm)";
            // 80 mm is index 0 and 58 mm is index 1.
            out.paperIndex = v == "80" ? 0 : 1;
        } else if (opt == "--code-page") {
            const auto cp = codePageFrom(v);
            if (!cp) return "--code-page " + v + ": not one of the printer's code pages: " + codePageChoices();
            out.codePageByte = *cp;
        } else if (opt == "--model") {
            if (v.empty() || v.size() > 32 ||
                !std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
                return "--model " + v + ": give the model as up to 32 letters, digits or '-' (the default is 80)";
            out.model = utf8ToUtf16(v);
        } else {
            return "unknown option " + opt + " (see vornik-pos --help)";
        }
    }
    // Serial options with no interface given pass here; applyPrinterOptions checks them against
    // the stored interface.
    if (serialValues && out.interfaceText && *out.interfaceText != u"COM")
        return "--baud, --data-bits, --parity, --stop-bits and --flow belong to a serial printer (--serial)";
    return "";
}

std::string parseDrawerOptions(const std::vector<std::string>& args, DrawerOptions& out) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& opt = args[i];
        if (opt.rfind("--", 0) != 0) return "unexpected argument '" + opt + "' (see vornik-pos --help)";
        if (i + 1 >= args.size()) return opt + " needs a value";
        const std::string v = args[++i];
        // The printer LDN is taken as given; only its presence is checked, after the loop.
        if (opt == "--printer") {
            out.printerLdn = utf8ToUtf16(v);
        } else if (opt == "--pin") {
            if (v != "2" && v != "5") return "--pin " + v + ": give 2 or 5 (the drawer connector's pin)";
            out.pin = v == "2" ? 2 : 5;
        } else if (opt == "--pulse-on" || opt == "--pulse-off") {
            const auto n = parseNumber(v, 0, 255);
            if (!n) return opt + " " + v + ": give 0-255 (units of 2 ms; 50 is 100 ms)";
            (opt == "--pulse-on" ? out.pulseOn : out.pulseOff) = *n;
        } else {
            return "unknown option " + opt + " (see vornik-pos --help)";
        }
    }
    // Checked last, so --printer may appear anywhere among the options.
    if (out.printerLdn.empty()) return "a drawer needs --printer LDN (the printer it is wired to)";
    return "";
}

// Every interface's values are read, not only the active one's. USB counts as attached exactly
// when a path is stored.
PrinterEntry loadPrinterEntry(std::u16string_view ldn) {
    const LdnRegistryEntry key(kPrinterClass, ldn);
    PrinterEntry e;
    e.interfaceText = key.ReadString(value::IOType);
    e.port.ipAddress = key.ReadString(value::EthIPAddr);
    e.port.serial.serialPort = key.ReadString(value::SerialPort);
    e.port.serial.baudRate = key.ReadInt(value::BaudRate);
    e.port.serial.byteSize = key.ReadInt(value::ByteSize);
    e.port.serial.parity = key.ReadInt(value::Parity);
    e.port.serial.stopBits = key.ReadInt(value::StopBits);
    e.port.serial.flowControl = key.ReadInt(value::FlowControl);
    e.port.lptPort = key.ReadString(value::LPTPort);
    e.port.queueName = key.ReadString(value::PrinterName);
    e.port.usb.path = key.ReadString(value::USBPort);
    e.port.usb.attached = !e.port.usb.path.empty();
    e.paperIndex = key.ReadInt(value::PaperType);
    e.codePageByte = key.ReadInt(value::CodePage);
    return e;
}

// e is expected to hold the stored entry when exists is true; a new printer must name its
// interface.
std::string applyPrinterOptions(const PrinterOptions& o, bool exists, PrinterEntry& e) {
    if (!o.interfaceText && !exists)
        return "a new printer needs its interface: --net ADDR, --serial PORT, --usb PATH|auto, --lpt PORT or --queue NAME";
    if (o.interfaceText) {
        const bool sameInterface = e.interfaceText == *o.interfaceText;
        e.interfaceText = *o.interfaceText;
        if (e.interfaceText == u"ENet") e.port.ipAddress = o.port.ipAddress;
        if (e.interfaceText == u"LPT") e.port.lptPort = o.port.lptPort;
        if (e.interfaceText == u"USB") e.port.usb = o.port.usb;
        if (e.interfaceText == u"Printer") e.port.queueName = o.port.queueName;
        if (e.interfaceText == u"COM") {
            e.port.serial.serialPort = o.port.serial.serialPort;
            // Moving to serial from another interface resets the settings to 19200 baud, 8 data
            // bits and zeros, before the given serial options apply. Staying serial keeps the
            // stored settings and changes only the port.
            if (!sameInterface) e.port.serial = {o.port.serial.serialPort, 19200, 8, 0, 0, 0};
        }
    }
    // Checked after the merge, so an entry with a stored interface this tool does not write can be
    // repaired by giving one.
    if (e.interfaceText != u"COM" && e.interfaceText != u"ENet" && e.interfaceText != u"LPT" &&
        e.interfaceText != u"USB" && e.interfaceText != u"Printer")
        return "the stored interface '" + utf16ToUtf8(e.interfaceText) +
               "' is not one this tool writes; give --net, --serial, --usb, --lpt or --queue";
    // Serial values given change only themselves.
    if (o.baudRate) e.port.serial.baudRate = *o.baudRate;
    if (o.byteSize) e.port.serial.byteSize = *o.byteSize;
    if (o.parity) e.port.serial.parity = *o.parity;
    if (o.stopBits) e.port.serial.stopBits = *o.stopBits;
    if (o.flowControl) e.port.serial.flowControl = *o.flowControl;
    // Checked against the merged interface, so --baud alone on a stored serial printer is
    // accepted.
    if ((o.baudRate || o.byteSize || o.parity || o.stopBits || o.flowControl) && e.interfaceText != u"COM")
        return "--baud, --data-bits, --parity, --stop-bits and --flow belong to a serial printer (--serial)";
    // Paper and code page not given keep their stored values.
    if (o.paperIndex) e.paperIndex = *o.paperIndex;
    if (o.codePageByte) e.codePageByte = *o.codePageByte;
    return "";
}

}  // namespace vornik::cli
