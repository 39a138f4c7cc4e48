// vornik-pos allow-origin, deny-origin, show-service and add-client: the
// print service's settings. The allowed origins live in the registry's vendor
// key (the service reads them on every request, so a change needs no
// restart); client tokens are stored only as SHA-256 hashes, in a file only
// root and the vornik group can read.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace vornik::cli {

// The client file: VORNIK_POSD_CLIENTS when set, else /etc/vornik/posd-clients.
std::string serviceClientsPath();

// Runs one of the four commands (args[0] is the command); the exit code as runCli gives it.
int runServiceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vornik::cli
