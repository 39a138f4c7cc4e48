// The configuration tool's registry layer: the logical devices (LDNs) of the
// POSPrinter and CashDrawer classes and the vendor key, written in the layout
// the service objects read.
//
//   HKLM\SOFTWARE\OLEforRetail\ServiceOPOS\<class>\<LDN>   one key per LDN;
//                                                          default value = ProgID
//   HKLM\SOFTWARE\OLEforRetail\ServiceInfo\Vornik          log settings
//
// Every value is REG_SZ UTF-16 text stored without a terminating NUL; numbers
// are decimal text. Every operation opens and closes its own key. Failures are
// returned as Win32 status codes (platform/Registry.h); nothing here throws or
// shows anything. Keys that carry another vendor's ProgID are never listed,
// changed or deleted.
#pragma once

#include "configtool/PortSettings.h"
#include "platform/Registry.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::configtool {

using platform::LONG;

inline constexpr std::u16string_view kPrinterClass = u"POSPrinter";
inline constexpr std::u16string_view kDrawerClass = u"CashDrawer";
inline constexpr std::u16string_view kPrinterProgId = u"Vornik.Opos.Printer";
inline constexpr std::u16string_view kDrawerProgId = u"Vornik.OPOS.CashDrawer";
inline constexpr std::u16string_view kServiceOposKey = u"SOFTWARE\\OLEforRetail\\ServiceOPOS";
inline constexpr std::u16string_view kVendorKey = u"SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik";
inline constexpr std::u16string_view kVendorName = u"Vornik";

// The value names shared with the service side. The tool reads and writes
// only those its records use; the others belong to the service objects.
namespace value {
inline constexpr std::u16string_view IOType = u"IOType";
inline constexpr std::u16string_view EthIPAddr = u"EthIPAddr";
inline constexpr std::u16string_view SerialPort = u"Serial Port";
inline constexpr std::u16string_view Model = u"Model";
inline constexpr std::u16string_view LogVerbosity = u"LogVerbosity";
inline constexpr std::u16string_view DisableOnClose = u"DisableOnClose";
inline constexpr std::u16string_view BaudRate = u"BaudRate";
inline constexpr std::u16string_view ByteSize = u"ByteSize";
inline constexpr std::u16string_view Parity = u"Parity";
inline constexpr std::u16string_view StopBits = u"StopBits";
inline constexpr std::u16string_view FlowControl = u"FlowControl";
inline constexpr std::u16string_view Uses = u"Uses";
inline constexpr std::u16string_view USBPort = u"USBPort";
inline constexpr std::u16string_view LPTPort = u"LPTPort";
// The print queue of an IOType "Printer" LDN; not one of the table's 30.
inline constexpr std::u16string_view PrinterName = u"PrinterName";
inline constexpr std::u16string_view PaperType = u"PaperType";
inline constexpr std::u16string_view CodePage = u"CodePage";
inline constexpr std::u16string_view PrimaryConfig = u"PrimaryConfig";
inline constexpr std::u16string_view ConnectPin = u"ConnectPin";
inline constexpr std::u16string_view PulseOffTime = u"PulseOffTime";
inline constexpr std::u16string_view PulseOnTime = u"PulseOnTime";
inline constexpr std::u16string_view LogLocation = u"LogLocation";
}  // namespace value

// All 30 value names of the shared table, in table order.
extern const std::u16string_view kValueNames[30];

// The vendor ProgID of a device class ("" for any other class).
std::u16string_view vendorProgId(std::u16string_view deviceClass);

// One logical device (or, with an empty class or LDN, only the vendor key).
class LdnRegistryEntry {
public:
    LdnRegistryEntry(std::u16string_view deviceClass, std::u16string_view ldn);

    // "SOFTWARE\OLEforRetail\ServiceOPOS\<class>\<LDN>", or empty when the
    // class or the LDN is empty.
    const std::u16string& ldnKeyPath() const { return m_ldnKeyPath; }
    const std::u16string& vendorKeyPath() const { return m_vendorKeyPath; }
    const std::u16string& deviceClass() const { return m_deviceClass; }

    // The text of a value of the LDN key, up to its first NUL; empty when the
    // key or value is missing, not REG_SZ or unreadable.
    std::u16string ReadString(std::u16string_view name) const;
    // The value's text as a decimal integer (leading blanks, optional sign,
    // digits up to the first non-digit; clamped to int); 0 on any failure.
    int ReadInt(std::u16string_view name) const;
    // True when the LDN key exists.
    bool Exists() const;

