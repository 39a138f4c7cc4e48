// The service through real sockets: a Beast client talks HTTP and WebSocket
// to the server on a loopback port; the virtual printer shows what arrived.
#include "../printer/PrinterFixture.h"

#include "Api.h"
#include "Server.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace vornik::posd;
using nlohmann::json;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The same operations that the first socket test makes through the control object directly, so
// both paths must yield equal bytes.
const std::string kReceipt =
    R"({"operations": [{"op": "printNormal", "data": "\u001b|bCSocket receipt\n"},
                       {"op": "printBarCode", "data": "4006381333931", "symbology": "EAN13"},
                       {"op": "feed", "lines": 2}, {"op": "cutPaper"}]})";

// One HTTP request on a connection of its own to address:port (over TLS when
// asked, accepting the tests' self-signed certificates), with Host "hostName:port".
http::response<http::string_body> exchange(const std::string& address, unsigned short port, const std::string& hostName,
                                           http::verb verb, const std::string& target, const std::string& body,
                                           std::map<std::string, std::string> headers = {}, bool tls = false) {
    http::request<http::string_body> req(verb, target, 11);
    // Host carries hostName, not the address dialled, so a test can pose under another name.
    // Because the headers loop below runs later, a "Host" entry in headers replaces this value.
    req.set(http::field::host, hostName + ":" + std::to_string(port));
    if (!body.empty()) req.set(http::field::content_type, "application/json");
    for (auto& [n, v] : headers) req.set(n, v);
    req.body() = body;
    // prepare_payload sets Content-Length from the body, and for an empty body as well.
    req.prepare_payload();
    // Generic lambda, so one write/read sequence serves both the plain tcp_stream and the
    // ssl_stream.
    auto roundTrip = [&req](auto& stream) {
        http::write(stream, req);
        beast::flat_buffer buffer;
        http::response<http::string_body> res;
        http::read(stream, buffer, res);
        return res;
    };
    asio::io_context client;
    const tcp::endpoint endpoint(asio::ip::make_address(address), port);
    if (!tls) {
        beast::tcp_stream stream(client);
        stream.connect(endpoint);
        return roundTrip(stream);
    }
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    // Verification is off because the tests' certificates are self-signed and made per run.
    ctx.set_verify_mode(asio::ssl::verify_none);
    beast::ssl_stream<beast::tcp_stream> stream(client, ctx);
    beast::get_lowest_layer(stream).connect(endpoint);
    stream.handshake(asio::ssl::stream_base::client);
    return roundTrip(stream);
}

