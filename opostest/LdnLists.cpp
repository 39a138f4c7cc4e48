#include "LdnLists.h"

#include "configtool/LdnRegistry.h"

namespace vornik::opostest {

std::vector<std::u16string> printerLdns() { return configtool::ListVendorLdns(configtool::kPrinterClass); }
std::vector<std::u16string> drawerLdns() { return configtool::ListVendorLdns(configtool::kDrawerClass); }

}  // namespace vornik::opostest
