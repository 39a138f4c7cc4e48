// libFuzzer target for .reg text as vornik-reg imports it. Each input goes
// into a fresh in-memory registry; whatever was imported is exported again,
// and the exported text must import without a single error and export to the
// same text (a round trip loses and invents nothing).
#include "RegFile.h"
#include "platform/Registry.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vornik;

namespace {

// The .reg texts of the top keys of both roots (the roots themselves cannot be
// exported), one file's text each.
std::vector<std::string> exportAll() {
    std::vector<std::string> all;
    for (const char* root : {"HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"}) {
        platform::HKEY hroot = nullptr;
        std::string rest;
        regtool::splitRootPath(root, hroot, rest);
        std::string name;
        for (platform::DWORD i = 0; platform::RegEnumKeyExA(hroot, i, &name) == platform::ERROR_SUCCESS; ++i) {
            std::string text, error;
            if (regtool::exportKey(std::string(root) + "\\" + name, text, &error)) all.push_back(text);
        }
    }
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::setRegistryPath(":memory:");  // a fresh, empty store for each input
    std::vector<std::string> errors;
    regtool::importText(std::string(reinterpret_cast<const char*>(data), size), errors);
    const std::vector<std::string> first = exportAll();
    if (first.empty()) return 0;

    platform::setRegistryPath(":memory:");
    for (const std::string& text : first) {
        std::vector<std::string> again;
        regtool::importText(text, again);
        if (!again.empty()) std::abort();      // exported text that does not import
    }
    if (exportAll() != first) std::abort();    // the round trip changed something
    return 0;
}
