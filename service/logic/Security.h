// The checks every request passes before anything else looks at it, so that
// a web page the cashier happens to open cannot print or kick the drawer:
//
// - Origin: a browser names the page's origin; it is served only when that
//   origin is on the allow list, which lives in the registry's vendor key
//   (value "AllowedOrigins", one origin a line, written by
//   `vornik-pos allow-origin`) and is read again for every request, so a
//   change needs no restart. A request without Origin is a program, not a
//   page: served on loopback. The service's own origin (its page, served at
//   "/") is always allowed.
// - Host: must name the service (a loopback address, "localhost", or a
//   configured name, with any port), so that a DNS-rebinding page whose
//   name now points at 127.0.0.1 is still refused.
// - Bearer token: beyond loopback each client sends a token; only a SHA-256
//   hash of it is stored (one "name hash" a line).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::posd {

// The registry value of the vendor key that holds the allowed origins.
inline constexpr std::u16string_view kAllowedOriginsValue = u"AllowedOrigins";

// An origin in the form browsers send it: scheme://host[:port], lower-case,
// no path, no default port; nothing when the text is not one ("null",
// a path, user info, an empty host).
std::optional<std::string> normalizeOrigin(std::string_view origin);

// The allow list as stored (origins, one a line) and back.
std::vector<std::string> parseOriginList(std::u16string_view stored);
std::u16string formatOriginList(const std::vector<std::string>& origins);

// The allowed origins read now from the registry's vendor key.
std::vector<std::string> readAllowedOrigins();

// True when the origin is on the list (both normalized).
bool originAllowed(std::string_view origin, const std::vector<std::string>& allowed);

// True when the origin is the service's own: the scheme of the connection
// (https on TLS) with the host and port the Host header names, so the page
// the service serves may use it without being on the allow list. Another
// port, host or scheme is another origin. Check the Host header itself with
// hostAllowed.
bool isOwnOrigin(std::string_view origin, std::string_view hostHeader, bool tls);

// True when the Host header names this service: a loopback address
// (127.0.0.0/8, [::1]), "localhost", or one of the configured names, each
// with or without a port.
bool hostAllowed(std::string_view host, const std::vector<std::string>& configuredNames);

// Lower-case hex SHA-256 of the text.
std::string sha256Hex(std::string_view text);

// A browser cannot put an Authorization header on a WebSocket, so a client
// offers its token as a subprotocol: "Sec-WebSocket-Protocol: vornik-posd,
// bearer.<token>". The Authorization value that stands for ("Bearer <token>"),
// or "" when the header offers none.
std::string bearerFromWebSocketProtocols(std::string_view header);
// The service's own subprotocol, chosen in the handshake's answer when the
// client offers it (a browser that offered protocols needs one chosen).
inline constexpr std::string_view kWebSocketProtocol = "vornik-posd";
bool offersWebSocketProtocol(std::string_view header, std::string_view protocol);

class TokenStore {
public:
    // Lines "name hex-sha256"; '#' comments and blank lines skipped.
    static TokenStore parse(std::string_view text);
    static TokenStore load(const std::string& path);
    // The client's name when "Authorization: Bearer <token>" matches a stored
    // hash (compared in constant time); nothing otherwise.
    std::optional<std::string> check(std::string_view authorizationHeader) const;
    bool empty() const { return m_entries.empty(); }

private:
    struct Entry {
        std::string name;
        std::string hash;
    };
    std::vector<Entry> m_entries;
};

}  // namespace vornik::posd
