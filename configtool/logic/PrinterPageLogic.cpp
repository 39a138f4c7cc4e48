/*
 * Holds the Printer page's state and rules apart from the widgets. This covers the sorted LDN list
 * read from the registry, the selected LDN and interface, the port values in the shared
 * PortSettings, the information text, and whether the last connection test passed. Selecting an
 * LDN reads its interface, port, code page and paper width, then tests the connection. Choosing an
 * interface or confirming Port Configure tests again, and m_connected gates the two set-up
 * commands. Save checks the port values before writing one PrinterEntry. Call initialise first,
 * then selectLdn before anything that checks the selection.
 */
#include "logic/PrinterPageLogic.h"

#include "logic/CodePageTable.h"
#include "logic/LdnNames.h"
#include "logic/PoText.h"
#include "logic/PortDialogLogic.h"
#include "configtool/LdnRegistry.h"

#include <algorithm>

namespace vornik::configtool {

// Positions in these arrays are the values of m_interface, font and paper, so their order stays in
// step with the Interface enum.
const std::array<std::u16string_view, 4> PrinterPageLogic::kInterfaces = {u"COM", u"ENet", u"LPT", u"USB"};
const std::array<std::u16string_view, 2> PrinterPageLogic::kFonts = {u"Font-A", u"Font-B"};
const std::array<std::u16string_view, 2> PrinterPageLogic::kPaperModes = {u"80mm", u"58mm"};

namespace {

// The digits and sign are ASCII, so widening each char to char16_t gives the same text: -5 becomes
// u"-5".
std::u16string decimal(long n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Maps a stored code to its label. A code outside the list, such as parity 3 or -1, shows as "?"
// instead of reading past the end.
std::u16string_view pick(std::initializer_list<std::u16string_view> names, int code) {
    if (code >= 0 && static_cast<std::size_t>(code) < names.size()) return names.begin()[code];
    return u"?";
}

}  // namespace

// Only references are kept, so the settings, messages, link and dialogs must outlive this object.
PrinterPageLogic::PrinterPageLogic(PortSettings& settings, Messages& messages, PrinterLink& link,
                                   PortDialogs& dialogs)
    : m_settings(settings), m_messages(messages), m_link(link), m_dialogs(dialogs) {}

void PrinterPageLogic::initialise() {
    // A failure to create the vendor key is reported but does not stop the list from loading.
    if (auto rc = EnsureVendorKey(); rc != platform::ERROR_SUCCESS)
        m_messages.show(registryFailureText(u"The log settings cannot be stored", rc), u"Error");
    codePage = font = paper = 0;
    reloadLdns();
}

void PrinterPageLogic::reloadLdns() {
    // Reloading always clears the selection, because an index into the old list does not hold
    // after a sort or a delete.
    m_ldns = ListVendorLdns(kPrinterClass);
    sortNames(m_ldns);
    m_selected = -1;
}

std::u16string PrinterPageLogic::selectedLdnName() const {
    // A -1 or out-of-range selection yields an empty name, which deleteSelected treats as nothing
    // to delete.
    return m_selected >= 0 && static_cast<std::size_t>(m_selected) < m_ldns.size() ? m_ldns[m_selected] : u"";
}

void PrinterPageLogic::newLdn(std::u16string_view typed) {
    // Names longer than kMaxLdnLength are cut, not refused, and the cut name is what ldnProblem
    // checks against the current list.
    const std::u16string name(typed.substr(0, kMaxLdnLength));
    if (auto problem = ldnProblem(kPrinterClass, name, m_ldns); !problem.empty()) {
        m_messages.show(problem, u"Error");
        return;
    }
    m_ldns.push_back(name);
    sortNames(m_ldns);
    // The index is searched for after sorting, because the new name's position depends on the
    // others: adding "B" to {"A","C"} selects 1.
    m_selected = static_cast<int>(std::find(m_ldns.begin(), m_ldns.end(), name) - m_ldns.begin());
    // A new LDN starts from the defaults, not from the LDN shown before it:
    // no interface, no port, untested.
    m_settings = PortSettings{};
    m_settings.serial = defaultSerialSettings();
    m_interface = -1;
    m_connected = false;
    m_info.clear();
    // Drops any stored code page the list lacked, so codePageByte goes back to using the list
    // position.
    m_storedCodePage.reset();
    codePage = font = paper = 0;
}

// The port is empty, so missingSetting refuses Save until a port is chosen through Port Configure.
SerialSettings PrinterPageLogic::defaultSerialSettings() { return SerialSettings{u"", 19200, 8, 0, 0, 0}; }

void PrinterPageLogic::deleteSelected() {
    const std::u16string name = selectedLdnName();
    if (name.empty()) return;
    m_lastDeleted = name;
    const auto rc = DeletePrinterLdn(name);
    // The reason is taken before the list is read again.
    const std::u16string failure = registryFailureText(u"\"" + name + u"\" was not deleted", rc);
    reloadLdns();
    // A name already missing from the registry (file not found) also counts as deleted.
    if (rc == platform::ERROR_SUCCESS || rc == platform::ERROR_FILE_NOT_FOUND)
        m_messages.show(u"Delete Success", u"Info");
    else
        m_messages.show(failure, u"Error");
}

void PrinterPageLogic::selectLdn(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_ldns.size()) return;
    m_selected = index;
    // An empty IOType is read as COM.
    const std::u16string ioType = LdnRegistryEntry(kPrinterClass, m_ldns[index]).ReadString(value::IOType);
    if (ioType.empty()) {
        m_interface = COM;
    } else if (ioType == u"Printer") {
        // A print-queue LDN (made with vornik-pos): this page has no queue
        // choice, so nothing is selected and Save asks for an interface
        // rather than overwriting the queue with another LDN's port.
        m_interface = -1;
    } else {
        const auto it = std::find(kInterfaces.begin(), kInterfaces.end(), ioType);
        if (it != kInterfaces.end()) m_interface = static_cast<int>(it - kInterfaces.begin());
    }
    // The interface must be set first, because loadStoredPort reads only that interface's values.
    // The port is loaded before the test so that refreshAndTest connects to this LDN's stored
    // endpoint.
    loadStoredPort();
    loadStoredSettings();
    refreshAndTest();
}

void PrinterPageLogic::loadStoredSettings() {
    // The code page and the paper width shown are the stored ones, so that a
    // Save that changes nothing writes them back unchanged.
    const LdnRegistryEntry entry(kPrinterClass, selectedLdnName());
    m_storedCodePage.reset();
    codePage = 0;
    // An absent CodePage value reads as an empty string and leaves codePage at 0; ReadInt is used
    // only once the value is known to exist.
    if (!entry.ReadString(value::CodePage).empty()) {
        const int byte = entry.ReadInt(value::CodePage);
        const auto& table = codePageTable();
        const auto it = std::find_if(table.begin(), table.end(), [&](const auto& row) { return row.byte == byte; });
        // The Unicode byte is checked before the table search result, so it maps to its own list
        // position even if the table also holds that byte.
        if (byte == kUnicodeCodePage) {
            codePage = kUnicodeListPosition;
        } else if (it != table.end()) {
            codePage = static_cast<int>(it - table.begin());
        } else {
            // A code page the list does not offer: nothing is selected and Save keeps it.
            codePage = -1;
            m_storedCodePage = byte;
        }
    }
    // Only a stored 1 selects the second paper mode; 0, a missing value or any other number shows
    // the first.
    paper = entry.ReadInt(value::PaperType) == 1 ? 1 : 0;
}

void PrinterPageLogic::loadStoredPort() {
    // The selected LDN's own port values become the current ones, so that its
    // test reaches its printer and a Save keeps them (instead of writing the
    // port of the LDN configured before it).
    const LdnRegistryEntry entry(kPrinterClass, selectedLdnName());
    // Only the current interface's values are replaced; the fields of the other interfaces in
    // m_settings keep whatever they held.
    switch (m_interface) {
    case COM:
        m_settings.serial.serialPort = entry.ReadString(value::SerialPort);
        m_settings.serial.baudRate = entry.ReadInt(value::BaudRate);
        m_settings.serial.byteSize = entry.ReadInt(value::ByteSize);
        m_settings.serial.parity = entry.ReadInt(value::Parity);
        m_settings.serial.stopBits = entry.ReadInt(value::StopBits);
        m_settings.serial.flowControl = entry.ReadInt(value::FlowControl);
        break;
    case ENet: m_settings.ipAddress = entry.ReadString(value::EthIPAddr); break;
    case LPT: m_settings.lptPort = entry.ReadString(value::LPTPort); break;
    case USB: {
        const std::u16string path = entry.ReadString(value::USBPort);
        const auto hash = path.find(u'#');
        // The stored path is split the same way makerUsbDevices splits it. An empty path marks the
        // device as not attached, which missingSetting refuses.
        m_settings.usb = {!path.empty(), hash == std::u16string::npos ? path : path.substr(hash + 1, 17), path};
        break;
    }
    default:  // a print queue: shown, but not one of this page's interfaces
        m_settings.queueName = entry.ReadString(value::PrinterName);
        break;
    }
}

void PrinterPageLogic::selectInterface(int index) {
    if (index < 0 || index >= static_cast<int>(kInterfaces.size())) return;
    m_interface = index;
    refreshAndTest();
}

void PrinterPageLogic::refreshAndTest() {
    // The text is rebuilt from scratch each time, so no earlier result survives.
    m_info = u"Interface Type:";
    if (m_interface >= 0) m_info += kInterfaces[m_interface];
    int rc = -1;
    switch (m_interface) {
    case COM: {
        const SerialSettings& s = m_settings.serial;
        m_info += u"\r\nPort: " + s.serialPort;
        m_info += u"\r\nBaudRate: " + decimal(s.baudRate);
        m_info += u"\r\nByteSizes: " + decimal(s.byteSize);
        // Codes 0 to 2 index these label lists, the same ranges that missingSetting requires.
        m_info += u"\r\nParity: " + std::u16string(pick({u"None", u"ODD", u"EVEN"}, s.parity));
        m_info += u"\r\nStopBits: " + std::u16string(pick({u"1", u"1.5", u"2"}, s.stopBits));
        m_info += u"\r\nFlowControl: " + std::u16string(pick({u"NONE", u"HardWard", u"Xon/Xoff"}, s.flowControl));
        rc = m_link.connectSerial(s);
        break;
    }
    case ENet:
        m_info += u"\r\nIP Address: " + m_settings.ipAddress + u"\r\nPort: 9100";
        rc = m_link.connectNet(m_settings.ipAddress);
        break;
    case LPT:
        m_info += u"\r\nLPT Port: " + m_settings.lptPort;
        rc = m_link.connectParallel(m_settings.lptPort);
        break;
    case USB:
        m_info += u"\r\nUSB Port: " + m_settings.usb.name;
        rc = m_link.connectUsb(m_settings.usb.path);
        break;
    default: {
        // No interface chosen: nothing is tested, and the set-up commands go
        // nowhere. A print-queue LDN says what it is.
        m_connected = false;
        // With no interface nothing follows "Interface Type:", so the text reads "Interface
        // Type:Printer" followed by the queue name.
        if (m_selected >= 0 && !m_settings.queueName.empty())
            m_info += u"Printer\r\nPrint queue: " + m_settings.queueName +
                      u"\r\n\r\nMade with vornik-pos. Choose an interface to replace it.";
        return;
    }
    }
    // Every test decides: after a failed one the set-up commands would go to
    // whichever printer answered last, not to this one.
    m_connected = rc == 0;
    // Any nonzero code counts as a failure and is spelled out by connectionResultText; a network
    // failure, for example, names TCP port 9100.
    m_info += m_connected ? u"\r\n\r\nConnection test: OK"
                          : u"\r\n\r\nConnection test failed: " + connectionResultText(rc);
}

bool PrinterPageLogic::checkSelection() {
    if (m_selected < 0) {
        // The LDN is checked before the interface, so with neither chosen only the LDN prompt is
        // shown.
        m_messages.show(poTextOrEmpty("PO_ERR_SELECT_PRINTER_TYPE"));
        return false;
    }
    if (m_interface < 0) {
        m_messages.show(u"Please Select Interface Type");
        return false;
    }
    return true;
}

void PrinterPageLogic::portConfigure() {
    // The flag is cleared first, so the set-up commands stay refused whether the dialog is
    // cancelled or its test fails; only refreshAndTest sets it again.
    m_connected = false;
    if (!checkSelection()) return;
    const LdnRegistryEntry entry(kPrinterClass, selectedLdnName());
    bool ok = false;
    switch (m_interface) {
    case COM: {
        // The serial dialog starts from the registry's stored values, not from m_settings, so it
        // shows what was last saved for this LDN.
        SerialSettings stored;
        stored.serialPort = entry.ReadString(value::SerialPort);
        stored.baudRate = entry.ReadInt(value::BaudRate);
        stored.byteSize = entry.ReadInt(value::ByteSize);
        stored.parity = entry.ReadInt(value::Parity);
        stored.flowControl = entry.ReadInt(value::FlowControl);
        stored.stopBits = entry.ReadInt(value::StopBits);
        ok = m_dialogs.runSerial(stored);
        break;
    }
    case LPT: ok = m_dialogs.runParallel(); break;
    case USB: ok = m_dialogs.runUsb(); break;
    // The default case also covers ENet, since checkSelection has already ruled out -1 and the
    // other three interfaces have their own cases.
    default: {
        const std::u16string address = entry.ReadString(value::EthIPAddr);
        // With no stored address, the dialog opens on the loopback address.
        ok = m_dialogs.runEthernet(address.empty() ? u"127.0.0.1" : address);
        break;
    }
    }
    if (!ok) {
        // Nothing was tested: the box must not go on showing an earlier result.
        const auto mark = m_info.find(u"\r\n\r\nConnection test");
        // Cuts the text back to before the old result. For example, "...Port:
        // 9100\r\n\r\nConnection test failed: ..." keeps only up to "9100".
        if (mark != std::u16string::npos) m_info.resize(mark);
        // An empty text means no test ever ran, so nothing is added.
        if (!m_info.empty()) m_info += u"\r\n\r\nConnection test: not done (Port Configure was cancelled)";
        return;
    }
    // The test runs on m_settings as it stands after the dialog closed with OK.
    refreshAndTest();
    // Only the last line of the text is repeated, which after a failed test is the "Connection
    // test failed: ..." line; rfind('\n') finds the break before it.
    if (!m_connected) m_messages.show(u"The printer does not answer. " + m_info.substr(m_info.rfind(u'\n') + 1), u"Error");
}

void PrinterPageLogic::save() {
    if (!checkSelection()) return;
    const std::u16string ldn = selectedLdnName();
    PrinterEntry entry;
    // m_interface is 0 to 3 here, because checkSelection refused -1 and every setter stores only
    // positions in kInterfaces.
    entry.interfaceText = std::u16string(kInterfaces[m_interface]);
    // The check comes before anything is written, so a refused Save leaves the registry as it was.
    if (const std::u16string missing = missingSetting(); !missing.empty()) {
        m_messages.show(u"\"" + ldn + u"\" was not saved: " + missing, u"Error");
        return;
    }
    entry.port = m_settings;
    // paper is a public field that may hold any int; clamping keeps the stored index at 0 or 1.
    entry.paperIndex = std::clamp(paper, 0, 1);
    entry.codePageByte = codePageByte();
    if (auto rc = SavePrinterEntry(ldn, entry); rc != platform::ERROR_SUCCESS) {
        m_messages.show(registryFailureText(u"\"" + ldn + u"\" was not saved", rc), u"Error");
        return;
    }
    m_messages.show(u"Config Printer Success");
}

int PrinterPageLogic::codePageByte() const {
    // A stored code page the list lacks is written back only while nothing is selected in the
    // list; picking any entry replaces it.
    if (codePage < 0 && m_storedCodePage) return *m_storedCodePage;
    if (codePage == kUnicodeListPosition) return kUnicodeCodePage;
    // Positions are clamped into the table, so codePage -1 without a stored byte uses the first
    // entry.
    return codePageTable()[static_cast<std::size_t>(std::clamp(codePage, 0, 54))].byte;
}

std::u16string PrinterPageLogic::missingSetting() const {
    switch (m_interface) {
    case COM: {
        const SerialSettings& s = m_settings.serial;
        if (s.serialPort.empty()) return u"no serial port is chosen. Press Port Configure and choose the port.";
        // Only these rates pass; 14400, for example, is refused with its value in the message.
        static constexpr int kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};
        if (std::find(std::begin(kRates), std::end(kRates), s.baudRate) == std::end(kRates))
            return u"the bits per second (" + decimal(s.baudRate) +
                   u") are not a serial speed. Press Port Configure and choose them.";
        if (s.byteSize < 5 || s.byteSize > 8)
            return u"the data bits (" + decimal(s.byteSize) + u") are not 5 to 8. Press Port Configure.";
        // Parity, stop bits and flow control are each codes 0 to 2, the ranges the labels in
        // refreshAndTest cover.
        if (s.parity < 0 || s.parity > 2 || s.stopBits < 0 || s.stopBits > 2 || s.flowControl < 0 ||
            s.flowControl > 2)
            return u"the parity, stop bits or flow control are not set. Press Port Configure.";
        return {};
    }
    case ENet:
        if (!EthernetDialogLogic::isValidAddress(m_settings.ipAddress))
            return u"no IP address is set. Press Port Configure and type the printer's address.";
        return {};
    case LPT:
        if (m_settings.lptPort.empty()) return u"no parallel port is chosen. Press Port Configure and choose it.";
        return {};
    case USB:
        // A record from loadStoredPort with an empty path is not attached, and either condition
        // refuses Save.
        if (!m_settings.usb.attached || m_settings.usb.path.empty())
            return u"no USB printer is chosen. Press Port Configure and choose it.";
        return {};
    default: return u"no interface is chosen.";
    }
}

