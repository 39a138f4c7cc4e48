/*
 * Lists the vendor LDNs for the printer and drawer device classes. When the registry read fails,
 * problem gets text built from the caller's phrase and the return code.
 */
#include "LdnLists.h"

#include "configtool/LdnRegistry.h"

namespace vornik::opostest {

namespace {

LdnList list(std::u16string_view deviceClass, std::u16string_view what) {
    LdnList out;
    if (const auto rc = configtool::ListVendorLdns(deviceClass, out.names); rc != platform::ERROR_SUCCESS)
        out.problem = configtool::registryFailureText(what, rc);
    return out;
}

}  // namespace

LdnList printerLdns() { return list(configtool::kPrinterClass, u"The printer LDNs cannot be listed"); }
LdnList drawerLdns() { return list(configtool::kDrawerClass, u"The cash drawer LDNs cannot be listed"); }

}  // namespace vornik::opostest
