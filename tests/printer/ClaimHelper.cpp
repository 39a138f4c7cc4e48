// A second application for the claim tests: opens an LDN through the
// POSPrinter (or CashDrawer) control object, claims it with a time-out and
// prints the result.
//   claim_helper <LDN> <timeout ms> [POSPrinter|CashDrawer]
#include "vornik/OposControl.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    std::u16string ldn;
    for (const char* p = argv[1]; *p; ++p) ldn += static_cast<char16_t>(*p);
    const bool drawer = argc == 4 && std::string(argv[3]) == "CashDrawer";
    vornik::opos::POSPrinter printer;
    vornik::opos::CashDrawer cashDrawer;
    const int open = drawer ? cashDrawer.Open(ldn) : printer.Open(ldn);
    const int timeout = std::atoi(argv[2]);
    const int claim = open != 0 ? -1 : drawer ? cashDrawer.ClaimDevice(timeout) : printer.ClaimDevice(timeout);
    std::printf("open %d claim %d\n", open, claim);
    return 0;
}