std::vector<std::uint8_t> PrinterPageLogic::codePageCommand(int baudRate, std::uint8_t codePageByte, int font) {
    // The baud indices are 4800→0, 9600→1, 38400→3, 57600→4 and 115200→5; any other rate, 19200
    // included, gives 2. For example, 19200 with code-page byte 0x10 and font 1 gives 1F 73 02 00
    // 00 00 00 00 10 00 01 1F 72 00 1F 74 00.
    int baudIndex = 2;
    switch (baudRate) {
    case 4800: baudIndex = 0; break;
    case 9600: baudIndex = 1; break;
    case 38400: baudIndex = 3; break;
    case 57600: baudIndex = 4; break;
    case 115200: baudIndex = 5; break;
    default: break;
    }
    return {0x1F, 0x73, static_cast<std::uint8_t>(baudIndex), 0, 0, 0, 0, 0, codePageByte, 0,
            static_cast<std::uint8_t>(font), 0x1F, 0x72, 0x00, 0x1F, 0x74, 0x00};
}

std::vector<std::uint8_t> PrinterPageLogic::paperWidthCommand(int paperPosition) {
    // Only the last byte varies: 0x55 for position 0 and 0x33 for any other position.
    return {0x1F, 0x1B, 0x1F, 0xA4, 0x01, 0x02, 0x03, 0x11, 0x12, 0x13,
            static_cast<std::uint8_t>(paperPosition == 0 ? 0x55 : 0x33)};
}