// Fixture built on the Printer fixture and its virtual printer vp. It runs a real Server on an
// ephemeral loopback port, with two threads driving ioc.
class Sockets : public Printer {
protected:
    void SetUp() override {
        DeviceSettings d;
        d.idleRelease = std::chrono::milliseconds(2000);
        devices = std::make_shared<DeviceManager>(d);
        api = std::make_unique<Api>(*devices, apiSettings());
        ServerSettings s;
        // These limits are what the tests below probe. The 70 KiB body exceeds 64 KiB and gets
        // 413. A header that never ends is dropped after about 1 s. A ninth connection goes over
        // the 8 allowed.
        s.bodyLimit = 64 * 1024;
        s.requestTimeout = std::chrono::seconds(1);
        s.maxConnections = 8;
        server = std::make_unique<Server>(ioc, *api, devices, s);
        std::string error;
        // Port 0 lets the OS choose, and the chosen port is read back from the first endpoint.
        ASSERT_TRUE(server->listen(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), &error)) << error;
        port = server->endpoints().at(0).port();
        // The work guard keeps run() from returning while no connection is active. TearDown resets
        // it before stopping.
        work.emplace(asio::make_work_guard(ioc));
        for (int i = 0; i < 2; ++i) threads.emplace_back([this] { ioc.run(); });
        setValue(u"SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", std::u16string(kAllowedOriginsValue), u"https://pos.example.com");
    }
    // Called from SetUp, not from a constructor, so TlsSockets' override takes effect when the Api
    // is built.
    virtual ApiSettings apiSettings() { return {}; }
    // Threads are joined before the server is destroyed, and the server before the api and devices
    // that it refers to, which is the reverse of construction.
    void TearDown() override {
        work.reset();
        ioc.stop();
        for (auto& t : threads) t.join();
        server.reset();
        api.reset();
        devices.reset();
    }

    struct Answer {
        int status = 0;
        json body;
        http::response<http::string_body> raw;
    };
    Answer request(http::verb verb, const std::string& target, const std::string& body = "",
                   std::map<std::string, std::string> headers = {}) {
        Answer a;
        a.raw = exchange("127.0.0.1", port, "127.0.0.1", verb, target, body, std::move(headers));
        a.status = a.raw.result_int();
        // Parsed without exceptions, so a non-JSON body leaves a discarded value instead of
        // throwing.
        if (!a.raw.body().empty()) a.body = json::parse(a.raw.body(), nullptr, false);
        return a;
    }
    std::string printerTarget(const std::u16string& ldn) { return "/api/v1/printers/" + utf16ToUtf8(ldn) + "/jobs"; }
    // Drops every three-byte run 10 04 n with n from 1 to 4, so captures compare equal even when
    // such runs differ in number or timing. For example, {41,10,04,02,42} becomes {41,42}. A run
    // that would be cut off at the end is kept as it is.
    static Bytes withoutStatusQueries(const Bytes& in) {
        Bytes out;
        for (std::size_t i = 0; i < in.size(); ++i) {
            if (i + 2 < in.size() && in[i] == 0x10 && in[i + 1] == 0x04 && in[i + 2] >= 1 && in[i + 2] <= 4) {
                i += 2;
                continue;
            }
            out.push_back(in[i]);
        }
        return out;
    }

    asio::io_context ioc;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
    std::shared_ptr<DeviceManager> devices;
    std::unique_ptr<Api> api;
    std::unique_ptr<Server> server;
    unsigned short port = 0;
};

TEST_F(Sockets, JobBytesArriveAsTheControlObjectSendsThem) {
    // The same receipt through the control object directly, on a second virtual printer.
    vprinter::VirtualPrinter direct;
    std::string error;
    // A second virtual printer on another loopback address, so its capture stays apart from vp's.
    ASSERT_TRUE(direct.listenTcp("127.0.0.202", 9100, &error) && direct.start()) << error;
    writeLdn(u"Direct202", {{u"IOType", u"ENet"}, {u"EthIPAddr", u"127.0.0.202"}, {u"CodePage", u"0"}});
    {
        opos::POSPrinter p;
        ASSERT_EQ(p.Open(u"Direct202"), 0);
        ASSERT_EQ(p.ClaimDevice(1000), 0);
        p.SetDeviceEnabled(true);
        p.SetMapMode(opos::PTR_MM_DOTS);
        ASSERT_EQ(p.TransactionPrint(2, opos::PTR_TP_TRANSACTION), 0);
        ASSERT_EQ(p.PrintNormal(2, u"\x1b|bCSocket receipt\n"), 0);
        // For the byte comparison to hold, the service must turn the JSON barcode op into this
        // same call, with the same height, width, alignment and text position.
        ASSERT_EQ(p.PrintBarCode(2, u"4006381333931", opos::PTR_BCS_JAN13, 80, 2, opos::PTR_BC_CENTER, opos::PTR_BC_TEXT_BELOW), 0);
        ASSERT_EQ(p.PrintNormal(2, u"\x1b|2lF"), 0);
        ASSERT_EQ(p.CutPaper(100), 0);
        ASSERT_EQ(p.TransactionPrint(2, opos::PTR_TP_NORMAL), 0);
        p.Close();
    }
    // The direct path's bytes are the reference. The size check keeps an empty capture from making
    // the comparison trivially equal.
    const Bytes expected = withoutStatusQueries(direct.received());
    ASSERT_GT(expected.size(), 20u);

    const Answer a = request(http::verb::post, printerTarget(netPrinter(201)), kReceipt);
    ASSERT_EQ(a.status, 200) << a.raw.body();
    EXPECT_EQ(a.body.at("result"), 0);
    // Waits for at least as many bytes as expected. The short sleep then lets any surplus bytes
    // arrive, so that extra output fails the equality check.
    vp.waitForReceived(expected.size(), 3000);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(withoutStatusQueries(vp.received()), expected);
}

