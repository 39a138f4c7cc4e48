// vornik-pos: the administrator's tool for printer and drawer LDNs, the log
// settings and the service library's registration (vornik-pos --help).
#include "AdminCommands.h"

#include <iostream>

int main(int argc, char** argv) {
    return vornik::cli::runCli(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
