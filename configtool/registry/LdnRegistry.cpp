/*
 * Reads and writes the logical-device keys and the vendor key under HKEY_LOCAL_MACHINE through the
 * platform registry calls, opening and closing a key for each step. Public entry points create an
 * Operation, a per-thread nesting counter, so that only the outermost call clears the thread's
 * recorded store failure, and noted() can then record the first failure inside it.
 * LdnRegistryEntry builds the key paths once. Its string writes create the key and stamp the class
 * ProgID as the default value, while its integer writes only open an existing key, so a new LDN
 * must get a string value before any integer. Ownership is decided by comparing that default value
 * with vendorProgId().
 */
#include "configtool/LdnRegistry.h"

#include "platform/CodePages.h"

#include <climits>
#include <cstdint>
#include <vector>

namespace vornik::configtool {

using namespace platform;

// Kept in the fixed table order; the count must match the extern declaration's 30.
const std::u16string_view kValueNames[30] = {
    u"IOType",       u"EthIPAddr",   u"Serial Port",   u"Model",        u"Service",
    u"Version",      u"Printer Version", u"CashDrawer Version", u"LogVerbosity", u"SymbologyID",
    u"FirstPosUsbUnit", u"VendorEnforcement", u"ClientPort", u"ClientIP", u"DisableOnClose",
    u"BaudRate",     u"ByteSize",    u"Parity",        u"StopBits",     u"FlowControl",
    u"Uses",         u"USBPort",     u"LPTPort",       u"PaperType",    u"CodePage",
    u"PrimaryConfig", u"ConnectPin", u"PulseOffTime",  u"PulseOnTime",  u"LogLocation",
};

// An exact, case-sensitive match of the class name. An empty result means the class has no ProgID,
// which callers use to skip stamping the default value and to list nothing.
std::u16string_view vendorProgId(std::u16string_view deviceClass) {
    if (deviceClass == kPrinterClass) return kPrinterProgId;
    if (deviceClass == kDrawerClass) return kDrawerProgId;
    return {};
}

namespace {

// What was wrong with the file at the first store failure of the calling
// thread's current operation of this layer; the outermost operation clears it.
thread_local std::string t_storeFailure;
// The nesting depth of Operation objects on this thread; zero means no operation is running.
thread_local int t_depth = 0;

// Brackets each public call. Entering at depth 0 clears the thread's failure text, and nested
// calls (SavePrinterEntry into DeletePrinterLdn into IsOtherVendorLdn, for example) keep what an
// outer step already recorded.
class Operation {
public:
    Operation() {
        if (t_depth++ == 0) t_storeFailure.clear();
    }
    ~Operation() { --t_depth; }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;
};

// Keeps the registry's reason for a failure of the file itself.
LONG noted(LONG rc) {
    // Only the first failure is recorded; later failures in the same operation leave it as it is.
    // The status passes through unchanged, so callers can test it inline.
    if (rc != ERROR_SUCCESS && t_storeFailure.empty()) t_storeFailure = registryFailure();
    return rc;
}

// For example, POSPrinter gives SOFTWARE\OLEforRetail\ServiceOPOS\POSPrinter, relative to
// HKEY_LOCAL_MACHINE.
std::u16string classKeyPath(std::u16string_view deviceClass) {
    return std::u16string(kServiceOposKey) + u"\\" + std::u16string(deviceClass);
}

// Keeps a key open for one operation.
class OpenKey {
public:
    OpenKey() = default;
    // Closes only a key that the open, create or enum call actually filled in, on every return
    // path of the caller.
    ~OpenKey() {
        if (m_key) RegCloseKey(m_key);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    // Handed to the platform call to fill; any non-null handle left here is closed by the
    // destructor.
    HKEY* out() { return &m_key; }
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// The text of a REG_SZ value up to its first NUL; nullopt on any failure.
std::optional<std::u16string> readText(const std::u16string& keyPath, std::u16string_view name) {
    OpenKey key;
    if (noted(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, key.out())) != ERROR_SUCCESS) return std::nullopt;
    // The value is queried twice: first for its type and byte size only, then for the data, into a
    // buffer sized from that answer.
    DWORD type = 0, size = 0;
    if (noted(RegQueryValueExW(key.get(), name, &type, nullptr, &size)) != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // Half the byte size in UTF-16 units, plus one zeroed unit. A size of 10 bytes gives 6 units,
    // of which 5 hold text.
    std::vector<char16_t> data(size / 2 + 1, u'\0');
    // An empty REG_SZ value is a successful empty string, not nullopt.
    if (size == 0) return std::u16string();
    if (noted(RegQueryValueExW(key.get(), name, &type, data.data(), &size)) != ERROR_SUCCESS) return std::nullopt;
    std::u16string text(data.data(), size / 2);
    // Cuts at the first NUL, so text stored with a terminator reads the same as text stored
    // without one.
    if (auto nul = text.find(u'\0'); nul != std::u16string::npos) text.resize(nul);
    return text;
}

// The C library's decimal conversion: blanks, optional sign, digits; 0
// without digits; clamped to the range of int.
int parseDecimal(std::u16string_view text) {
    // Skips spaces and the control characters from tab through carriage return, as isspace does in
    // the C locale.
    std::size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
    bool negative = false;
    // Only one sign is taken. A second sign stops the digit loop at once and gives 0.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    long long n = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        n = n * 10 + (text[i] - u'0');
        // Stops once n passes INT_MAX+1, so n cannot overflow long long; the clamp below then
        // decides. "-2147483648" stays at INT_MAX+1, negates to INT_MIN and is returned exactly,
        // while "99999999999" stops early and clamps to INT_MAX.
        if (n > static_cast<long long>(INT_MAX) + 1) break;
    }
    if (negative) n = -n;
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

// The length is given in bytes with no terminator: "80" is written as 4 bytes.
LONG setText(HKEY key, std::u16string_view name, std::u16string_view text) {
    return noted(
        RegSetValueExW(key, name, REG_SZ, text.data(), static_cast<DWORD>(text.size() * sizeof(char16_t))));
}

// to_string gives only ASCII digits and a sign, so widening each char is exact: -5 becomes u"-5".
std::u16string decimal(int number) {
    const std::string s = std::to_string(number);
    return std::u16string(s.begin(), s.end());
}

// Opens and never creates. On a missing key the open status (for example ERROR_FILE_NOT_FOUND) is
// returned and nothing is written.
LONG writeIntAt(const std::u16string& keyPath, std::u16string_view name, int number) {
    OpenKey key;
    if (LONG rc = noted(RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, key.out())); rc != ERROR_SUCCESS) return rc;
    return setText(key.get(), name, decimal(number));
}

// Appends subkey names in index order until ERROR_NO_MORE_ITEMS, which is turned into success.
// Names read before a later failure stay in list.
LONG enumClass(std::u16string_view deviceClass, std::vector<std::u16string>& list) {
    OpenKey key;
    if (LONG rc = noted(RegOpenKeyExW(HKEY_LOCAL_MACHINE, classKeyPath(deviceClass), key.out()));
        rc != ERROR_SUCCESS)
        return rc;
    for (DWORD index = 0;; ++index) {
        std::u16string name;
        LONG rc = noted(RegEnumKeyExW(key.get(), index, &name));
        if (rc == ERROR_NO_MORE_ITEMS) return ERROR_SUCCESS;
        if (rc != ERROR_SUCCESS) return rc;
        list.push_back(std::move(name));
    }
}

// Deletes the key unless another vendor owns it.
LONG deleteLdn(std::u16string_view deviceClass, std::u16string_view ldn) {
    // An empty LDN is rejected before the path is built, so only a named subkey of the class key
    // can be deleted here.
    if (ldn.empty()) return ERROR_INVALID_PARAMETER;
    // Ownership is checked first; a key without any ProgID counts as deletable.
    if (IsOtherVendorLdn(deviceClass, ldn)) return ERROR_ACCESS_DENIED;
    return noted(RegDeleteKeyW(HKEY_LOCAL_MACHINE, classKeyPath(deviceClass) + u"\\" + std::u16string(ldn)));
}

}  // namespace

// The vendor path is always set. An empty class or LDN leaves the LDN path empty, and each LDN
// method then returns empty, false or ERROR_INVALID_PARAMETER.
LdnRegistryEntry::LdnRegistryEntry(std::u16string_view deviceClass, std::u16string_view ldn)
    : m_vendorKeyPath(kVendorKey), m_deviceClass(deviceClass) {
    if (!deviceClass.empty() && !ldn.empty()) m_ldnKeyPath = classKeyPath(deviceClass) + u"\\" + std::u16string(ldn);
}

std::u16string LdnRegistryEntry::ReadString(std::u16string_view name) const {
    Operation op;
    if (m_ldnKeyPath.empty()) return {};
    // Every failure, including a value that is not REG_SZ, collapses to an empty string here; the
    // cause is visible only through the recorded store failure.
    return readText(m_ldnKeyPath, name).value_or(std::u16string());
}

// Has no Operation of its own; ReadString opens one. A missing value hands parseDecimal an empty
// string, which gives 0.
int LdnRegistryEntry::ReadInt(std::u16string_view name) const { return parseDecimal(ReadString(name)); }

// Returns before the Operation is created when the path is empty, so that case leaves the thread's
// failure text unchanged.
bool LdnRegistryEntry::Exists() const {
    if (m_ldnKeyPath.empty()) return false;
    Operation op;
    OpenKey key;
    return noted(RegOpenKeyExW(HKEY_LOCAL_MACHINE, m_ldnKeyPath, key.out())) == ERROR_SUCCESS;
}

LONG LdnRegistryEntry::WriteString(std::u16string_view name, std::u16string_view text) {
    Operation op;
    if (m_ldnKeyPath.empty()) return ERROR_INVALID_PARAMETER;
    OpenKey key;
    if (LONG rc = noted(RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_ldnKeyPath, key.out())); rc != ERROR_SUCCESS) return rc;
    // The default value is rewritten with the ProgID on every string write, before the named
    // value, so a key created here is marked as this system's from its first value. Classes
    // without a ProgID leave the default value untouched.
    if (auto progId = vendorProgId(m_deviceClass); !progId.empty()) {
        if (LONG rc = setText(key.get(), u"", progId); rc != ERROR_SUCCESS) return rc;
    }
    return setText(key.get(), name, text);
}

// Needs the key to exist already, because writeIntAt only opens it; an earlier WriteString creates
// it.
LONG LdnRegistryEntry::WriteInt(std::u16string_view name, int number) {
    Operation op;
    if (m_ldnKeyPath.empty()) return ERROR_INVALID_PARAMETER;
    return writeIntAt(m_ldnKeyPath, name, number);
}

int LdnRegistryEntry::ReadVendorInt(std::u16string_view name) const {
    Operation op;
    // An absent vendor key or value reads as 0.
    return parseDecimal(readText(m_vendorKeyPath, name).value_or(std::u16string()));
}

std::u16string LdnRegistryEntry::ReadVendorString(std::u16string_view name) const {
    Operation op;
    return readText(m_vendorKeyPath, name).value_or(std::u16string());
}

LONG LdnRegistryEntry::WriteVendorInt(std::u16string_view name, int number) {
    Operation op;
    {
        OpenKey key;
        if (LONG rc = noted(RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_vendorKeyPath, key.out())); rc != ERROR_SUCCESS)
            return rc;
    }
    return writeIntAt(m_vendorKeyPath, name, number);
}

