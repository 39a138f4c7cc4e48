// The program's command line: "-Uninstall" (any letter case) as the only
// argument removes this system's logical devices and shows nothing.
#pragma once

#include <string>
#include <vector>

namespace vornik::configtool {

bool isUninstallCommand(const std::vector<std::string>& arguments);

// The sweep of the uninstall mode; the process's exit code (0).
int runUninstall();

}  // namespace vornik::configtool
