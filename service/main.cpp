// vornik-posd: the print service. Offers the package's printers and drawers
// to web pages and programs over HTTP/1.1 + JSON and a WebSocket for events,
// on loopback only unless told otherwise (see --help).
#include "Api.h"
#include "Preview.h"
#include "Server.h"

#include <platform/Registry.h>

#include <boost/asio/signal_set.hpp>

#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <thread>

namespace {

const char* kHelp =
    "Usage: vornik-posd [OPTION]...\n"
    "The print service: the package's printers and cash drawers over HTTP/1.1 and JSON,\n"
    "with their events on a WebSocket (/api/v1/events).\n"
    "\n"
    "  --listen ADDR:PORT     listen there (repeatable; default 127.0.0.1:7410 and [::1]:7410);\n"
    "                         beyond loopback only with TLS (--tls-cert, --tls-key) and a client\n"
    "                         token on every request: plain HTTP is never offered beyond loopback\n"
    "  --registry FILE        the configuration registry (default: VORNIK_REGISTRY, else\n"
    "                         /var/lib/vornik/registry.db); the allowed origins are read from it\n"
    "  --host-name NAME       a name the Host header may give besides loopback and localhost\n"
    "                         (repeatable)\n"
    "  --clients FILE         the client tokens' hashes (vornik-pos add-client) for listeners\n"
    "                         beyond loopback (default: VORNIK_POSD_CLIENTS, else /etc/vornik/posd-clients)\n"
    "  --tls-cert FILE        PEM certificate chain for listeners beyond loopback\n"
    "  --tls-key FILE         its PEM private key\n"
    "  --idle-release SEC     release a device idle that long with no event listener (default 30)\n"
    "  --claim-timeout MS     how long to wait for a device another application holds (default 1000)\n"
    "  --queue-limit N        jobs queued per device before 503 (default 64)\n"
    "  --max-connections N    concurrent connections (default 64)\n"
    "  --body-limit BYTES     largest request body (default 8388608)\n"
    "  --help                 this text\n"
    "\n"
    "Under systemd's socket activation (vornik-posd.socket) the sockets it passes are used\n"
    "instead of --listen.\n"
    "Logs go to standard error. When ready it tells systemd (Type=notify), or prints\n"
    "\"listening on ADDR:PORT\" on standard output.\n";

// The page installed with the program: <bindir>/../share/vornik/posd-page,
// the same in the build tree (build/bin, build/share) as under a prefix.
std::string defaultPageDir() {
    char path[4096];
    // readlink does not add a terminator, so the length it returns builds the string. It writes at
    // most 4095 bytes. A failure gives an empty folder.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    std::string exe(path, static_cast<std::size_t>(n));
    const auto slash = exe.rfind('/');
    // For "/usr/bin/vornik-posd" this gives "/usr/bin/../share/vornik/posd-page". A name with no
    // slash gives an empty folder.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash) + "/../share/vornik/posd-page";
}

bool number(const std::string& text, long long lo, long long hi, long long& out) {
    // Digits only, so a sign such as "-5" or "+5" is refused. At most 12 of them keeps stoll far
    // from overflow. For example, "30" for --idle-release lies within 1..86400 and is taken.
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    out = std::stoll(text);
    return out >= lo && out <= hi;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace vornik::posd;
    std::vector<std::string> listen;
    vornik::posd::DeviceSettings deviceSettings;
    ApiSettings apiSettings;
    ServerSettings serverSettings;
    // The environment variable is read once here. A later --clients replaces it.
    std::string clientsFile = std::getenv("VORNIK_POSD_CLIENTS") ? std::getenv("VORNIK_POSD_CLIENTS") : "/etc/vornik/posd-clients";
    Server::TlsFiles tls;
    std::optional<std::string> previewLdn;  // the preview's own child process (Preview.h), not for users
    std::string previewTemp;                // and the folder its parent made for it
    apiSettings.pageDir = defaultPageDir();
    // Every option but --help takes the next argument as its value, so the loop steps over pairs.
    // An option left last without a value is reported as missing its value.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kHelp;
            return 0;
        }
        if (i + 1 >= argc) {
            std::cerr << "vornik-posd: unknown option or missing value: " << arg << "\n(vornik-posd --help)\n";
            return 2;
        }
        const std::string value = argv[++i];
        long long n = 0;
        if (arg == "--listen") listen.push_back(value);
        else if (arg == "--registry") vornik::platform::setRegistryPath(value);
        else if (arg == "--host-name") apiSettings.hostNames.push_back(value);
        else if (arg == "--clients") clientsFile = value;
        else if (arg == "--page-dir") apiSettings.pageDir = value;
        else if (arg == "--tls-cert") tls.certificate = value;
        else if (arg == "--tls-key") tls.key = value;
        else if (arg == "--idle-release" && number(value, 1, 86400, n)) deviceSettings.idleRelease = std::chrono::seconds(n);
        else if (arg == "--claim-timeout" && number(value, 0, 600000, n)) deviceSettings.claimTimeoutMs = static_cast<int>(n);
        else if (arg == "--queue-limit" && number(value, 1, 100000, n)) deviceSettings.queueLimit = static_cast<std::size_t>(n);
        else if (arg == "--max-connections" && number(value, 1, 10000, n)) serverSettings.maxConnections = static_cast<int>(n);
        else if (arg == "--body-limit" && number(value, 1024, 1ll << 30, n)) serverSettings.bodyLimit = static_cast<std::size_t>(n);
        else if (arg == "--preview-ldn") previewLdn = value;
        else if (arg == "--preview-temp") previewTemp = value;
        else {
            std::cerr << "vornik-posd: bad option or value: " << arg << " " << value << "\n(vornik-posd --help)\n";
            return 2;
        }
    }
    // In preview mode the process never starts the server. It reads the whole body from standard
    // input and renders it for that device. It writes the encoded answer to standard output and
    // exits.
    if (previewLdn) {
        // Descriptors the service did not mark close-on-exec (its sockets) are not ours to hold.
        ::close_range(3, ~0u, 0);
        std::string body((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
        const Response r = renderPreviewHere(*previewLdn, body, vornik::platform::registryPath(),
                                             deviceSettings.claimTimeoutMs, previewTemp);
        std::cout << encodeChildAnswer(r) << std::flush;
        // At once: the printer it held goes with the process (see Preview.h).
        std::_Exit(std::cout ? 0 : 1);
    }
    // Remembered because a failed IPv6 default is the only listen failure that is tolerated.
    const bool defaultListen = listen.empty();
    if (defaultListen) listen = {"127.0.0.1:7410", "[::1]:7410"};
    // The token file is read once, at startup. Every session checks against this copy.
    apiSettings.tokens = TokenStore::load(clientsFile);
    PreviewSettings previewSettings;
    previewSettings.registry = vornik::platform::registryPath();
    previewSettings.claimTimeoutMs = deviceSettings.claimTimeoutMs;
    auto previews = std::make_shared<PreviewRunner>(previewSettings);
    // The lambda holds the runner by shared_ptr, so the runner lives as long as any copy of
    // apiSettings.preview.
    apiSettings.preview = [previews](const std::string& ldn, const std::string& body) { return previews->run(ldn, body); };

    boost::asio::io_context ioc;  // outlives the devices, whose listeners post into it
    auto devices = std::make_shared<DeviceManager>(deviceSettings);
    int status = 0;
    {
        Api api(*devices, apiSettings);
        Server server(ioc, api, devices, serverSettings);
        std::string bound;
        // Sockets systemd made (vornik-posd.socket) take the place of --listen.
        const int passed = sd_listen_fds(1);
        for (int fd = SD_LISTEN_FDS_START; fd < SD_LISTEN_FDS_START + std::max(passed, 0); ++fd) {
            std::string error;
            if (!server.adopt(fd, &error)) {
                std::cerr << "vornik-posd: cannot use the socket systemd passed: " << error << "\n";
                return 1;
            }
        }
        // At this point the acceptors are only the adopted sockets. adopt gives them no TLS, so
        // one beyond loopback is refused.
        for (const auto& endpoint : server.endpoints()) {
            if (!endpoint.address().is_loopback()) {
                std::cerr << "vornik-posd: the socket unit listens beyond loopback; this version offers plain HTTP "
                             "on loopback only\n";
                return 2;
            }
        }
        // Sockets from systemd replace every --listen address, the defaults included.
        if (passed > 0) listen.clear();
        for (const auto& text : listen) {
            const auto endpoint = parseListenAddress(text);
            if (!endpoint) {
                std::cerr << "vornik-posd: not an ADDR:PORT: " << text << "\n";
                return 2;
            }
            const bool remote = !endpoint->address().is_loopback();
            if (remote && (tls.certificate.empty() || tls.key.empty())) {
                std::cerr << "vornik-posd: " << text << " is beyond loopback: give --tls-cert and --tls-key "
                             "(plain HTTP is offered on loopback only)\n";
                return 2;
            }
            // Only a warning: the listener still starts, and the token check refuses its requests.
            if (remote && apiSettings.tokens.empty())
                std::cerr << "vornik-posd: no client tokens in " << clientsFile
                          << ": every request on " << text << " is refused (vornik-pos add-client NAME)\n";
            std::string error;
            // TLS files go only to listeners beyond loopback. Loopback listeners serve plain HTTP.
            if (!server.listen(*endpoint, &error, remote ? &tls : nullptr)) {
                // Only the default [::1]:7410 may fail without stopping the service. A failed
                // address given with --listen ends it with status 1.
                if (defaultListen && endpoint->address().is_v6()) {
                    // A machine without IPv6 still serves on 127.0.0.1.
                    std::cerr << "vornik-posd: not listening on " << text << ": " << error << "\n";
                    continue;
                }
                std::cerr << "vornik-posd: cannot listen on " << text << ": " << error << "\n";
                return 1;
            }
        }
        for (const auto& e : server.endpoints()) {
            const std::string address = e.address().is_v6() ? "[" + e.address().to_string() + "]" : e.address().to_string();
            bound += (bound.empty() ? "" : ", ") + address + ":" + std::to_string(e.port());
        }
        boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
        // SIGINT or SIGTERM stops the io_context. That returns run() on both threads and lets the
        // joins below finish.
        signals.async_wait([&](const boost::system::error_code&, int) { ioc.stop(); });
        // systemd sets NOTIFY_SOCKET for a Type=notify unit. Otherwise the ready line goes to
        // standard output, flushed by endl.
        if (std::getenv("NOTIFY_SOCKET")) {
            sd_notifyf(0, "READY=1\nSTATUS=listening on %s", bound.c_str());
        } else {
            std::cout << "listening on " << bound << std::endl;
        }
        std::cerr << "vornik-posd: listening on " << bound << "\n";

        std::vector<std::thread> threads;
        // Two threads run the I/O handlers. Request handling runs separately, on the server's
        // handler pool.
        for (int i = 0; i < 2; ++i) threads.emplace_back([&] { ioc.run(); });
        for (auto& t : threads) t.join();
        if (std::getenv("NOTIFY_SOCKET")) sd_notify(0, "STOPPING=1");
        // Closes the acceptors and waits for the handler pool once the I/O threads have returned.
        server.stop();
    }
    // Last of all, after Server and Api are gone. Event sessions still alive hold only a weak
    // pointer to the manager.
    devices.reset();  // workers release and close their devices
    return status;
}