// A repeated Idempotency-Key must return the first answer again and print only once.
TEST_F(Sockets, RetriedKeyPrintsOnce) {
    const std::string target = printerTarget(netPrinter(203));
    const Answer a = request(http::verb::post, target, kReceipt, {{"Idempotency-Key", "order-5511"}});
    const Answer b = request(http::verb::post, target, kReceipt, {{"Idempotency-Key", "order-5511"}});
    ASSERT_EQ(a.status, 200);
    EXPECT_EQ(b.status, 200);
    EXPECT_EQ(a.body, b.body);
    // Gives a second print time to reach vp, if one were sent.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Bytes all = vp.received();
    const std::string s(all.begin(), all.end());
    EXPECT_NE(s.find("Socket receipt"), std::string::npos);
    // find and rfind agree only when the text occurs exactly once.
    EXPECT_EQ(s.find("Socket receipt"), s.rfind("Socket receipt")) << "printed once";
}

TEST_F(Sockets, HostileRequestsAreRefusedAndNothingReachesThePrinter) {
    const std::u16string ldn = netPrinter(204);
    const std::string target = printerTarget(ldn);
    EXPECT_EQ(request(http::verb::post, target, kReceipt, {{"Origin", "https://evil.example"}}).status, 403);
    // This Host replaces the one exchange() sets, posing as a page reached through DNS rebinding.
    EXPECT_EQ(request(http::verb::post, target, kReceipt, {{"Host", "rebound.evil.example:7410"}}).status, 403);
    EXPECT_EQ(request(http::verb::post, "/api/v1/drawers/" + utf16ToUtf8(ldn) + "/open", "", {{"Origin", "https://evil.example"}}).status, 403);
    const Answer preflight = request(http::verb::options, target, "",
                                     {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"},
                                      {"Access-Control-Request-Private-Network", "true"}});
    // A refused preflight carries no CORS or private-network headers that a browser could act on.
    EXPECT_EQ(preflight.status, 403);
    EXPECT_EQ(preflight.raw.count("Access-Control-Allow-Origin"), 0u);
    EXPECT_EQ(preflight.raw.count("Access-Control-Allow-Private-Network"), 0u);
    EXPECT_EQ(request(http::verb::post, target, std::string(70 * 1024, ' ')).status, 413) << "over the body limit";
    // A negative line count is rejected as a bad request.
    EXPECT_EQ(request(http::verb::post, target, "{\"operations\":[{\"op\":\"feed\",\"lines\":-1}]}").status, 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Every refusal above happened before any connection to the printer was opened.
    EXPECT_EQ(vp.connectionsAccepted(), 0);

    const Answer allowed = request(http::verb::options, target, "",
                                   {{"Origin", "https://pos.example.com"}, {"Access-Control-Request-Method", "POST"},
                                    {"Access-Control-Request-Private-Network", "true"}});
    // An allowed origin's preflight gets 204 and echoes the origin, and grants private-network
    // access.
    EXPECT_EQ(allowed.status, 204);
    EXPECT_EQ(allowed.raw["Access-Control-Allow-Origin"], "https://pos.example.com");
    EXPECT_EQ(allowed.raw["Access-Control-Allow-Private-Network"], "true");
}

TEST_F(Sockets, SlowClientsAreDroppedAndConnectionsLimited) {
    asio::io_context client;
    beast::tcp_stream slow(client);
    slow.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    // The headers lack their closing blank line, so the request never completes.
    asio::write(slow.socket(), asio::buffer(std::string("POST /api/v1 HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
    const auto start = std::chrono::steady_clock::now();
    char byte;
    beast::error_code ec;
    slow.socket().read_some(asio::buffer(&byte, 1), ec);  // the header never ends: the server closes
    EXPECT_TRUE(ec) << "closed";
    // The 1 s request timeout should close the connection. The 5 s bound leaves slack for a loaded
    // machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));

    std::vector<std::unique_ptr<beast::tcp_stream>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<beast::tcp_stream>(client));
        idle.back()->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    // Lets the server accept all eight before the extra connection arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    beast::tcp_stream extra(client);
    extra.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    extra.socket().read_some(asio::buffer(&byte, 1), ec);
    EXPECT_TRUE(ec) << "the connection over the limit is closed at once";
    idle.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Dropping the idle clients frees slots, and the server accepts again.
    EXPECT_EQ(request(http::verb::get, "/api/v1/devices").status, 200) << "served again once below the limit";
}

// Socket activation: a listening socket made by someone else (systemd) is served.
TEST_F(Sockets, AdoptedListeningSocketIsServed) {
    // The listening socket is made by hand, as an outside launcher would. Binding to port 0 and
    // reading getsockname gives the port.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(fd, 16), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::string error;
    ASSERT_TRUE(server->adopt(fd, &error)) << error;
    // From here request() goes to the adopted socket, not to the fixture's own listener.
    port = ntohs(address.sin_port);
    EXPECT_EQ(request(http::verb::get, "/api/v1/devices").status, 200);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    EXPECT_FALSE(server->adopt(pipeFds[0], &error)) << "a pipe is no listening socket";
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}

// Fixture adding a synchronous WebSocket client with its own io_context.
class EventStream : public Sockets {
protected:
    void connect(const std::string& target, const std::string& origin = "") {
        ws = std::make_unique<websocket::stream<beast::tcp_stream>>(client);
        beast::get_lowest_layer(*ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        // The decorator adds Origin only when one is given, so a call without it tests the
        // no-Origin path.
        ws->set_option(websocket::stream_base::decorator([origin](websocket::request_type& r) {
            if (!origin.empty()) r.set(http::field::origin, origin);
        }));
        // The handshake throws system_error when the server declines the upgrade.
        ws->handshake("127.0.0.1:" + std::to_string(port), target);
    }
    json next(std::chrono::milliseconds timeout) {
        // The deadline bounds the read: when it passes, read throws instead of blocking.
        beast::get_lowest_layer(*ws).expires_after(timeout);
        beast::flat_buffer buffer;
        ws->read(buffer);
        return json::parse(beast::buffers_to_string(buffer.data()));
    }
    asio::io_context client;
    std::unique_ptr<websocket::stream<beast::tcp_stream>> ws;
};

TEST_F(EventStream, SnapshotFirstThenCoverOpenWithinTwoSeconds) {
    const std::string ldn = utf16ToUtf8(netPrinter(205));
    connect("/api/v1/events?devices=" + ldn, "https://pos.example.com");
    const json snapshot = next(std::chrono::seconds(5));
    EXPECT_EQ(snapshot.at("device"), ldn);
    EXPECT_EQ(snapshot.at("event"), "Snapshot");
    // The listener holds the device; wait until it is enabled, then open the cover.
    Device* d = devices->find(DeviceKind::Printer, ldn);
    const auto held = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!d->state().enabled && std::chrono::steady_clock::now() < held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(d->state().enabled);
    const auto start = std::chrono::steady_clock::now();
    vp.setCoverOpen(true);
    json event;
    // Other events may come first. This reads until the cover-open one, or until 2 s have passed
    // since the cover opened.
    do {
        event = next(std::chrono::seconds(2));
    } while (event.value("name", "") != "PTR_SUE_COVER_OPEN" && std::chrono::steady_clock::now() - start < std::chrono::seconds(2));
    EXPECT_EQ(event.at("event"), "StatusUpdate");
    EXPECT_EQ(event.at("value"), opos::PTR_SUE_COVER_OPEN);
    EXPECT_EQ(event.at("device"), ldn);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ws->close(websocket::close_code::normal);
}

TEST_F(EventStream, RefusedForOtherOriginsAndUnknownDevices) {
    const std::string ldn = utf16ToUtf8(netPrinter(206));
    // A foreign origin and an unknown device both get a declined handshake, which surfaces as a
    // thrown system_error.
    EXPECT_THROW(connect("/api/v1/events?devices=" + ldn, "https://evil.example"), boost::system::system_error);
    EXPECT_THROW(connect("/api/v1/events?devices=NoSuchPrinter"), boost::system::system_error);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Neither refusal opened a connection to the printer.
    EXPECT_EQ(vp.connectionsAccepted(), 0) << "no device was opened for them";
}

// A listener with TLS: every request needs a client's token, whatever the
// address; a plain-HTTP client gets nothing.
class TlsSockets : public Sockets {
protected:
    // The store holds only the hash of "the-right-token", so sending the hash itself must fail.
    ApiSettings apiSettings() override {
        ApiSettings a;
        a.tokens = TokenStore::parse("till-9 " + sha256Hex("the-right-token") + "\n");
        return a;
    }
    void SetUp() override {
        Sockets::SetUp();
        dir = testing::TempDir() + "vornik-posd-tls-" + std::to_string(::getpid());
        std::filesystem::create_directories(dir);
        // A one-day self-signed EC certificate for localhost, written to a per-process directory.
        const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
                                "-subj /CN=localhost -keyout " + dir + "/key.pem -out " + dir + "/cert.pem 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        Server::TlsFiles files{dir + "/cert.pem", dir + "/key.pem"};
        std::string error;
        ASSERT_TRUE(server->listen(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), &error, &files)) << error;
        // The TLS listener is the second endpoint, after the plain one from Sockets::SetUp.
        tlsPort = server->endpoints().at(1).port();
        Server::TlsFiles missing{dir + "/none.pem", dir + "/key.pem"};
        // A missing certificate file makes listen fail instead of serving without TLS.
        EXPECT_FALSE(server->listen(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), &error, &missing));
    }
    void TearDown() override {
        // The server stops first, and only then are its certificate files removed.
        Sockets::TearDown();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    int tlsRequest(const std::string& target, const std::string& body, const std::string& authorization) {
        std::map<std::string, std::string> headers;
        if (!authorization.empty()) headers["Authorization"] = authorization;
        return exchange("127.0.0.1", tlsPort, "localhost", http::verb::post, target, body, headers, true).result_int();
    }
    std::string dir;
    unsigned short tlsPort = 0;
};

TEST_F(TlsSockets, EveryRequestNeedsItsTokenAndPlainHttpGetsNothing) {
    const std::string target = printerTarget(netPrinter(207));
    EXPECT_EQ(tlsRequest(target, kReceipt, ""), 401);
    EXPECT_EQ(tlsRequest(target, kReceipt, "Bearer the-wrong-token"), 401);
    EXPECT_EQ(tlsRequest(target, kReceipt, "Bearer " + sha256Hex("the-right-token")), 401) << "the stored hash is no token";

    asio::io_context client;
    beast::tcp_stream plain(client);
    plain.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), tlsPort));
    http::request<http::string_body> req(http::verb::post, target, 11);
    req.set(http::field::host, "127.0.0.1");
    req.set(http::field::content_type, "application/json");
    req.body() = kReceipt;
    req.prepare_payload();
    // Plain HTTP sent to the TLS port.
    http::write(plain, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    beast::error_code ec;
    plain.expires_after(std::chrono::seconds(5));
    http::read(plain, buffer, res, ec);
    // The server sends no HTTP answer, and the 5 s deadline ends the read with an error.
    EXPECT_TRUE(ec) << "no HTTP answer on a TLS port";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vp.connectionsAccepted(), 0) << "nothing reached the printer";

    // Only the right token gets through, and only then do bytes reach vp.
    EXPECT_EQ(tlsRequest(target, kReceipt, "Bearer the-right-token"), 200);
    EXPECT_GT(vp.receivedCount(), 0u);
}