LONG LdnRegistryEntry::WriteVendorString(std::u16string_view name, std::u16string_view text) {
    Operation op;
    OpenKey key;
    if (LONG rc = noted(RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_vendorKeyPath, key.out())); rc != ERROR_SUCCESS) return rc;
    return setText(key.get(), name, text);
}

LONG EnumPrinterLdns(std::vector<std::u16string>& list) {
    Operation op;
    return enumClass(kPrinterClass, list);
}
LONG EnumDrawerLdns(std::vector<std::u16string>& list) {
    Operation op;
    return enumClass(kDrawerClass, list);
}

LONG ListVendorLdns(std::u16string_view deviceClass, std::vector<std::u16string>& ours) {
    Operation op;
    std::vector<std::u16string> names;
    LONG rc = enumClass(deviceClass, names);
    // A registry with no key of the class yet lists nothing and is no failure.
    if (rc == ERROR_FILE_NOT_FOUND) rc = ERROR_SUCCESS;
    const std::u16string_view progId = vendorProgId(deviceClass);
    for (auto& name : names) {
        // Reads each key's default value. A class without a ProgID matches nothing, and a name is
        // moved out only when it is kept.
        if (!progId.empty() && LdnRegistryEntry(deviceClass, name).ReadString(u"") == progId)
            ours.push_back(std::move(name));
    }
    // Success becomes ERROR_CANTREAD when any step of this operation recorded a store failure,
    // such as an unreadable file during the default-value reads. A failing status from enumClass
    // is returned as it is.
    if (rc == ERROR_SUCCESS && !t_storeFailure.empty()) rc = ERROR_CANTREAD;
    return rc;
}

