// The "Cash Drawer" page without widgets: the drawer LDN list, the printer it
// hangs on, the connector pin and the kick pulse times.
#pragma once

#include "logic/Messages.h"

#include <string>
#include <string_view>
#include <vector>

namespace vornik::configtool {

class DrawerPageLogic {
public:
    explicit DrawerPageLogic(Messages& messages) : m_messages(messages) {}

    // Loads both lists; Pin 2; both pulse times "50".
    void initialise();
    // The page became visible: reloads both lists, keeping the Uses Printer
    // selection when that printer is still there.
    void pageShown();

    const std::vector<std::u16string>& drawers() const { return m_drawers; }
    const std::vector<std::u16string>& printers() const { return m_printers; }
    int selectedDrawer() const { return m_drawer; }
    int usesPrinter = -1;   // position in printers(), -1: none
    bool pin2 = true;
    bool pin5 = false;
    std::u16string pulseOnText = u"50";
    std::u16string pulseOffText = u"50";

    void newLdn(std::u16string_view typed);
    void deleteSelected();
    // Device Name selection: shows the stored entry.
    void selectDrawer(int index);
    void selectPin(int pin) {
        pin2 = pin == 2;
        pin5 = pin == 5;
    }
    void save();

    // A pulse field's number: its leading digits (0 without any), at most
    // 999999999.
    static int pulseValue(std::u16string_view text);
    // The largest pulse time the printer takes (one byte, units of 2 ms).
    static constexpr int kMaxPulse = 255;

private:
    void reload();
    std::u16string selectedName(const std::vector<std::u16string>& list, int index) const;

    Messages& m_messages;
    std::vector<std::u16string> m_drawers;
    std::vector<std::u16string> m_printers;
    int m_drawer = -1;
    std::u16string m_lastNew;
    std::u16string m_lastDeleted;
};

}  // namespace vornik::configtool
