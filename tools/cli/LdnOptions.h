// The options of "add-printer" and "add-drawer", read and checked.
//
// Every value is validated before anything is written: a wrong value gives a
// message naming the option, the value and what is allowed, and no entry.
// The records are the configuration tool's own (configtool/LdnRegistry.h), so
// both programs write identical keys.
#pragma once

#include "configtool/LdnRegistry.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vornik::cli {

// Finds the first attached USB printer of this maker ("" when none): the
// path the connection layer opens. Replaced by tests.
using UsbFinder = std::function<std::string()>;
// Whether the print server lists a queue of that name now. Replaced by tests.
using QueueFinder = std::function<bool(const std::string&)>;

struct PrinterOptions {
    // What the options changed, applied to an entry (the stored one, when the
    // LDN exists, or a new one).
    std::optional<std::u16string> interfaceText;  // "COM", "LPT", "USB", "ENet", "Printer"
    configtool::PortSettings port;                // the fields of the chosen interface
    // Serial line values given (registry codes: parity 0 none 1 odd 2 even
    // 3 mark 4 space, stop bits 0 one 2 two, flow 0 none 1 hardware 2 Xon/Xoff).
    std::optional<int> baudRate, byteSize, parity, stopBits, flowControl;
    std::optional<int> paperIndex;
    std::optional<int> codePageByte;
    std::optional<std::u16string> model;
    std::vector<std::string> warnings;  // accepted, but worth a word (a port that is not there now)
};

struct DrawerOptions {
    std::u16string printerLdn;
    std::optional<int> pin;
    std::optional<int> pulseOn;
    std::optional<int> pulseOff;
};

// Reads the options that follow "add-printer LDN". Returns the problem in
// words, or "" when every option and value is good.
std::string parsePrinterOptions(const std::vector<std::string>& args, PrinterOptions& out,
                                const UsbFinder& findUsb, const QueueFinder& findQueue = nullptr);
std::string parseDrawerOptions(const std::vector<std::string>& args, DrawerOptions& out);

// Why a name cannot be an LDN of the class ("" when it can).
std::string ldnNameProblem(std::u16string_view deviceClass, const std::string& name);

// The stored printer entry of an LDN (interface, port values, paper, code page).
configtool::PrinterEntry loadPrinterEntry(std::u16string_view ldn);
// Applies the options to an entry; "" or the problem (no interface for a new LDN).
std::string applyPrinterOptions(const PrinterOptions& options, bool exists, configtool::PrinterEntry& entry);

// Parsers of single values, shared with "log" and the tests.
std::optional<int> parseNumber(const std::string& text, int min, int max);
bool isDottedIPv4(const std::string& text);

}  // namespace vornik::cli
