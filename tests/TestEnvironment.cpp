// What every test process starts with, unless whoever started it gave its
// own: the package's USB id table from the source tree, and a print server
// that does not exist, so that no test reaches the machine's own. Set here,
// before main, because a ctest ENVIRONMENT property of discovered tests
// carries only its first variable on the CMake in use.
#include <cstdlib>

namespace {

const bool kEnvironmentSet = [] {
    ::setenv("VORNIK_USB_IDS", VORNIK_TEST_USB_IDS, 0);
    ::setenv("CUPS_SERVER", "/nonexistent/vornik-test-cups.sock", 0);
    return true;
}();

}  // namespace
