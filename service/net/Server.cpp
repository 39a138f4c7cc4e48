/*
 * Serves HTTP/1.1 on the listeners it binds or adopts, plain or with TLS when the listener was
 * given certificate files. Each accepted socket becomes an HttpSession on its own strand. The
 * session reads one request under size and time limits and passes it to Api on a separate thread
 * pool, because handling may wait for a printer. It then posts the Response back to the strand to
 * be written, and reads again on keep-alive. A WebSocket upgrade to /api/v1/events moves the
 * stream into an EventSession, which sends each device's snapshot and then its events. Shared
 * carries the Api, devices, settings, pool and connection count to every session.
 */
#include "Server.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <sys/socket.h>

#include <deque>
#include <iostream>

namespace vornik::posd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;

// Held by Server and by every session through shared_ptr, so it stays valid while any session is
// alive. connections counts live sessions: accept increments it and the session destructors
// decrement it.
struct Server::Shared {
    Api& api;
    std::shared_ptr<DeviceManager> devices;
    ServerSettings settings;
    asio::thread_pool handlers;
    std::atomic<int> connections{0};
    Shared(Api& a, std::shared_ptr<DeviceManager> d, ServerSettings s)
        : api(a), devices(std::move(d)), settings(s), handlers(static_cast<std::size_t>(s.handlerThreads)) {}
};

// Splits at the last colon, so an IPv6 address needs no special case. For "[::1]:7410" the host
// becomes "::1" and the port 7410. An empty port, or a host that is not a literal address such as
// "localhost", gives nothing.
std::optional<tcp::endpoint> parseListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 >= text.size()) return std::nullopt;
    std::string host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string portText = text.substr(colon + 1);
    // At most five digits keeps stoi in range. "70000" passes this check and is refused by the
    // next one.
    if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int port = std::stoi(portText);
    if (port > 65535) return std::nullopt;
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(host, ec);
    if (ec) return std::nullopt;
    return tcp::endpoint(address, static_cast<unsigned short>(port));
}

namespace {

bool isLoopback(const tcp::endpoint& e) { return e.address().is_loopback(); }

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

// One WebSocket client of the event stream, over a plain or a TLS stream.
template <class Stream>
class EventSession : public std::enable_shared_from_this<EventSession<Stream>> {
public:
    // m_devices is a weak copy. It lets the destructor tell whether the manager still exists at
    // shutdown.
    EventSession(Stream&& stream, std::shared_ptr<Server::Shared> shared)
        : m_ws(std::move(stream)), m_shared(std::move(shared)), m_devices(m_shared->devices) {}
    ~EventSession() {
        // The devices may be gone already at shutdown; then so are their listener lists.
        if (auto devices = m_devices.lock())
            for (auto& [device, id] : m_subscriptions) device->removeListener(id);
        // The matching increment happened in accept for the HttpSession that handed this stream
        // over.
        --m_shared->connections;
    }