// A browser cannot send Authorization on a WebSocket: beyond loopback the
// event stream takes the token as the subprotocol "bearer.<token>", and the
// handshake's answer chooses "vornik-posd", as a browser needs.
TEST_F(TlsSockets, EventStreamTakesItsTokenAsASubprotocol) {
    const std::string ldn = utf16ToUtf8(netPrinter(213));
    // Connects over TLS, then offers the given subprotocols. It returns "refused" on a declined
    // upgrade, or else the first message's event name.
    auto open = [&](const std::string& protocols, websocket::response_type& answer) {
        asio::io_context client;
        asio::ssl::context ctx(asio::ssl::context::tls_client);
        ctx.set_verify_mode(asio::ssl::verify_none);
        websocket::stream<beast::ssl_stream<beast::tcp_stream>> ws(client, ctx);
        beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), tlsPort));
        beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
        ws.next_layer().handshake(asio::ssl::stream_base::client);
        ws.set_option(websocket::stream_base::decorator([protocols](websocket::request_type& r) {
            if (!protocols.empty()) r.set(http::field::sec_websocket_protocol, protocols);
        }));
        beast::error_code ec;
        ws.handshake(answer, "localhost:" + std::to_string(tlsPort), "/api/v1/events?devices=" + ldn, ec);
        if (ec == websocket::error::upgrade_declined) return std::string("refused");
        if (ec) return "failed: " + ec.message();
        beast::flat_buffer buffer;
        ws.read(buffer, ec);
        return ec ? "no message" : json::parse(beast::buffers_to_string(buffer.data())).value("event", "");
    };
    struct Case {
        const char* protocols;
        const char* outcome;
        const char* chosen;
    } cases[] = {
        {"", "refused", ""},
        {"vornik-posd, bearer.the-wrong-token", "refused", ""},
        {"vornik-posd, bearer.the-right-token", "Snapshot", "vornik-posd"},
        {"bearer.the-right-token", "Snapshot", ""},  // a client that asks for no protocol gets none
    };
    // Without a valid "bearer." entry the upgrade is declined. Sec-WebSocket-Protocol is chosen
    // only when "vornik-posd" was offered, and is empty on refusal.
    for (const auto& c : cases) {
        websocket::response_type answer;
        EXPECT_EQ(open(c.protocols, answer), c.outcome) << c.protocols;
        EXPECT_EQ(std::string(answer[http::field::sec_websocket_protocol]), c.chosen) << c.protocols;
    }
}