// Discards the status. Callers that must tell a file fault from an empty list use the other
// overload.
std::vector<std::u16string> ListVendorLdns(std::u16string_view deviceClass) {
    std::vector<std::u16string> ours;
    ListVendorLdns(deviceClass, ours);
    return ours;
}

// Returns a copy of the thread's text, so the result stays valid after later operations.
std::string lastStoreFailure() { return t_storeFailure; }

// Chooses one of three forms. With no recorded failure, ERROR_ACCESS_DENIED means the vendor check
// refused. With no recorded failure and any other status, the text names registryPath() and the
// numeric status. With a recorded failure, the failure is quoted and followed by advice chosen by
// status.
std::u16string registryFailureText(std::u16string_view what, long status) {
    const std::string failure = lastStoreFailure();
    if (failure.empty() && status == ERROR_ACCESS_DENIED)
        return std::u16string(what) + u": the entry belongs to another vendor's service object.";
    if (failure.empty())
        return std::u16string(what) + u": the registry file " + platform::utf8ToUtf16(registryPath()) +
               u" cannot be used (error " + platform::utf8ToUtf16(std::to_string(status)) + u").";
    std::u16string text = std::u16string(what) + u": the registry file " + platform::utf8ToUtf16(failure) + u".";
    switch (status) {
    case ERROR_ACCESS_DENIED:
    case ERROR_CANTOPEN:
        text += u" Run as root or as a member of the vornik group, or set VORNIK_REGISTRY to a file you may write.";
        break;
    case ERROR_BADDB:
        text += u" Move the file aside (a new one is made at the next save) or restore it from a copy.";
        break;
    default:  // locked or unreadable for the moment
        text += u" Another program may be writing it; try again.";
        break;
    }
    return text;
}