    void start(http::request<http::string_body> request, std::vector<Device*> devices,
               std::vector<std::pair<std::string, std::string>> cors) {
        m_wanted = std::move(devices);
        m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // The subprotocol is echoed only when the client offered it. A browser that offered
        // protocols fails the handshake when none is chosen.
        const auto offered = request[http::field::sec_websocket_protocol];
        const bool ownProtocol = offersWebSocketProtocol(std::string_view(offered.data(), offered.size()), kWebSocketProtocol);
        m_ws.set_option(websocket::stream_base::decorator([cors, ownProtocol](websocket::response_type& r) {
            for (auto& [n, v] : cors) r.set(n, v);
            if (ownProtocol) r.set(http::field::sec_websocket_protocol, std::string(kWebSocketProtocol));
        }));
        // Messages from the client are read and discarded. The limit keeps a single one from
        // growing the buffer past 64 KiB.
        m_ws.read_message_max(64 * 1024);
        m_ws.async_accept(request, [self = this->shared_from_this()](beast::error_code ec) {
            if (!ec) self->subscribe();
        });
    }

private:
    void subscribe() {
        // Listeners hold only a weak pointer, so a device's listener list does not keep a closed
        // session alive.
        std::weak_ptr<EventSession> weak = this->shared_from_this();
        auto executor = m_ws.get_executor();
        for (Device* d : m_wanted) {
            // The listener can run on whatever thread the device raises events on. It only
            // serializes the event and posts it to the stream's strand, where send and write may
            // touch m_out.
            const int id = d->addListener([weak, executor](const DeviceEvent& e) {
                if (weak.expired()) return;
                // The JSON is built here, off the strand. Invalid UTF-8 in the event is replaced,
                // not thrown.
                asio::post(executor, [weak, text = e.toJson().dump(-1, ' ', false, json::error_handler_t::replace)] {
                    if (auto self = weak.lock()) self->send(text);
                });
            });
            m_subscriptions.emplace_back(d, id);
        }
        // The snapshot goes first: the listeners' messages are posted behind this handler.
        for (Device* d : m_wanted) {
            json j = {{"device", d->ldn()}, {"event", "Snapshot"}, {"state", d->state().toJson()}};
            send(j.dump(-1, ' ', false, json::error_handler_t::replace));
        }
        read();
    }
    // Keeping a read pending lets Beast answer pings and notice a close. When it fails, no new
    // read holds the session, and it ends with its last write.
    void read() {
        m_ws.async_read(m_in, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;  // closed: the session ends with its last handler
            self->m_in.consume(self->m_in.size());
            self->read();
        });
    }
    void send(std::string text) {
        // Beyond 1000 queued messages new ones are dropped. Those already queued still go out in
        // order.
        if (m_out.size() > 1000) return;  // a client that does not read loses events, not the service's memory
        m_out.push_back(std::move(text));
        // Only one async_write may be in flight on a WebSocket stream. A write starts only when
        // the queue was empty, and each completion starts the next.
        if (m_out.size() == 1) write();
    }
    void write() {
        m_ws.text(true);
        m_ws.async_write(asio::buffer(m_out.front()), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            // The front string is popped only after its write completes, because the buffer refers
            // to it until then.
            self->m_out.pop_front();
            if (!self->m_out.empty()) self->write();
        });
    }

    websocket::stream<Stream> m_ws;
    std::shared_ptr<Server::Shared> m_shared;
    std::weak_ptr<DeviceManager> m_devices;
    std::vector<Device*> m_wanted;
    std::vector<std::pair<Device*, int>> m_subscriptions;
    beast::flat_buffer m_in;
    std::deque<std::string> m_out;
};

// One HTTP connection, plain (loopback) or TLS (beyond loopback, with tokens).
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
public:
    HttpSession(Stream&& stream, std::shared_ptr<Server::Shared> shared, bool loopbackListener)
        : m_stream(std::move(stream)), m_shared(std::move(shared)), m_loopbackListener(loopbackListener) {}
    ~HttpSession() {
        // After a hand-over the EventSession owns the stream and decrements the count itself, so
        // each connection is counted down once.
        if (!m_handedOver) --m_shared->connections;
    }
    void start() {
        if constexpr (std::is_same_v<Stream, TlsStream>) {
            beast::get_lowest_layer(m_stream).expires_after(m_shared->settings.requestTimeout);
            // The TLS handshake runs under the same request timeout, so a client that never
            // completes it is dropped.
            m_stream.async_handshake(asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (!ec) self->read();
            });
        } else {
            read();
        }
    }

