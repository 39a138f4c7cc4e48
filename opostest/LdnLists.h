// The LDN lists the pages offer: this vendor's printers and drawers, read
// through the configuration tool's registry layer (read only). When the
// registry file cannot be read the list is empty and problem says why, in the
// words the configuration tool and vornik-pos use.
#pragma once

#include <string>
#include <vector>

namespace vornik::opostest {

struct LdnList {
    std::vector<std::u16string> names;
    std::u16string problem;  // empty when the registry was read
};

LdnList printerLdns();
LdnList drawerLdns();

}  // namespace vornik::opostest
