// The LDN lists the pages offer: this vendor's printers and drawers, read
// through the configuration tool's registry layer (read only).
#pragma once

#include <string>
#include <vector>

namespace vornik::opostest {

std::vector<std::u16string> printerLdns();
std::vector<std::u16string> drawerLdns();

}  // namespace vornik::opostest