private:
    void read() {
        // A parser takes one message, so each request gets a new one. m_buffer is kept, so bytes
        // already read past the last request are not lost.
        m_parser.emplace();
        m_parser->body_limit(m_shared->settings.bodyLimit);
        m_parser->header_limit(16 * 1024);
        // Header and body within this time: slow clients are dropped.
        beast::get_lowest_layer(m_stream).expires_after(m_shared->settings.requestTimeout);
        http::async_read(m_stream, m_buffer, *m_parser, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
            self->onRead(ec);
        });
    }

    void onRead(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            Response r = errorResponse(ApiError{413, "too_large", "body", "larger than the body limit", 106});
            // The request was not fully parsed, so it is answered as HTTP/1.1 and the connection
            // is closed after the 413.
            write(r, false, 11);
            return;
        }
        if (ec) return;  // closed, timed out or not HTTP: dropped
        // The deadline is lifted because handling may wait a long time. The write back is not
        // timed.
        beast::get_lowest_layer(m_stream).expires_never();
        auto request = m_parser->release();
        Request req;
        req.method = std::string(request.method_string());
        req.target = std::string(request.target());
        for (const auto& field : request) {
            std::string name(field.name_string());
            // Header names are lower-cased for lookup. A repeated header keeps only its last
            // value.
            std::transform(name.begin(), name.end(), name.begin(), ::tolower);
            req.headers[name] = std::string(field.value());
        }
        req.body = request.body();
        req.loopbackListener = m_loopbackListener;
        req.tls = std::is_same_v<Stream, TlsStream>;
        const bool keepAlive = request.keep_alive();
        const unsigned version = request.version();

        if (websocket::is_upgrade(request)) {
            // An upgrade passes the same screening (origin, host, token) as any request before the
            // target is looked at.
            if (auto refused = m_shared->api.screen(req)) return write(*refused, false, version);
            // The target must be exactly "/api/v1/events" (14 characters) or continue with '?'.
            // "/api/v1/events?device=x" passes; "/api/v1/eventsX" gets the 404.
            if (req.target.rfind("/api/v1/events", 0) != 0 || (req.target.size() > 14 && req.target[14] != '?'))
                return write(errorResponse(ApiError{404, "not_found", "", "no WebSocket here", 109}), false, version);
            auto devices = m_shared->api.eventDevices(req.target);
            if (auto* r = std::get_if<Response>(&devices)) return write(*r, false, version);
            // Set before the stream is moved out, so this session's destructor does not count the
            // connection down as well.
            m_handedOver = true;
            auto session = std::make_shared<EventSession<Stream>>(std::move(m_stream), m_shared);
            session->start(std::move(request), std::get<std::vector<Device*>>(devices), m_shared->api.corsHeaders(req));
            return;
        }
        // The handling may wait for a printer: off the I/O threads.
        asio::post(m_shared->handlers, [self = this->shared_from_this(), req = std::move(req), keepAlive, version] {
            Response r;
            try {
                r = self->m_shared->api.handle(req);
            } catch (const std::exception& e) {
                // Nothing a request does may end the service; the request gets a 500.
                std::cerr << "vornik-posd: " << req.method << " " << req.target.substr(0, 200) << ": " << e.what() << "\n";
                r = errorResponse(ApiError{500, "internal_error", "", "the service failed to answer", 111});
            }
            // Back on the connection's strand, because the stream may only be used from there.
            asio::post(self->m_stream.get_executor(), [self, r = std::move(r), keepAlive, version] {
                self->write(r, keepAlive, version);
            });
        });
    }

    void write(const Response& r, bool keepAlive, unsigned version) {
        // The response lives in a shared_ptr captured by the completion handler, because
        // async_write refers to it until the write ends.
        auto res = std::make_shared<http::response<http::string_body>>(static_cast<http::status>(r.status), version);
        res->set(http::field::server, "vornik-posd");
        if (!r.contentType.empty()) res->set(http::field::content_type, r.contentType);
        res->set("Cache-Control", "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        // insert rather than set, so a Response may carry the same header name more than once.
        for (const auto& [n, v] : r.headers) res->insert(n, v);
        res->body() = r.body;
        res->keep_alive(keepAlive);
        res->prepare_payload();
        http::async_write(m_stream, *res, [self = this->shared_from_this(), res](beast::error_code ec, std::size_t) {
            if (ec) return;
            // Without keep-alive the connection is closed. TLS sends close_notify under a 5 s
            // limit; plain TCP shuts down its sending half. The session ends once no handler holds
            // it.
            if (!res->keep_alive()) {
                if constexpr (std::is_same_v<Stream, TlsStream>) {
                    beast::get_lowest_layer(self->m_stream).expires_after(std::chrono::seconds(5));
                    self->m_stream.async_shutdown([self](beast::error_code) {});
                } else {
                    beast::error_code ignored;
                    self->m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                }
                return;
            }
            self->read();
        });
    }

    Stream m_stream;
    std::shared_ptr<Server::Shared> m_shared;
    bool m_loopbackListener;
    bool m_handedOver = false;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
};