void PrinterPageLogic::setCodePageAndFont() {
    if (!checkSelection()) return;
    // m_connected is true only after the last test passed, so the bytes go to the printer that
    // answered for this LDN.
    if (!m_connected) {
        m_messages.show(u"Device no connected.", u"Error");
        return;
    }
    // Unicode is the driver's mode: the printer keeps the table it has, and
    // the driver selects its tables itself while it prints.
    if (codePageByte() == kUnicodeCodePage) {
        m_messages.show(u"Unicode is a mode of the driver, not a table of the printer: nothing to set in the printer.",
                        u"Error");
        return;
    }
    // font is a public field, so it is clamped to the two entries of kFonts before it becomes a
    // byte.
    const auto bytes = codePageCommand(m_settings.serial.baudRate, static_cast<std::uint8_t>(codePageByte()),
                                       std::clamp(font, 0, 1));
    if (int rc = m_link.send(bytes); rc != 0) {
        m_messages.show(u"The command did not reach the printer: " + connectionResultText(rc), u"Error");
        return;
    }
    m_messages.show(u"Set success.", u"Success");
}

void PrinterPageLogic::setPaperWidth() {
    if (!checkSelection()) return;
    if (!m_connected) {
        m_messages.show(u"Device no connected.", u"Error");
        return;
    }
    // paper is passed unclamped, but paperWidthCommand treats every value other than 0 as the
    // second mode.
    if (int rc = m_link.send(paperWidthCommand(paper)); rc != 0) {
        m_messages.show(u"The command did not reach the printer: " + connectionResultText(rc), u"Error");
        return;
    }
    m_messages.show(u"Set success.", u"Success");
}

}  // namespace vornik::configtool