// vornik-posd as its own process.
struct Program {
    // VORNIK_POSD_PATH supplies the program's path. The preview test points this at a copy.
    std::string binary = VORNIK_POSD_PATH;
    pid_t pid = 0;
    // While 0, start listens on port 0, and the port is then learned from the ready line or the
    // notify message.
    unsigned short port = 0;
    std::string readyLine;

    // Starts it on an ephemeral loopback port; with notifySocket it reports
    // to that socket instead of standard output, and the port is asked of it.
    void start(std::vector<std::string> args, const std::string& notifySocket = "", std::string listen = "") {
        // The child's standard output goes into this pipe, so the ready line can be read here.
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        if (listen.empty()) listen = "127.0.0.1:" + std::to_string(port);
        args.insert(args.begin(), {binary, "--listen", listen});
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env;
        // An inherited NOTIFY_SOCKET is removed, so the child reports to a socket only when a test
        // passes one.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "NOTIFY_SOCKET=", 14) != 0) env.emplace_back(*e);
        if (!notifySocket.empty()) env.push_back("NOTIFY_SOCKET=" + notifySocket);
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        // Reads up to the first newline. Only a line beginning "listening on " sets port, taken
        // from after its last colon.
        if (notifySocket.empty()) {
            char c;
            while (::read(out[0], &c, 1) == 1 && c != '\n') readyLine += c;
            if (readyLine.rfind("listening on ", 0) == 0)
                port = static_cast<unsigned short>(std::stoi(readyLine.substr(readyLine.rfind(':') + 1)));
        }
        ::close(out[0]);
    }
    http::response<http::string_body> request(http::verb verb, const std::string& target, const std::string& body = "") {
        return exchange("127.0.0.1", port, "localhost", verb, target, body);
    }
    // Sends SIGTERM and reaps the child, returning the raw wait status. pid is set to 0 so the
    // destructor does not stop it twice.
    int stop() {
        ::kill(pid, SIGTERM);
        int status = 0;
        EXPECT_EQ(::waitpid(pid, &status, 0), pid);
        pid = 0;
        return status;
    }
    // A failed assertion still leaves no child process running.
    ~Program() {
        if (pid > 0) stop();
    }
};

