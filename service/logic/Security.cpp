#include "Security.h"

#include <configtool/LdnRegistry.h>
#include <platform/CodePages.h>
#include <platform/Registry.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>

namespace vornik::posd {

namespace {
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}
// One to five digits, as a port is written.
bool allDigits(std::string_view s) {
    return !s.empty() && s.size() <= 5 && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}
bool hostChars(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '-' || c == '.' || c == '_';
    });
}
// Splits "host[:port]" or "[v6][:port]"; false when malformed.
bool splitHostPort(std::string_view text, std::string& host, std::string& port) {
    // A bracketed host keeps its brackets, and its content is not checked: "[::1]:8080" gives host
    // "[::1]" and port "8080". Otherwise the last colon splits, so an unbracketed IPv6 address
    // leaves colons in the host and fails hostChars.
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string_view::npos) return false;
        host = std::string(text.substr(0, close + 1));
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return true;
        if (rest.front() != ':' || !allDigits(rest.substr(1))) return false;
        port = std::string(rest.substr(1));
        return true;
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) {
        host = std::string(text);
        return hostChars(host);
    }
    host = std::string(text.substr(0, colon));
    port = std::string(text.substr(colon + 1));
    return hostChars(host) && allDigits(port);
}
}  // namespace

std::optional<std::string> normalizeOrigin(std::string_view origin) {
    origin = trim(origin);
    const auto sep = origin.find("://");
    if (sep == std::string_view::npos) return std::nullopt;
    const std::string scheme = lower(origin.substr(0, sep));
    if (scheme != "http" && scheme != "https") return std::nullopt;
    std::string_view rest = origin.substr(sep + 3);
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);  // "https://pos.example/" as typed by a person
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return std::nullopt;
    std::string host, port;
    if (!splitHostPort(rest, host, port)) return std::nullopt;
    host = lower(host);
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443")) port.clear();
    return scheme + "://" + host + (port.empty() ? "" : ":" + port);
}

// Lines that do not normalize are skipped without error; order and duplicates are kept.
std::vector<std::string> parseOriginList(std::u16string_view stored) {
    std::vector<std::string> out;
    std::istringstream lines(platform::utf16ToUtf8(stored));
    for (std::string line; std::getline(lines, line);)
        if (auto o = normalizeOrigin(line)) out.push_back(*o);
    return out;
}

std::u16string formatOriginList(const std::vector<std::string>& origins) {
    std::string text;
    for (const auto& o : origins) text += o + "\n";
    return platform::utf8ToUtf16(text);
}

std::vector<std::string> readAllowedOrigins() {
    // Read again only when the registry has changed since the last read.
    static std::mutex lock;
    static std::uint64_t cachedStamp = 0;
    static std::string cachedPath;
    static std::vector<std::string> cached;
    const std::string path = platform::registryPath();
    const std::uint64_t stamp = platform::registryStamp();  // before the read: a later change gives another stamp
    {
        std::lock_guard g(lock);
        // A stamp of 0 never matches, so it always causes a read. A changed registry file path
        // also forces a read, even when the stamps are equal.
        if (stamp != 0 && stamp == cachedStamp && path == cachedPath) return cached;
    }
    // The read runs outside the lock, so callers at the same time may each read; the last one to
    // finish sets the cache.
    const configtool::LdnRegistryEntry vendor(u"", u"");
    std::vector<std::string> origins = parseOriginList(vendor.ReadVendorString(kAllowedOriginsValue));
    std::lock_guard g(lock);
    cachedStamp = stamp;
    cachedPath = path;
    cached = origins;
    return origins;
}

bool originAllowed(std::string_view origin, const std::vector<std::string>& allowed) {
    const auto o = normalizeOrigin(origin);
    return o && std::find(allowed.begin(), allowed.end(), *o) != allowed.end();
}

bool isOwnOrigin(std::string_view origin, std::string_view hostHeader, bool tls) {
    const auto given = normalizeOrigin(origin);
    const auto own = normalizeOrigin(std::string(tls ? "https://" : "http://") + std::string(trim(hostHeader)));
    return given && own && *given == *own;
}

