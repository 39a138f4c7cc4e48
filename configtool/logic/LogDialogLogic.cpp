/*
 * Holds the log dialog's two selections as positions 0-6 into fixed tables, loads them from the
 * vendor key on construction and writes them back in accept. Positions are stored directly, so a
 * table's order is the stored number.
 */
#include "logic/LogDialogLogic.h"

#include "configtool/LdnRegistry.h"
#include "platform/CodePages.h"

#include <algorithm>
#include <cstdlib>

namespace vornik::configtool {

const std::array<std::u16string_view, 7> LogDialogLogic::kLevels = {
    u"None", u"Critical", u"Warnings", u"Info", u"FunctionTrace", u"FunctionData", u"FunctionAll"};
const std::array<std::u16string_view, 7> LogDialogLogic::kLocations = {u"C:\\", u"D:\\", u"E:\\", u"F:\\",
                                                                       u"G:\\", u"H:\\", u"I:\\"};

namespace {

int inRange(int v) { return v >= 0 && v <= 6 ? v : 0; }

// Finds text by exact match; unlisted text leaves the position as it was.
template <typename Table>
void select(const Table& table, std::u16string_view text, int& position) {
    const auto it = std::find(table.begin(), table.end(), text);
    if (it != table.end()) position = static_cast<int>(it - table.begin());
}

}  // namespace

LogDialogLogic::LogDialogLogic() {
    // The entry is used only through its vendor-key reads.
    LdnRegistryEntry vendor(u"", u"");
    m_level = inRange(vendor.ReadVendorInt(value::LogVerbosity));
    m_location = inRange(vendor.ReadVendorInt(value::LogLocation));
}

std::u16string LogDialogLogic::logRoot() {
    const char* env = std::getenv("VORNIK_LOG_ROOT");
    std::string root = env && *env ? env : "/var/log/vornik";
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    return platform::utf8ToUtf16(root);
}

std::u16string LogDialogLogic::folderOf(int locationPosition) {
    // The location position maps to a letter counted from c: position 2 gives <root>/e, and
    // out-of-range positions give <root>/c.
    return logRoot() + u"/" + static_cast<char16_t>(u'c' + inRange(locationPosition));
}

std::vector<std::u16string> LogDialogLogic::levelItems() const { return {kLevels.begin(), kLevels.end()}; }
std::vector<std::u16string> LogDialogLogic::locationItems() const { return {kLocations.begin(), kLocations.end()}; }

void LogDialogLogic::levelSelected(std::u16string_view text) { select(kLevels, text, m_level); }
void LogDialogLogic::locationSelected(std::u16string_view text) { select(kLocations, text, m_location); }

platform::LONG LogDialogLogic::accept() {
    LdnRegistryEntry vendor(u"", u"");
    // Writing stops at the first failure, so the later values keep their old contents.
    if (auto rc = vendor.WriteVendorInt(value::LogVerbosity, m_level); rc != platform::ERROR_SUCCESS) return rc;
    if (auto rc = vendor.WriteVendorString(value::PrimaryConfig, kVendorName); rc != platform::ERROR_SUCCESS) return rc;
    return vendor.WriteVendorInt(value::LogLocation, m_location);
}

}  // namespace vornik::configtool