// The program: ready line on standard output, serves, ends on SIGTERM.
TEST(Program, ListensReportsReadyAndStopsOnSigterm) {
    // Registers the library and a ProgramLdn key, so the device list has an entry to show.
    vornik::test::registerServiceLibrary(u"0");
    setValue(u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\ProgramLdn", u"", u"Vornik.Opos.Printer");
    Program posd;
    posd.start({});
    ASSERT_NE(posd.port, 0) << posd.readyLine;
    const auto res = posd.request(http::verb::get, "/api/v1/devices");
    EXPECT_EQ(res.result_int(), 200);
    EXPECT_NE(res.body().find("\"ProgramLdn\""), std::string::npos) << res.body();
    const int status = posd.stop();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Under systemd (Type=notify) readiness and the stop go to the notify socket.
TEST(Program, TellsSystemdWhenReadyAndWhenStopping) {
    // A datagram socket at a per-process path plays the notify socket. Any stale file is unlinked
    // first.
    const std::string path = testing::TempDir() + "posd-notify-" + std::to_string(::getpid());
    ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Returns "" when nothing arrives within the timeout.
    auto receive = [&](int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1) return std::string();
        char buf[512];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
    };
    Program posd;
    posd.start({}, path);
    const std::string ready = receive(10000);
    EXPECT_EQ(ready.rfind("READY=1\n", 0), 0u) << ready;
    const auto at = ready.find("STATUS=listening on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << ready;
    posd.port = static_cast<unsigned short>(std::stoi(ready.substr(at + 30)));
    EXPECT_EQ(posd.request(http::verb::get, "/api/v1/devices").result_int(), 200);
    posd.stop();
    // The stop after SIGTERM is reported as its own message.
    EXPECT_EQ(receive(2000), "STOPPING=1");
    ::close(fd);
    ::unlink(path.c_str());
}

// This machine's first IPv4 address beyond loopback, or "".
std::string lanAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "";
    std::string found;
    // The loop ends at the first interface that is up, non-loopback and IPv4.
    for (ifaddrs* i = list; i && found.empty(); i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) || !(i->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        found = text;
    }
    ::freeifaddrs(list);
    return found;
}

// On a real address of the shop's network: plain HTTP is refused at start,
// TLS is served, and only a request with a client's token reaches the printer.
TEST_F(Printer, OnTheNetworkOnlyTlsWithATokenReachesThePrinter) {
    const std::string lan = lanAddress();
    if (lan.empty()) GTEST_SKIP() << "this machine has no address beyond loopback";
    const std::string dir = testing::TempDir() + "vornik-posd-lan-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // The certificate's CN is the LAN address that clients dial.
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=" +
                           lan + " -keyout " + dir + "/key.pem -out " + dir + "/cert.pem 2>/dev/null").c_str()), 0);
    std::ofstream(dir + "/clients") << "till-3 " << sha256Hex("lan-token") << "\n";
    const std::string target = "/api/v1/printers/" + utf16ToUtf8(netPrinter(212)) + "/jobs";
    {
        Program plain;
        plain.start({"--clients", dir + "/clients"}, "", lan + ":0");
        int status = 0;
        // Reaps the child directly, since it exits without a ready line. Clearing pid keeps the
        // destructor from signalling it.
        ASSERT_EQ(::waitpid(plain.pid, &status, 0), plain.pid);
        plain.pid = 0;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << "plain HTTP beyond loopback is refused";
    }
    Program posd;
    posd.start({"--clients", dir + "/clients", "--tls-cert", dir + "/cert.pem", "--tls-key", dir + "/key.pem",
                "--host-name", lan}, "", lan + ":0");
    ASSERT_NE(posd.port, 0) << posd.readyLine;
    auto send = [&](const std::string& host, const std::string& authorization) {
        std::map<std::string, std::string> headers;
        if (!authorization.empty()) headers["Authorization"] = authorization;
        return exchange(lan, posd.port, host, http::verb::post, target,
                        R"({"operations": [{"op": "printNormal", "data": "Over the LAN\n"}]})", headers, true)
            .result_int();
    };
    EXPECT_EQ(send(lan, ""), 401);
    EXPECT_EQ(send(lan, "Bearer wrong-token"), 401);
    // The right token does not help when Host names neither loopback nor the configured host name.
    EXPECT_EQ(send("pos.evil.example", "Bearer lan-token"), 403) << "a Host that does not name the service";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vp.connectionsAccepted(), 0) << "nothing reached the printer";
    EXPECT_EQ(send(lan, "Bearer lan-token"), 200);
    EXPECT_TRUE(vp.waitForReceived(12, 3000));
    posd.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// An upgrade replaces the program's file under the running service: its
