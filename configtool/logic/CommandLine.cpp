#include "logic/CommandLine.h"

#include "configtool/LdnRegistry.h"

#include <algorithm>

namespace vornik::configtool {

bool isUninstallCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return false;
    std::string word = arguments[0];
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return word == "-uninstall";
}

int runUninstall() {
    RemoveVendorLdns();
    return 0;
}

}  // namespace vornik::configtool
