// vornik-reg: inspect, change and back up the package's registry file.
//
//   vornik-reg list   [KEY]              keys and values below KEY (default: both roots)
//   vornik-reg get    KEY [NAME]         one value (the default value without NAME)
//   vornik-reg set    KEY NAME VALUE     a string value (NAME "@" or "" for the default value)
//   vornik-reg delete KEY [NAME]         a value, or KEY with everything below it
//   vornik-reg export FILE [KEY]         .reg text of KEY (default: HKEY_LOCAL_MACHINE); FILE "-" for stdout
//   vornik-reg import FILE               apply a .reg file
//
// KEY is HKEY_LOCAL_MACHINE\... or HKEY_CLASSES_ROOT\... (HKLM, HKCR for short).
// The file is VORNIK_REGISTRY, else the default; --registry PATH overrides both.
#include "RegFile.h"

#include "platform/CodePages.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

using namespace vornik;
using namespace vornik::platform;

namespace {

// Prints the usage lines to the given stream and returns 2 for stderr or 0 for stdout; main
// returns that value as its exit status.
int usage(std::FILE* to = stderr) {
    std::fprintf(to,
                 "usage: vornik-reg [--registry PATH] list [KEY] | get KEY [NAME] | set KEY NAME VALUE |\n"
                 "                  delete KEY [NAME] | export FILE [KEY] | import FILE\n");
    return to == stderr ? 2 : 0;
}

// Prints what failed and, when the registry file itself was the cause, which
// file and why ("... /var/lib/vornik/registry.db: no permission to write it").
int fail(const std::string& what) {
    // registryFailure() is empty when the registry file was not the cause. Every caller returns
    // this 1 as the exit status.
    const std::string why = registryFailure();
    if (why.empty())
        std::fprintf(stderr, "vornik-reg: %s\n", what.c_str());
    else
        std::fprintf(stderr, "vornik-reg: %s: %s\n", what.c_str(), why.c_str());
    return 1;
}

// Resolves a full KEY path through splitRootPath and opens the key, or creates it when create is
// set. false covers both an unknown root and a failed open or create. On success the caller must
// close key.
bool openKey(const std::string& full, HKEY& key, bool create) {
    HKEY root = nullptr;
    std::string rest;
    if (!regtool::splitRootPath(full, root, rest)) return false;
    std::u16string sub = utf8ToUtf16(rest);
    return (create ? RegCreateKeyExW(root, sub, &key) : RegOpenKeyExW(root, sub, &key)) == ERROR_SUCCESS;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --registry is recognised only as the first two arguments. It switches the file before any
    // command opens a key.
    if (args.size() >= 2 && args[0] == "--registry") {
        setRegistryPath(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) return usage();
    if (args[0] == "--help" || args[0] == "-h") {
        usage(stdout);
        std::printf("\nInspect, change and back up the registry file (VORNIK_REGISTRY, else\n"
                    "/var/lib/vornik/registry.db). KEY is HKEY_LOCAL_MACHINE\\... or HKEY_CLASSES_ROOT\\...\n"
                    "(HKLM, HKCR for short); export writes .reg text, FILE - for standard output.\n");
        return 0;
    }
    const std::string cmd = args[0];

    if (cmd == "list" || cmd == "export") {
        std::vector<std::string> keys;
        std::string file;
        if (cmd == "export") {
            if (args.size() < 2) return usage();
            file = args[1];
            // export takes one key and defaults to HKEY_LOCAL_MACHINE; list without KEY covers
            // both roots.
            keys.push_back(args.size() > 2 ? args[2] : "HKEY_LOCAL_MACHINE");
        } else if (args.size() > 1) {
            keys.push_back(args[1]);
        } else {
            keys = {"HKEY_LOCAL_MACHINE", "HKEY_CLASSES_ROOT"};
        }
        std::string all;
        for (const auto& key : keys) {
            std::string text, error;
            if (!regtool::exportKey(key, text, &error)) return fail(error);
            // Each later key's text loses its first line, the header, so the combined text has one
            // header followed by HKLM and then HKCR.
            all += all.empty() ? text : text.substr(text.find('\n') + 1);
        }
        if (cmd == "list" || file == "-") {
            std::cout << all;
            return 0;
        }
        // Binary mode writes the \n line ends unchanged. The stream is checked after writing, so a
        // failed open and a failed write are both reported here.
        std::ofstream out(file, std::ios::binary);
        out << all;
        if (!out) return fail("cannot write " + file);
        std::printf("exported %s to %s\n", keys[0].c_str(), file.c_str());
        return 0;
    }
    if (cmd == "import") {
        if (args.size() != 2) return usage();
        // The file is read raw, because importText handles byte order marks and \r itself.
        std::ifstream in(args[1], std::ios::binary);
        if (!in) return fail("cannot read " + args[1]);
        std::stringstream ss;
        ss << in.rdbuf();
        std::vector<std::string> errors;
        int written = regtool::importText(ss.str(), errors);
        for (const auto& e : errors) std::fprintf(stderr, "vornik-reg: %s: %s\n", args[1].c_str(), e.c_str());
        // Printed once after the per-line errors, since the registry file itself may be why writes
        // failed.
        if (const std::string why = registryFailure(); !why.empty()) std::fprintf(stderr, "vornik-reg: %s\n", why.c_str());
        std::printf("imported %d values\n", written);
        // Exit status is 1 if any line failed, even when other values were written.
        return errors.empty() ? 0 : 1;
    }
    if (cmd == "get") {
        if (args.size() < 2 || args.size() > 3) return usage();
        HKEY key = nullptr;
        if (!openKey(args[1], key, false)) return fail("no key " + args[1]);
        // NAME "@" and a missing NAME both query the default value.
        std::string name = args.size() == 3 && args[2] != "@" ? args[2] : "";
        std::vector<char16_t> buf(4096);
        // size is passed in bytes, 8192 for the 4096-unit buffer, and afterwards holds the length
        // of the returned data.
        DWORD type = 0, size = static_cast<DWORD>(buf.size() * 2);
        LONG rc = RegQueryValueExW(key, utf8ToUtf16(name), &type, buf.data(), &size);
        RegCloseKey(key);
        if (rc != ERROR_SUCCESS) return fail("no value " + (name.empty() ? std::string("@") : name) + " (error " + std::to_string(rc) + ")");
        if (type == REG_SZ) {
            // One trailing NUL is dropped, as in export; values of other types print only their
            // type and length.
            std::u16string text(buf.data(), size / 2);
            if (!text.empty() && text.back() == u'\0') text.pop_back();
            std::cout << utf16ToUtf8(text) << "\n";
        } else {
            std::printf("(type %u, %u bytes)\n", type, size);
        }
        return 0;
    }
    if (cmd == "set") {
        if (args.size() != 4) return usage();
        HKEY key = nullptr;
        if (!openKey(args[1], key, true)) return fail("cannot create " + args[1]);
        // Stored as REG_SZ in UTF-16LE without a terminator, the same way import writes strings.
        std::u16string value = utf8ToUtf16(args[3]);
        std::vector<std::uint8_t> bytes;
        for (char16_t c : value) {
            bytes.push_back(static_cast<std::uint8_t>(c & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        // "@" names the default value, and so does an empty NAME argument.
        std::string name = args[2] == "@" ? "" : args[2];
        LONG rc = RegSetValueExW(key, utf8ToUtf16(name), REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size()));
        RegCloseKey(key);
        return rc == ERROR_SUCCESS ? 0 : fail("cannot set " + args[2] + " (error " + std::to_string(rc) + ")");
    }
    if (cmd == "delete") {
        if (args.size() < 2 || args.size() > 3) return usage();
        if (args.size() == 3) {
            HKEY key = nullptr;
            if (!openKey(args[1], key, false)) return fail("no key " + args[1]);
            LONG rc = RegDeleteValueW(key, utf8ToUtf16(args[2] == "@" ? "" : args[2]));
            RegCloseKey(key);
            return rc == ERROR_SUCCESS ? 0 : fail("cannot delete " + args[2] + " (error " + std::to_string(rc) + ")");
        }
        HKEY root = nullptr;
        std::string rest;
        // Without NAME the whole key tree is deleted. A bare root is refused, and an unknown root
        // gets the same message.
        if (!regtool::splitRootPath(args[1], root, rest) || rest.empty()) return fail("refusing to delete a root");
        LONG rc = regtool::deleteTree(root, rest);
        return rc == ERROR_SUCCESS ? 0 : fail("cannot delete " + args[1] + " (error " + std::to_string(rc) + ")");
    }
    // Any unknown command prints usage and exits with 2.
    return usage();
}
