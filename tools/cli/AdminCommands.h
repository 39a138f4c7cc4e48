// vornik-pos, the administrator's tool: its commands on an argument list, so
// that tests run them in-process. Registry writes go through the
// configuration tool's writer (configtool/LdnRegistry.h).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vornik::cli {

// The text of --help.
std::string usageText();

// Runs one command line (without the program name); the process's exit code:
// 0 done, 1 the command failed, 2 a wrong command line or value.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The service library "register" uses when none is given: next to this
// program's installed library folder, else the build tree's.
std::string defaultServiceLibrary();

}  // namespace vornik::cli