// previews still start (the child is this very program, not the file's new content).
TEST_F(Printer, PreviewsWorkAfterTheProgramFileWasReplaced) {
    const std::string ldn = utf16ToUtf8(netPrinter(215));
    const std::string dir = testing::TempDir() + "vornik-posd-upgrade-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    // overwrite_existing lets a copy left from an earlier run be replaced.
    std::filesystem::copy_file(VORNIK_POSD_PATH, dir + "/vornik-posd", std::filesystem::copy_options::overwrite_existing);
    Program posd;
    posd.binary = dir + "/vornik-posd";
    posd.start({});
    ASSERT_NE(posd.port, 0) << posd.readyLine;
    // As dpkg does: the new file is renamed over the old one.
    std::filesystem::copy_file(VORNIK_POSD_PATH, dir + "/vornik-posd.new");
    std::filesystem::rename(dir + "/vornik-posd.new", dir + "/vornik-posd");
    const auto r = posd.request(http::verb::post, "/api/v1/printers/" + ldn + "/preview",
                                R"({"operations": [{"op": "printNormal", "data": "After the upgrade\n"}]})");
    EXPECT_EQ(r.result_int(), 200) << r.body();
    // The preview returns a PNG image.
    EXPECT_EQ(r[http::field::content_type], "image/png");
    posd.stop();
    std::filesystem::remove_all(dir);
}