    // Creates the LDN key when needed, sets its default value to the class's
    // ProgID (POSPrinter and CashDrawer only) and sets the value.
    LONG WriteString(std::u16string_view name, std::u16string_view text);
    // Sets the decimal text in the existing LDN key (ERROR_FILE_NOT_FOUND when
    // it does not exist yet: nothing is written).
    LONG WriteInt(std::u16string_view name, int number);

    int ReadVendorInt(std::u16string_view name) const;
    std::u16string ReadVendorString(std::u16string_view name) const;
    // Create the vendor key when needed, then set the value. The vendor key
    // never gets a default value.
    LONG WriteVendorInt(std::u16string_view name, int number);
    LONG WriteVendorString(std::u16string_view name, std::u16string_view text);

private:
    std::u16string m_ldnKeyPath;
    std::u16string m_vendorKeyPath;
    std::u16string m_deviceClass;
};

// Subkey names of the class key in registry order, appended to list. The
// status of the class key's open (the list is unchanged then) or 0.
LONG EnumPrinterLdns(std::vector<std::u16string>& list);
LONG EnumDrawerLdns(std::vector<std::u16string>& list);
// The LDNs of a class whose default value is this system's ProgID
// (case-sensitive), in registry order.
std::vector<std::u16string> ListVendorLdns(std::u16string_view deviceClass);
// The same, appended to list; the store code when the registry file itself
// could not be read (lastStoreFailure() says why), else 0.
LONG ListVendorLdns(std::u16string_view deviceClass, std::vector<std::u16string>& list);

// What was wrong with the registry file when the calling thread's last
// operation of this layer failed because of the file ("<path>: no permission
// to write it (...)", "<path>: not a registry file (...)", "... locked");
// empty when it failed for a key or value of its own, or did not fail.
std::string lastStoreFailure();

// The words for an operation of this layer that failed with status, said
// right after it: the file and its fault with what to do about it, or that
// the entry belongs to another vendor's service object. what says what was
// not done ("\"Receipt\" was not saved"). Shared by the configuration tool,
// the test program and vornik-pos.
std::u16string registryFailureText(std::u16string_view what, long status);

// Deletes the LDN key when it is this system's (or has no ProgID at all).
// ERROR_FILE_NOT_FOUND when there is no such key, ERROR_ACCESS_DENIED when it
// belongs to another vendor's service object.
LONG DeletePrinterLdn(std::u16string_view ldn);
LONG DeleteDrawerLdn(std::u16string_view ldn);

// The LDN key exists and carries another vendor's ProgID.
bool IsOtherVendorLdn(std::u16string_view deviceClass, std::u16string_view ldn);

// What the printer page saves.
struct PrinterEntry {
    std::u16string interfaceText;   // "COM", "LPT", "USB", "ENet" or "Printer" (a print queue)
    PortSettings port;
    int paperIndex = 0;             // 0 80 mm, 1 58 mm
    int codePageByte = 0;           // the printer's code-page number
};

// Replaces the printer LDN's key with the entry (the key is deleted first, so
// values of an earlier interface do not survive). Writes nothing and returns
// ERROR_INVALID_PARAMETER for a "USB" entry without a chosen device or a
// "Printer" entry without a queue name, and
// ERROR_ACCESS_DENIED when the key belongs to another vendor. A registry that
// cannot be written fails at the delete, before anything is lost.
LONG SavePrinterEntry(std::u16string_view ldn, const PrinterEntry& entry);

// Writes the drawer LDN's values; values the tool does not write are kept.
// pin: 2, 5, or none (ConnectPin left as it is). ERROR_ACCESS_DENIED when
// the key belongs to another vendor.
LONG SaveDrawerEntry(std::u16string_view ldn, std::u16string_view usesPrinter, std::optional<int> pin,
                     int pulseOffTime, int pulseOnTime);

// Writes PrimaryConfig "Vornik" and writes LogVerbosity back (0 when absent),
// so the vendor key always holds both.
LONG EnsureVendorKey();

// Deletes every printer and drawer LDN that carries this system's ProgID;
// other vendors' LDNs and the vendor key stay. Returns how many were deleted.
int RemoveVendorLdns();

}  // namespace vornik::configtool