// A missing key, or one whose default value is empty or unreadable, is not another vendor's; only
// a non-empty ProgID that differs from this class's counts. For a class without a ProgID, every
// non-empty default value counts as foreign.
bool IsOtherVendorLdn(std::u16string_view deviceClass, std::u16string_view ldn) {
    Operation op;
    LdnRegistryEntry entry(deviceClass, ldn);
    if (!entry.Exists()) return false;
    const std::u16string progId = entry.ReadString(u"");
    return !progId.empty() && progId != vendorProgId(deviceClass);
}

LONG DeletePrinterLdn(std::u16string_view ldn) {
    Operation op;
    return deleteLdn(kPrinterClass, ldn);
}
LONG DeleteDrawerLdn(std::u16string_view ldn) {
    Operation op;
    return deleteLdn(kDrawerClass, ldn);
}

LONG SavePrinterEntry(std::u16string_view ldn, const PrinterEntry& e) {
    Operation op;
    if (ldn.empty()) return ERROR_INVALID_PARAMETER;
    // Validation comes before the delete, so a rejected entry leaves the old key untouched.
    if (e.interfaceText == u"USB" && !e.port.usb.attached) return ERROR_INVALID_PARAMETER;
    if (e.interfaceText == u"Printer" && e.port.queueName.empty()) return ERROR_INVALID_PARAMETER;
    // Deleting first drops the values of an earlier interface, and ERROR_FILE_NOT_FOUND just means
    // a new LDN. Access denied or a store failure ends the save before any write.
    if (LONG rc = DeletePrinterLdn(ldn); rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND) return rc;

    LdnRegistryEntry entry(kPrinterClass, ldn);
    // Records the first failing status but lets the remaining writes run, so as many values as
    // possible are written.
    LONG first = ERROR_SUCCESS;
    auto keep = [&first](LONG rc) {
        if (first == ERROR_SUCCESS) first = rc;
    };
    // IOType goes first as a string write, so the key is created and stamped with the ProgID
    // before the integer writes, which only open it.
    keep(entry.WriteString(value::IOType, e.interfaceText));
    keep(entry.WriteString(value::Model, u"80"));
    if (e.interfaceText == u"COM") {
        keep(entry.WriteString(value::SerialPort, e.port.serial.serialPort));
        keep(entry.WriteInt(value::BaudRate, e.port.serial.baudRate));
        keep(entry.WriteInt(value::ByteSize, e.port.serial.byteSize));
        keep(entry.WriteInt(value::Parity, e.port.serial.parity));
        keep(entry.WriteInt(value::StopBits, e.port.serial.stopBits));
        keep(entry.WriteInt(value::FlowControl, e.port.serial.flowControl));
    } else if (e.interfaceText == u"LPT") {
        keep(entry.WriteString(value::LPTPort, e.port.lptPort));
    } else if (e.interfaceText == u"USB") {
        keep(entry.WriteString(value::USBPort, e.port.usb.path));
    } else if (e.interfaceText == u"Printer") {
        keep(entry.WriteString(value::PrinterName, e.port.queueName));
    } else {
        keep(entry.WriteString(value::EthIPAddr, e.port.ipAddress));
    }
    keep(entry.WriteInt(value::PaperType, e.paperIndex));
    keep(entry.WriteInt(value::CodePage, e.codePageByte));
    return first;
}

