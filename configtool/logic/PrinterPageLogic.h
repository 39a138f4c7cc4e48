// The "Printer" page without widgets: the printer LDN list, the interface,
// the information text with its connection test, Save and Delete, and the two
// set-up commands, which are refused until a connection test has passed.
#pragma once

#include "logic/Messages.h"
#include "logic/PortDialogs.h"
#include "logic/PrinterLink.h"
#include "configtool/PortSettings.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::configtool {

class PrinterPageLogic {
public:
    // Interface Type list in display order (a sorted list).
    static const std::array<std::u16string_view, 4> kInterfaces;  // "COM", "ENet", "LPT", "USB"
    static const std::array<std::u16string_view, 2> kFonts;       // "Font-A", "Font-B"
    static const std::array<std::u16string_view, 2> kPaperModes;  // "80mm", "58mm"
    enum Interface { COM = 0, ENet = 1, LPT = 2, USB = 3 };

    PrinterPageLogic(PortSettings& settings, Messages& messages, PrinterLink& link, PortDialogs& dialogs);

    // Writes the vendor key and loads the printer LDNs; nothing is selected.
    void initialise();

    // --- state the view shows -------------------------------------------
    const std::vector<std::u16string>& ldns() const { return m_ldns; }  // Device Name list
    int selectedLdn() const { return m_selected; }                        // -1: none
    std::u16string selectedLdnName() const;
    int interfaceIndex() const { return m_interface; }                    // -1: none
    bool connected() const { return m_connected; }
    const std::u16string& infoText() const { return m_info; }             // lines end in "\r\n"
    int codePage = 0;   // position in codePageTable(); -1: a stored code page the list lacks
    int font = 0;       // position in kFonts
    int paper = 0;      // position in kPaperModes

    // --- commands -----------------------------------------------------------
    // Adds a typed name (at most 259 characters) and selects it; nothing is
    // written until Save. A bad name is refused with a message.
    void newLdn(std::u16string_view typed);
    void deleteSelected();
    // Device Name selection: loads the LDN's interface and its stored port
    // values into the port settings, then tests.
    void selectLdn(int index);
    // Interface Type selection: tests.
    void selectInterface(int index);
    void portConfigure();
    void logConfigure() { m_dialogs.runLog(); }
    void save();
    void setCodePageAndFont();
    void setPaperWidth();

    // What a new LDN's serial settings start from (19200 8N1, no flow control).
    static SerialSettings defaultSerialSettings();
    // Why the port settings cannot be saved for the chosen interface (a
    // value the driver cannot use); empty when they can.
    std::u16string missingSetting() const;

    // The set-up commands' bytes.
    static std::vector<std::uint8_t> codePageCommand(int baudRate, std::uint8_t codePageByte, int font);
    static std::vector<std::uint8_t> paperWidthCommand(int paperPosition);

private:
    bool checkSelection();
    void reloadLdns();
    void refreshAndTest();
    void loadStoredPort();
    void loadStoredSettings();
    // The code-page byte shown (or the stored one the list lacks).
    int codePageByte() const;

    PortSettings& m_settings;
    Messages& m_messages;
    PrinterLink& m_link;
    PortDialogs& m_dialogs;
    std::vector<std::u16string> m_ldns;
    std::u16string m_lastDeleted;
    int m_selected = -1;
    int m_interface = -1;
    bool m_connected = false;
    std::u16string m_info;
    // The stored code-page byte of the selected LDN when the list lacks it.
    std::optional<int> m_storedCodePage;
};

}  // namespace vornik::configtool
