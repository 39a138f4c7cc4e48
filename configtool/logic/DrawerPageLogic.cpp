/*
 * Keeps the cash drawer page's state: sorted drawer and printer LDN lists read through the
 * registry layer, the chosen drawer and printer as list positions, the pin flags and the pulse
 * texts. initialise sets the defaults, pageShown refreshes the lists while keeping selections by
 * name, selectDrawer loads a stored entry into the fields, and save checks the fields and writes
 * the entry. Names added with newLdn exist only in m_drawers until they are saved.
 */
#include "logic/DrawerPageLogic.h"

#include "logic/LdnNames.h"
#include "configtool/LdnRegistry.h"

#include <algorithm>
#include <optional>

namespace vornik::configtool {

namespace {

// Widens the ASCII digits of n to UTF-16; for example, 50 gives u"50".
std::u16string decimal(int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

int positionOf(const std::vector<std::u16string>& list, std::u16string_view name) {
    const auto it = std::find(list.begin(), list.end(), name);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

}  // namespace

// Stops at the first non-digit and clamps while accumulating, so the int cast cannot overflow:
// "12ms" gives 12, "" gives 0 and "99999999999" gives 999999999.
int DrawerPageLogic::pulseValue(std::u16string_view text) {
    long long n = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') break;
        n = std::min<long long>(n * 10 + (c - u'0'), 999999999);
    }
    return static_cast<int>(n);
}

// Empty for -1 or any position past the end, which callers treat as no selection.
std::u16string DrawerPageLogic::selectedName(const std::vector<std::u16string>& list, int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < list.size() ? list[index] : u"";
}

void DrawerPageLogic::reload() {
    m_drawers = ListVendorLdns(kDrawerClass);
    m_printers = ListVendorLdns(kPrinterClass);
    sortNames(m_drawers);
    sortNames(m_printers);
}

void DrawerPageLogic::initialise() {
    reload();
    m_drawer = -1;
    usesPrinter = -1;
    selectPin(2);
    pulseOnText = pulseOffText = u"50";
}

// The names are taken first because reload and sorting move positions; the selections are then
// found again by name, and a name that has vanished becomes -1.
void DrawerPageLogic::pageShown() {
    const std::u16string drawer = selectedName(m_drawers, m_drawer);
    const std::u16string uses = selectedName(m_printers, usesPrinter);
    // Drawers added with New but not saved yet stay in the list.
    std::vector<std::u16string> unsaved;
    // A drawer with no registry key yet was added by newLdn and would otherwise be lost by reload.
    for (const auto& d : m_drawers)
        if (!LdnRegistryEntry(kDrawerClass, d).Exists()) unsaved.push_back(d);
    reload();
    for (auto& d : unsaved)
        if (positionOf(m_drawers, d) < 0) m_drawers.push_back(std::move(d));
    sortNames(m_drawers);
    m_drawer = drawer.empty() ? -1 : positionOf(m_drawers, drawer);
    usesPrinter = uses.empty() ? -1 : positionOf(m_printers, uses);
}

void DrawerPageLogic::newLdn(std::u16string_view typed) {
    // Longer input is cut to kMaxLdnLength units before it is checked.
    const std::u16string name(typed.substr(0, kMaxLdnLength));
    if (auto problem = ldnProblem(kDrawerClass, name, m_drawers); !problem.empty()) {
        m_messages.show(problem, u"Error");
        return;
    }
    m_lastNew = name;
    m_drawers.push_back(name);
    sortNames(m_drawers);
    m_drawer = positionOf(m_drawers, name);
}

void DrawerPageLogic::deleteSelected() {
    const std::u16string name = selectedName(m_drawers, m_drawer);
    if (name.empty()) return;
    m_lastDeleted = name;
    const auto rc = DeleteDrawerLdn(name);
    // The reason is taken before the lists are read again.
    const std::u16string failure = registryFailureText(u"\"" + name + u"\" was not deleted", rc);
    reload();
    // Positions may have shifted after reload, so the drawer selection is cleared and a printer
    // position past the new end is dropped.
    m_drawer = -1;
    if (usesPrinter >= static_cast<int>(m_printers.size())) usesPrinter = -1;
    // A key that was already gone counts as deleted.
    if (rc == platform::ERROR_SUCCESS || rc == platform::ERROR_FILE_NOT_FOUND)
        m_messages.show(u"Delete Success", u"Info");
    else
        m_messages.show(failure, u"Error");
}

void DrawerPageLogic::selectDrawer(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= m_drawers.size()) return;
    m_drawer = index;
    const LdnRegistryEntry entry(kDrawerClass, m_drawers[index]);
    const std::u16string uses = entry.ReadString(value::Uses);
    // No stored Uses picks the first printer; a stored printer that is not in the list leaves the
    // current choice unchanged.
    if (uses.empty()) {
        if (!m_printers.empty()) usesPrinter = 0;
    } else if (int p = positionOf(m_printers, uses); p >= 0) {
        usesPrinter = p;
    }
    // Any stored pin other than 5, including a missing value, shows as Pin 2.
    selectPin(entry.ReadInt(value::ConnectPin) == 5 ? 5 : 2);
    pulseOffText = decimal(entry.ReadInt(value::PulseOffTime));
    pulseOnText = decimal(entry.ReadInt(value::PulseOnTime));
}

void DrawerPageLogic::save() {
    const std::u16string ldn = selectedName(m_drawers, m_drawer);
    if (ldn.empty()) {
        m_messages.show(u"Please select a cash drawer (Device Name).", u"Error");
        return;
    }
    const std::u16string uses = selectedName(m_printers, usesPrinter);
    if (uses.empty()) {
        m_messages.show(u"Please select the printer the drawer is connected to (Uses Printer).", u"Error");
        return;
    }
    // The printer takes each time as one byte: a larger number would be sent
    // modulo 256, so it is refused with the range.
    for (auto [label, text] : {std::pair{u"pulse on time", &pulseOnText}, std::pair{u"pulse off time", &pulseOffText}}) {
        if (pulseValue(*text) > kMaxPulse) {
            m_messages.show(u"\"" + ldn + u"\" was not saved: the " + std::u16string(label) + u" " + *text +
                                u" is out of range; give 0-255 (units of 2 ms; 50 is 100 ms).",
                            u"Error");
            return;
        }
    }
    // If both flags are set, Pin 5 wins; with neither set, the pin is passed as empty.
    std::optional<int> pin;
    if (pin2) pin = 2;
    if (pin5) pin = 5;
    const auto rc = SaveDrawerEntry(ldn, uses, pin, pulseValue(pulseOffText), pulseValue(pulseOnText));
    if (rc != platform::ERROR_SUCCESS) {
        m_messages.show(registryFailureText(u"\"" + ldn + u"\" was not saved", rc), u"Error");
        return;
    }
    m_messages.show(u"Config Drawer Success");
}

}  // namespace vornik::configtool