// tls: null for plain HTTP (loopback listeners); else every connection is
// TLS and every request needs a client token.
void accept(std::shared_ptr<tcp::acceptor> acceptor, std::shared_ptr<Server::Shared> shared, bool loopback,
            std::shared_ptr<asio::ssl::context> tls) {
    // Each socket gets its own strand. A connection's handlers then never run at the same time on
    // the two I/O threads.
    acceptor->async_accept(asio::make_strand(acceptor->get_executor()),
                           [acceptor, shared, loopback, tls](beast::error_code ec, tcp::socket socket) {
                               // operation_aborted comes when stop closes the acceptor, and only
                               // then does the loop end. Other errors re-arm it.
                               if (ec == asio::error::operation_aborted) return;
                               if (!ec) {
                                   beast::error_code ignored;
                                   socket.set_option(tcp::no_delay(true), ignored);  // answers go out at once
                                   // A socket over the limit is closed without any HTTP answer.
                                   if (shared->connections.load() >= shared->settings.maxConnections) {
                                       socket.close(ignored);  // over the limit: refused at once
                                   } else if (tls) {
                                       ++shared->connections;
                                       std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), *tls), shared, false)
                                           ->start();
                                   } else {
                                       ++shared->connections;
                                       std::make_shared<HttpSession<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)),
                                                                                        shared, loopback)
                                           ->start();
                                   }
                               }
                               accept(acceptor, shared, loopback, tls);
                           });
}

}  // namespace

Server::Server(asio::io_context& ioc, Api& api, std::shared_ptr<DeviceManager> devices, ServerSettings settings)
    : m_ioc(ioc), m_shared(std::make_shared<Shared>(api, std::move(devices), settings)) {}

Server::~Server() { stop(); }

bool Server::listen(const tcp::endpoint& endpoint, std::string* error, const TlsFiles* tlsFiles) {
    std::shared_ptr<asio::ssl::context> tls;
    if (tlsFiles) {
        // Only TLS 1.2 and later are accepted.
        tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_server);
        tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                         asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 | asio::ssl::context::no_tlsv1_1);
        beast::error_code tlsError;
        tls->use_certificate_chain_file(tlsFiles->certificate, tlsError);
        // The key is loaded only when the certificate chain loaded. The first error is the one
        // reported.
        if (!tlsError) tls->use_private_key_file(tlsFiles->key, asio::ssl::context::pem, tlsError);
        if (tlsError) {
            if (error) *error = "TLS certificate or key: " + tlsError.message();
            return false;
        }
    }
    auto acceptor = std::make_shared<tcp::acceptor>(m_ioc);
    beast::error_code ec;
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    // An IPv6 listener takes IPv6 only, so an IPv4 listener can bind the same port by itself.
    if (!ec && endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    m_acceptors.push_back(acceptor);
    accept(acceptor, m_shared, isLoopback(endpoint), tls);
    return true;
}

bool Server::adopt(int fd, std::string* error) {
    auto acceptor = std::make_shared<tcp::acceptor>(m_ioc);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    // Only IPv4 and IPv6 sockets are adopted. Anything else, or a descriptor getsockname cannot
    // read, is refused.
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        (address.ss_family != AF_INET && address.ss_family != AF_INET6)) {
        if (error) *error = "not a TCP socket";
        return false;
    }
    beast::error_code ec;
    acceptor->assign(address.ss_family == AF_INET ? tcp::v4() : tcp::v6(), fd, ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    const tcp::endpoint local = acceptor->local_endpoint(ec);
    if (ec) {
        if (error) *error = ec.message();
        return false;
    }
    m_acceptors.push_back(acceptor);
    // Adopted sockets are served plain. Whether they count as loopback follows from their own
    // bound address.
    accept(acceptor, m_shared, isLoopback(local), nullptr);
    return true;
}

std::vector<tcp::endpoint> Server::endpoints() const {
    std::vector<tcp::endpoint> out;
    for (auto& a : m_acceptors) out.push_back(a->local_endpoint());
    return out;
}

// Closing the acceptors makes their pending accepts finish with operation_aborted, so none are
// re-armed. join then waits for requests already on the handler pool.
void Server::stop() {
    for (auto& a : m_acceptors) {
        beast::error_code ignored;
        a->close(ignored);
    }
    m_shared->handlers.join();
}

}  // namespace vornik::posd
