// The request checks with hostile input: origins that only look allowed,
// Host headers of a DNS-rebinding page, tokens that are nearly right.
#include "Security.h"

#include <gtest/gtest.h>

using namespace vornik::posd;

namespace {

TEST(Security, OriginsAreComparedInTheirNormalForm) {
    const std::vector<std::string> allowed = parseOriginList(u"https://pos.example.com\nhttp://localhost:8080/\nnot an origin\n");
    ASSERT_EQ(allowed.size(), 2u);
    const std::pair<const char*, bool> cases[] = {
        {"https://pos.example.com", true},
        {"HTTPS://POS.Example.com", true},
        {"https://pos.example.com:443", true},
        {"http://localhost:8080", true},
        {"http://pos.example.com", false},          // another scheme
        {"https://pos.example.com:8443", false},    // another port
        {"https://pos.example.com.evil.net", false},
        {"https://evil.net/https://pos.example.com", false},
        {"https://user@pos.example.com", false},
        {"null", false},
        {"", false},
        {"http://localhost", false},
        {"file://", false},
    };
    for (const auto& [origin, expected] : cases) EXPECT_EQ(originAllowed(origin, allowed), expected) << origin;
    // Formatting writes each origin in its normal form with a trailing newline. The "/" after
    // "localhost:8080" in the parsed text is gone.
    EXPECT_EQ(formatOriginList(allowed), u"https://pos.example.com\nhttp://localhost:8080\n");
}

// Loopback is accepted in several forms: any 127.x.y.z in full dotted form, "localhost" in any
// case or with a trailing dot, and "[::1]". The configured names are accepted too, each with or
// without a port. Shortened "127.1", another IPv6 address, a LAN address not in the list, a second
// port, a non-numeric port, a space, and a suffix appended to an allowed name are all refused.
TEST(Security, HostMustNameThisService) {
    const std::vector<std::string> names = {"till-3.shop.lan"};
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:7410", true}, {"127.0.0.1", true}, {"127.1.2.3:7410", true}, {"localhost:7410", true},
        {"LOCALHOST", true},      {"localhost.", true}, {"[::1]:7410", true},    {"till-3.shop.lan:7410", true},
        {"", false},              {"evil.example", false}, {"localhost.evil.example:7410", false},
        {"127.0.0.1.evil.example", false}, {"127.1:7410", false}, {"[::2]:7410", false},
        {"192.168.1.20:7410", false}, {"localhost:7410:80", false}, {"localhost:abc", false},
        {"till-3.shop.lan.evil.example", false}, {"local host", false},
    };
    for (const auto& [host, expected] : cases) EXPECT_EQ(hostAllowed(host, names), expected) << host;
}

// A WebSocket's token comes as a subprotocol entry "bearer.<token>".
TEST(Security, WebSocketSubprotocolsCarryTheToken) {
    // Each case pairs the Sec-WebSocket-Protocol header with the Authorization value built from
    // its "bearer." entry, and with whether kWebSocketProtocol is offered.
    struct Case {
        const char* header;
        const char* authorization;
        bool offersOwn;
    } cases[] = {
        {"vornik-posd, bearer.abc123", "Bearer abc123", true},
        {"bearer.abc123,vornik-posd", "Bearer abc123", true},
        {"  Bearer.XYZ  ", "Bearer XYZ", false},
        {"vornik-posd", "", true},
        {"bearer.", "", false},          // no token after the prefix
        {"bearer", "", false},
        {"chat, superchat", "", false},
        {"vornik-posd-evil, bearerx.abc", "", false},
        {"", "", false},
    };
    // Entries are comma-separated and trimmed, and the prefix matches in any case ("Bearer.XYZ"
    // gives "Bearer XYZ"). An empty token or "bearerx." yields "". A longer name such as
    // "vornik-posd-evil" does not count as offering the service's protocol.
    for (const auto& c : cases) {
        EXPECT_EQ(bearerFromWebSocketProtocols(c.header), c.authorization) << c.header;
        EXPECT_EQ(offersWebSocketProtocol(c.header, kWebSocketProtocol), c.offersOwn) << c.header;
    }
}

// An origin is the service's own only when its scheme follows the TLS flag, and its host and port
// equal the Host header's, with a missing port meaning the scheme's default. An empty Host never
// matches.
TEST(Security, OnlyTheServicesOwnOriginIsItsOwn) {
    struct Case {
        const char* origin;
        const char* host;
        bool tls;
        bool own;
    };
    const Case cases[] = {
        {"http://127.0.0.1:7410", "127.0.0.1:7410", false, true},
        {"http://LOCALHOST:7410", "localhost:7410", false, true},
        {"http://localhost", "localhost", false, true},        // port 80 either way
        {"http://localhost:80", "localhost", false, true},
        {"https://till-3.shop.lan:7410", "till-3.shop.lan:7410", true, true},
        {"http://127.0.0.1:8080", "127.0.0.1:7410", false, false},  // another port of this machine
        {"http://localhost:7410", "127.0.0.1:7410", false, false},  // another host name
        {"https://127.0.0.1:7410", "127.0.0.1:7410", false, false}, // another scheme
        {"http://till-3.shop.lan:7410", "till-3.shop.lan:7410", true, false},
        {"http://127.0.0.1:7410.evil.example", "127.0.0.1:7410", false, false},
        {"null", "127.0.0.1:7410", false, false},
        {"", "", false, false},
        {"http://127.0.0.1:7410", "", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOwnOrigin(c.origin, c.host, c.tls), c.own) << c.origin << " on " << c.host << (c.tls ? " (TLS)" : "");
}

TEST(Security, BearerTokensMatchOnlyTheirStoredHash) {
    const std::string hash = sha256Hex("s3cret-token");
    // Pins sha256Hex to a fixed lowercase hex digest, 64 characters.
    EXPECT_EQ(sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The comment, "broken-line" and "x notahash" lines give no usable client, so only "till-1"
    // can ever match.
    const TokenStore store = TokenStore::parse("# clients\ntill-1 " + hash + "\nbroken-line\nx notahash\n");
    EXPECT_EQ(store.check("Bearer s3cret-token").value_or(""), "till-1");
    // The scheme matches in any case, and extra spaces around the token are ignored.
    EXPECT_EQ(store.check("bearer   s3cret-token ").value_or(""), "till-1");
    // Each of these is refused: no token, a prefix or an extension of the token, another scheme,
    // no scheme, the stored hash sent as if it were the token, and the malformed line's text.
    const std::vector<std::string> bad = {"", "Bearer", "Bearer ", "Bearer s3cret-toke", "Bearer s3cret-token2",
                                          "Basic s3cret-token", "s3cret-token", "Bearer " + hash, "Bearer notahash"};
    for (const auto& header : bad) EXPECT_FALSE(store.check(header)) << header;
    // Empty input parses to an empty store.
    EXPECT_TRUE(TokenStore::parse("").empty());
}

}  // namespace
