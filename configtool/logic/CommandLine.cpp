/*
 * Decides from the arguments and the environment whether the program runs its silent uninstall
 * sweep or can open a window. The two checks only inspect their input, while runUninstall removes
 * the vendor's logical devices through RemoveVendorLdns and always returns 0.
 */
#include "logic/CommandLine.h"

#include "configtool/LdnRegistry.h"

#include <algorithm>
#include <cstdlib>

namespace vornik::configtool {

bool isUninstallCommand(const std::vector<std::string>& arguments) {
    if (arguments.size() != 1) return false;
    std::string word = arguments[0];
    // Only ASCII A-Z are lowered, so "-UNINSTALL" matches while any other characters must already
    // agree.
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return word == "-uninstall";
}

int runUninstall() {
    RemoveVendorLdns();
    return 0;
}

std::string displayProblem(const std::vector<std::string>& arguments,
                           const std::function<const char*(const char*)>& getenv) {
    auto set = [&](const char* name) {
        const char* v = getenv(name);
        return v && *v;
    };
    // A variable counts only when it is present and non-empty.
    if (set("QT_QPA_PLATFORM") || set("WAYLAND_DISPLAY") || set("DISPLAY")) return {};
    // Only an argument that is exactly "-platform" counts.
    if (std::find(arguments.begin(), arguments.end(), "-platform") != arguments.end()) return {};
    return "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
}

std::string displayProblem(const std::vector<std::string>& arguments) {
    return displayProblem(arguments, [](const char* name) { return std::getenv(name); });
}

}  // namespace vornik::configtool
