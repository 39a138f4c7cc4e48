// Rules for the logical device names typed on the two pages.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vornik::configtool {

inline constexpr std::size_t kMaxLdnLength = 259;

// Why a new name cannot be added to a page's list (empty when it can): empty,
// a backslash (it would make a key below another key), already in the list
// (names compare without regard to letter case, as registry keys do), or the
// key of another vendor's service object.
std::u16string ldnProblem(std::u16string_view deviceClass, std::u16string_view name,
                          const std::vector<std::u16string>& list);

// Names in the order of a sorted drop-down list (letter case ignored).
void sortNames(std::vector<std::u16string>& names);
bool sameName(std::u16string_view a, std::u16string_view b);

}  // namespace vornik::configtool