bool hostAllowed(std::string_view hostHeader, const std::vector<std::string>& configuredNames) {
    std::string host, port;
    if (!splitHostPort(trim(hostHeader), host, port)) return false;
    host = lower(host);
    if (!host.empty() && host.back() == '.') host.pop_back();  // "localhost." is localhost
    // splitHostPort leaves the brackets on, so IPv6 loopback is matched as "[::1]".
    if (host == "localhost" || host == "[::1]") return true;
    in_addr v4{};
    // Only the dotted-quad form: inet_pton takes no "127.1" or octal shorthand.
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127) return true;
    // Configured names are compared without regard to case against the host with its port and any
    // trailing dot removed.
    return std::any_of(configuredNames.begin(), configuredNames.end(),
                       [&](const std::string& n) { return lower(n) == host; });
}

// Lowercase hex, two characters per byte: 64 for SHA-256, which is the form parse requires of
// stored hashes.
std::string sha256Hex(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

// Each line is a name, then spaces or tabs, then a 64-digit hex hash. Blank lines, lines starting
// with # and any line not of that form are skipped without error. The hash is lowercased so it
// compares equal to sha256Hex output.
TokenStore TokenStore::parse(std::string_view text) {
    TokenStore store;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const std::string_view l = trim(line);
        if (l.empty() || l.front() == '#') continue;
        const auto space = l.find_first_of(" \t");
        if (space == std::string_view::npos) continue;
        const std::string hash = lower(trim(l.substr(space + 1)));
        if (hash.size() != 64 || !std::all_of(hash.begin(), hash.end(), [](unsigned char c) { return std::isxdigit(c); }))
            continue;
        store.m_entries.push_back({std::string(l.substr(0, space)), hash});
    }
    return store;
}

// A file that cannot be opened gives a store with no entries, and then no token is accepted.
TokenStore TokenStore::load(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return parse(text.str());
}

namespace {

// The comma-separated entries of a Sec-WebSocket-Protocol header, trimmed.
std::vector<std::string_view> protocolEntries(std::string_view header) {
    // Empty entries, such as those from ",," or a trailing comma, are dropped.
    std::vector<std::string_view> out;
    while (!header.empty()) {
        const auto comma = header.find(',');
        const std::string_view entry = trim(header.substr(0, comma));
        if (!entry.empty()) out.push_back(entry);
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace

// The first entry that starts with "bearer." in any case and has something after it becomes an
// Authorization-style value for TokenStore::check: "bearer.abc123" gives "Bearer abc123". With no
// such entry the result is "".
std::string bearerFromWebSocketProtocols(std::string_view header) {
    constexpr std::string_view kPrefix = "bearer.";
    for (const auto entry : protocolEntries(header))
        if (entry.size() > kPrefix.size() && lower(entry.substr(0, kPrefix.size())) == kPrefix)
            return "Bearer " + std::string(entry.substr(kPrefix.size()));
    return "";
}

// Only an exact, case-sensitive match of one whole entry counts.
bool offersWebSocketProtocol(std::string_view header, std::string_view protocol) {
    for (const auto entry : protocolEntries(header))
        if (entry == protocol) return true;
    return false;
}

// The scheme word may be in any case but must have a token after it, so "Bearer" followed only by
// spaces is refused. Only the token's hash is compared; when several entries share a hash, the
// last one's name is returned.
std::optional<std::string> TokenStore::check(std::string_view header) const {
    header = trim(header);
    constexpr std::string_view kScheme = "bearer ";
    if (header.size() <= kScheme.size() || lower(header.substr(0, kScheme.size())) != kScheme) return std::nullopt;
    const std::string_view token = trim(header.substr(kScheme.size()));
    if (token.empty()) return std::nullopt;
    const std::string hash = sha256Hex(token);
    std::optional<std::string> match;
    for (const auto& e : m_entries)  // every entry is compared: the time does not tell which matched
        if (CRYPTO_memcmp(e.hash.data(), hash.data(), hash.size()) == 0) match = e.name;
    return match;
}

}  // namespace vornik::posd
