/*
 * Compares, sorts and checks logical device names with ASCII letter case ignored; ldnProblem uses
 * sameName to reject duplicates before asking the registry about other vendors.
 */
#include "logic/LdnNames.h"

#include "configtool/LdnRegistry.h"
#include "platform/CodePages.h"

#include <algorithm>

namespace vornik::configtool {

namespace {

// Only ASCII A-Z fold; all other characters compare by code unit.
char16_t fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; }

}  // namespace

bool sameName(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               return fold(x) == fold(y);
           });
}

// The sort is stable, so names that differ only in case, such as "Drawer" and "drawer", keep their
// incoming order.
void sortNames(std::vector<std::u16string>& names) {
    std::stable_sort(names.begin(), names.end(), [](const std::u16string& a, const std::u16string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char16_t x, char16_t y) { return fold(x) < fold(y); });
    });
}

// The checks run in order and the first failing one is returned, so a duplicate is reported
// without reading the registry.
std::u16string ldnProblem(std::u16string_view deviceClass, std::u16string_view name,
                          const std::vector<std::u16string>& list) {
    if (name.empty()) return u"Please enter a logical device name (LDN).";
    if (name.find(u'\\') != std::u16string_view::npos) return u"A logical device name cannot contain a backslash (\\).";
    const std::u16string quoted = u"\"" + std::u16string(name) + u"\"";
    if (std::any_of(list.begin(), list.end(), [&](const std::u16string& n) { return sameName(n, name); }))
        return quoted + u" is already in the list.";
    if (IsOtherVendorLdn(deviceClass, name))
        return quoted + u" is already used by another vendor's service object; choose another name.";
    return {};
}

}  // namespace vornik::configtool
