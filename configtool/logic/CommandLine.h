// The program's command line: "-Uninstall" (any letter case) as the only
// argument removes this system's logical devices and shows nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vornik::configtool {

bool isUninstallCommand(const std::vector<std::string>& arguments);

// The sweep of the uninstall mode; the process's exit code (0).
int runUninstall();

// Why the window cannot be shown (empty when it can): no platform chosen
// with QT_QPA_PLATFORM or -platform and neither DISPLAY nor WAYLAND_DISPLAY
// set, where Qt itself would abort. getenv stands in for the environment.
std::string displayProblem(const std::vector<std::string>& arguments,
                           const std::function<const char*(const char*)>& getenv);
std::string displayProblem(const std::vector<std::string>& arguments);

}  // namespace vornik::configtool
