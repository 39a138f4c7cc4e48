/*
 * Carries out the print service's settings commands: allowed origins and client tokens. Origins
 * are read, changed in memory and written back as one whole list to the registry's vendor entry.
 * Client names and token hashes live in a text file of "name hash" lines. addClient appends to
 * that file, and clientNames reads the name column from it. runServiceCommand checks the command
 * word and the argument count, then sends the work to these helpers and returns 0, kFailed or
 * kUsage.
 */
#include "ServiceCommands.h"

#include "Security.h"

#include <configtool/LdnRegistry.h>
#include <platform/CodePages.h>

#include <sys/random.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>
#include <grp.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace vornik::cli {

namespace {

// Exit codes: kFailed when the action could not be done, kUsage when the arguments were wrong.
constexpr int kFailed = 1;
constexpr int kUsage = 2;

std::vector<std::string> allowedOrigins() { return posd::readAllowedOrigins(); }

// The empty class and name select the vendor entry. The whole list replaces the stored value, so a
// removed origin disappears from the registry.
int storeOrigins(const std::vector<std::string>& origins, std::ostream& err) {
    configtool::LdnRegistryEntry vendor(u"", u"");
    if (const auto rc = vendor.WriteVendorString(posd::kAllowedOriginsValue, posd::formatOriginList(origins)); rc != 0) {
        err << "vornik-pos: cannot write the registry (error " << rc << ")\n";
        return kFailed;
    }
    return 0;
}

// Example: "till-1.front" passes; "till 1" fails because of the space, which would also break the
// "name hash" line format.
bool validClientName(const std::string& name) {
    return !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '_' || c == '.';
    });
}

// Takes the text before the first space of each line. Blank lines and lines starting with '#' are
// skipped. A file that cannot be opened gives an empty list, as if no clients existed.
std::vector<std::string> clientNames() {
    std::vector<std::string> names;
    std::ifstream in(serviceClientsPath());
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        names.push_back(line.substr(0, line.find(' ')));
    }
    return names;
}

int addClient(const std::string& name, std::ostream& out, std::ostream& err) {
    if (!validClientName(name)) {
        err << "vornik-pos: a client name is 1-64 letters, digits, '-', '_' or '.'\n";
        return kUsage;
    }
    const auto names = clientNames();
    if (std::find(names.begin(), names.end(), name) != names.end()) {
        err << "vornik-pos: client '" << name << "' exists already\n";
        return kFailed;
    }
    // 32 random bytes become a 64-character token.
    unsigned char random[32];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        err << "vornik-pos: no random numbers: " << std::strerror(errno) << "\n";
        return kFailed;
    }
    static const char* hex = "0123456789abcdef";
    std::string token;
    // Each byte becomes two lower-case hex digits, high half first: 0xA7 gives "a7".
    for (unsigned char b : random) {
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    const std::string path = serviceClientsPath();
    // Readable by root and the vornik group only, whoever made the file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    if (fd < 0) {
        err << "vornik-pos: cannot write " << path << ": " << std::strerror(errno) << "\n";
        return kFailed;
    }
    ::fchmod(fd, 0640);
    if (const group* g = ::getgrnam("vornik")) {
        [[maybe_unused]] const int ignored = ::fchown(fd, 0, g->gr_gid);  // only root may; others keep their group
    }
    // Only the hash is written, in the "name hash" form that clientNames splits on the first
    // space.
    const std::string line = name + " " + posd::sha256Hex(token) + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written) {
        err << "vornik-pos: cannot write " << path << "\n";
        return kFailed;
    }
    out << "client " << name << " added; its token (shown only now, only its hash is kept):\n" << token << "\n"
        << "send it as: Authorization: Bearer " << token << "\n";
    return 0;
}

}  // namespace

// An empty VORNIK_POSD_CLIENTS counts as unset.
std::string serviceClientsPath() {
    const char* env = std::getenv("VORNIK_POSD_CLIENTS");
    return env && *env ? env : "/etc/vornik/posd-clients";
}

// Expects args to hold at least the command word; a[0] is read before any size check.
int runServiceCommand(const std::vector<std::string>& a, std::ostream& out, std::ostream& err) {
    const std::string& cmd = a[0];
    if ((cmd == "allow-origin" || cmd == "deny-origin") && a.size() == 2) {
        // Origins are normalized before comparing, so two spellings of the same origin match one
        // stored entry.
        const auto origin = posd::normalizeOrigin(a[1]);
        if (!origin) {
            err << "vornik-pos: not an origin: '" << a[1] << "' (scheme://host[:port], e.g. https://pos.example.com)\n";
            return kUsage;
        }
        auto origins = allowedOrigins();
        const auto it = std::find(origins.begin(), origins.end(), *origin);
        if (cmd == "allow-origin") {
            // Allowing an origin that is already listed adds nothing, but the list is still
            // written and "allowed" is reported.
            if (it == origins.end()) origins.push_back(*origin);
        } else {
            if (it == origins.end()) {
                err << "vornik-pos: " << *origin << " is not allowed\n";
                return kFailed;
            }
            origins.erase(it);
        }
        if (const int rc = storeOrigins(origins, err)) return rc;
        out << (cmd == "allow-origin" ? "allowed: " : "denied: ") << *origin << "\n";
        return 0;
    }
    if (cmd == "show-service" && a.size() == 1) {
        out << "allowed origins:\n";
        const auto origins = allowedOrigins();
        if (origins.empty()) out << "  (none: only programs on this machine, which send no Origin)\n";
        for (const auto& o : origins) out << "  " << o << "\n";
        out << "clients with tokens (" << serviceClientsPath() << "):\n";
        const auto names = clientNames();
        if (names.empty()) out << "  (none)\n";
        for (const auto& n : names) out << "  " << n << "\n";
        return 0;
    }
    if (cmd == "add-client" && a.size() == 2) return addClient(a[1], out, err);
    err << "vornik-pos: wrong arguments for " << cmd << " (see vornik-pos --help)\n";
    return kUsage;
}

}  // namespace vornik::cli