LONG SaveDrawerEntry(std::u16string_view ldn, std::u16string_view usesPrinter, std::optional<int> pin,
                     int pulseOffTime, int pulseOnTime) {
    Operation op;
    if (ldn.empty()) return ERROR_INVALID_PARAMETER;
    // Unlike the printer save, the key is not deleted, so values the tool does not write are kept.
    if (IsOtherVendorLdn(kDrawerClass, ldn)) return ERROR_ACCESS_DENIED;
    LdnRegistryEntry entry(kDrawerClass, ldn);
    // Uses is the first write and creates the key. Its failure ends the save, because every later
    // write needs the key to exist.
    if (LONG rc = entry.WriteString(value::Uses, usesPrinter); rc != ERROR_SUCCESS) return rc;
    LONG first = ERROR_SUCCESS;
    auto keep = [&first](LONG rc) {
        if (first == ERROR_SUCCESS) first = rc;
    };
    // nullopt compares unequal to both numbers, so ConnectPin is written only for 2 or 5; pin 3,
    // for example, leaves the stored value alone.
    if (pin == 2 || pin == 5) keep(entry.WriteInt(value::ConnectPin, *pin));
    keep(entry.WriteInt(value::PulseOffTime, pulseOffTime));
    keep(entry.WriteInt(value::PulseOnTime, pulseOnTime));
    return first;
}

LONG EnsureVendorKey() {
    Operation op;
    // An empty class and LDN give an entry that can only touch the vendor key.
    LdnRegistryEntry vendor(u"", u"");
    if (LONG rc = vendor.WriteVendorString(value::PrimaryConfig, kVendorName); rc != ERROR_SUCCESS) return rc;
    // Reading and then writing back keeps an existing LogVerbosity as its parsed decimal (" 3x"
    // becomes "3") and writes 0 when the value is absent.
    return vendor.WriteVendorInt(value::LogVerbosity, vendor.ReadVendorInt(value::LogVerbosity));
}

int RemoveVendorLdns() {
    Operation op;
    int removed = 0;
    // For each class, lists the subkeys, keeps those whose default value equals the class's
    // ProgID, and counts only deletes that succeed. An enumeration failure just leaves fewer names
    // or none.
    for (auto [deviceClass, remove] : {std::pair{kPrinterClass, &DeletePrinterLdn},
                                       std::pair{kDrawerClass, &DeleteDrawerLdn}}) {
        std::vector<std::u16string> names;
        enumClass(deviceClass, names);
        for (const auto& name : names) {
            if (LdnRegistryEntry(deviceClass, name).ReadString(u"") == vendorProgId(deviceClass) &&
                remove(name) == ERROR_SUCCESS)
                ++removed;
        }
    }
    return removed;
}

}  // namespace vornik::configtool
