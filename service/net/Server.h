// The network layer: HTTP/1.1 and the WebSocket event stream over Boost.Beast,
// thin over Api. Sessions run on the io_context's threads; a request's
// handling (which may wait for a device) runs on a separate pool, and its
// answer is written back on the session's strand.
//
// Limits: request body (default 8 MiB, 413), header size, the time to send a
// request's header and body (slow clients are dropped), concurrent
// connections (beyond it a connection is closed at once).
#pragma once

#include "Api.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace vornik::posd {

struct ServerSettings {
    std::size_t bodyLimit = 8u << 20;
    std::chrono::seconds requestTimeout{10};
    int maxConnections = 64;
    int handlerThreads = 16;
};

// "127.0.0.1:7410", "[::1]:7410"; nothing when malformed.
std::optional<boost::asio::ip::tcp::endpoint> parseListenAddress(const std::string& text);

class Server {
public:
    Server(boost::asio::io_context& ioc, Api& api, std::shared_ptr<DeviceManager> devices, ServerSettings settings);
    ~Server();
    struct TlsFiles {
        std::string certificate;  // PEM chain
        std::string key;          // PEM private key
    };
    // Binds and starts accepting; false with the reason when the address
    // cannot be bound or the TLS files cannot be used. With TLS files every
    // connection is TLS and every API request needs a client's bearer token,
    // whatever the address; without, requests on loopback need none.
    bool listen(const boost::asio::ip::tcp::endpoint& endpoint, std::string* error, const TlsFiles* tls = nullptr);
    // Accepts on a listening socket made by someone else (systemd's socket
    // activation); false when it is not a listening TCP socket.
    bool adopt(int fd, std::string* error);
    // The bound endpoints (port 0 resolved).
    std::vector<boost::asio::ip::tcp::endpoint> endpoints() const;
    // Stops accepting and waits for the handler pool. Call it once the
    // io_context has stopped running: the acceptors belong to its threads.
    void stop();

    struct Shared;  // what sessions share with the server

private:
    boost::asio::io_context& m_ioc;
    std::shared_ptr<Shared> m_shared;
    std::vector<std::shared_ptr<boost::asio::ip::tcp::acceptor>> m_acceptors;
};

}  // namespace vornik::posd