// A printer another application holds: the service's job waits the claim
// time-out and answers 409 with 102; once the other lets go, the next job prints.
TEST_F(Printer, ClaimedByAnotherProcessAnswers409AndTheNextJobPrintsOnceFree) {
    const std::u16string ldn = netPrinter(211);
    // The fixture's own printer object claims the device first, from this process.
    ASSERT_EQ(printer.Open(ldn), 0);
    ASSERT_EQ(printer.ClaimDevice(1000), 0);
    Program posd;
    // With a 300 ms claim timeout, the service gives up quickly instead of waiting longer.
    posd.start({"--claim-timeout", "300"});
    ASSERT_NE(posd.port, 0) << posd.readyLine;
    const std::string target = "/api/v1/printers/" + utf16ToUtf8(ldn) + "/jobs";
    const std::string job = R"({"operations": [{"op": "printNormal", "data": "Claimed elsewhere\n"}]})";
    const auto refused = posd.request(http::verb::post, target, job);
    EXPECT_EQ(refused.result_int(), 409) << refused.body();
    EXPECT_EQ(json::parse(refused.body()).value("result", 0), 102) << refused.body();

    // Closing releases the claim, so the next job can claim the device and print.
    printer.Close();
    const auto printed = posd.request(http::verb::post, target, job);
    EXPECT_EQ(printed.result_int(), 200) << printed.body();
    EXPECT_TRUE(vp.waitForReceived(10, 3000));
    const Bytes all = vp.received();
    EXPECT_NE(std::string(all.begin(), all.end()).find("Claimed elsewhere"), std::string::npos);
}

}  // namespace

// Runs the suite through the driver harness, with "vornik-posd-socket-log" as its log name.
int main(int argc, char** argv) { return vornik::test::runDriverSuite(argc, argv, "vornik-posd-socket-log"); }
