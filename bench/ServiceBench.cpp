// The print service under load and its cost, in one run:
//  - 16 clients x 25 jobs over 4 virtual printers through real sockets; every
//    job's line must arrive exactly once and on its own printer;
//  - the median time of a one-line job through the service (HTTP, keep-alive)
//    next to the same PrintNormal called directly, as a ratio;
//  - the median time from a cover change at the printer to its WebSocket message.
// Exits 1 when a job was lost, duplicated or printed on the wrong printer.
#include "BenchRegistry.h"
#include "Api.h"
#include "Server.h"
#include "VirtualPrinter.h"
#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace vornik;
using namespace vornik::platform;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Stopwatch = std::chrono::steady_clock;

namespace {

using bench::setValue;

// Sorts a copy and takes the element at size/2, so an even count gives the upper middle: 100
// samples return the 51st smallest. An empty vector gives 0.
double median(std::vector<double> t) {
    std::sort(t.begin(), t.end());
    return t.empty() ? 0 : t[t.size() / 2];
}

// A keep-alive HTTP client.
class Client {
public:
    // m_ioc is declared before m_stream, so it is built first and can back the stream. The socket
    // connects at construction, and failures throw.
    explicit Client(unsigned short port) : m_stream(m_ioc) {
        m_stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        m_host = "127.0.0.1:" + std::to_string(port);
    }
    // Sends one HTTP/1.1 request with keep-alive and blocks until the whole response is read,
    // returning only its status code. m_buffer persists between calls because a read may leave
    // surplus bytes for the next response on the same connection.
    int post(const std::string& target, const std::string& body, http::verb verb = http::verb::post) {
        http::request<http::string_body> req(verb, target, 11);
        req.set(http::field::host, m_host);
        req.set(http::field::content_type, "application/json");
        req.keep_alive(true);
        req.body() = body;
        req.prepare_payload();
        http::write(m_stream, req);
        http::response<http::string_body> res;
        http::read(m_stream, m_buffer, res);
        return res.result_int();
    }

private:
    asio::io_context m_ioc;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::string m_host;
};

// The text is spliced in without escaping, so it must hold no quote or backslash. The raw string's
// \n reaches the JSON as an escape. For example, "a" gives
// {"operations":[{"op":"printNormal","data":"a\n"}]}.
std::string lineJob(const std::string& text) {
    return R"({"operations":[{"op":"printNormal","data":")" + text + R"(\n"}]})";
}

// Each search restarts one past the last hit, so overlapping matches count too. The trailing dot
// in the tags keeps "client 1 job 2." from matching inside "client 1 job 24." or "client 1 job
// 12.".
std::size_t count(const std::string& all, const std::string& what) {
    std::size_t n = 0;
    for (auto at = all.find(what); at != std::string::npos; at = all.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

int main() {
    // The per-process directory keeps parallel runs apart. It holds the registry, logs and locks,
    // which are pointed to before the library is loaded and registered.
    const std::string work = "/tmp/vornik-bench-service-" + std::to_string(::getpid());
    ::setenv("VORNIK_REGISTRY", (work + "/registry.db").c_str(), 1);
    ::setenv("VORNIK_LOG_ROOT", (work + "/log").c_str(), 1);
    ::setenv("VORNIK_LOCK_DIR", (work + "/locks").c_str(), 1);
    static ScaledClock fastPauses(100);  // the enable settle time is not what is measured
    // setProcessClock keeps a pointer, so the clock is static and lives as long as the process.
    setProcessClock(&fastPauses);
    setValue("SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", "LogVerbosity", "0");
    setValue("SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", "LogLocation", "0");
    // Any failure to load the library or register it ends the run with 1 before any printer is
    // started.
    void* so = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    auto reg = so ? reinterpret_cast<DllRegisterServerFn>(::dlsym(so, "DllRegisterServer")) : nullptr;
    if (!reg || FAILED(reg())) return 1;

    constexpr int kPrinters = 4, kClients = 16, kJobs = 25;
    std::vector<std::unique_ptr<vprinter::VirtualPrinter>> printers;
    for (int p = 0; p < kPrinters + 1; ++p) {  // the last one for the direct calls
        printers.push_back(std::make_unique<vprinter::VirtualPrinter>());
        const std::string ip = "127.0.0." + std::to_string(215 + p);
        std::string error;
        if (!printers.back()->listenTcp(ip, 9100, &error) || !printers.back()->start()) {
            std::fprintf(stderr, "cannot start a virtual printer on %s: %s\n", ip.c_str(), error.c_str());
            return 1;
        }
        bench::netPrinterLdn("Bench" + std::to_string(p), ip);
    }

    asio::io_context ioc;
    // The device manager is shared with the Server. It is released only after the scope below has
    // destroyed the server and the api.
    auto devices = std::make_shared<posd::DeviceManager>();
    int failures = 0;
    {
        posd::Api api(*devices, {});
        posd::Server server(ioc, api, devices, {});
        std::string error;
        // Port 0 lets the system choose, so the real port is read back from the listening
        // endpoint.
        if (!server.listen(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), &error)) return 1;
        const unsigned short port = server.endpoints().at(0).port();
        // The work guard keeps the two run() threads from returning while the service is idle
        // between connections.
        auto guard = asio::make_work_guard(ioc);
        std::vector<std::thread> io;
        for (int i = 0; i < 2; ++i) io.emplace_back([&] { ioc.run(); });

        // Load: every client sends its jobs to one printer, in order, and checks each answer.
        std::atomic<int> refused{0};
        const auto t0 = Stopwatch::now();
        std::vector<std::thread> clients;
        // Client c posts to Bench(c % 4), so clients 0, 4, 8 and 12 share Bench0. Each client
        // keeps one connection and sends its jobs one after another.
        for (int c = 0; c < kClients; ++c)
            clients.emplace_back([&, c] {
                Client client(port);
                for (int j = 0; j < kJobs; ++j)
                    if (client.post("/api/v1/printers/Bench" + std::to_string(c % kPrinters) + "/jobs",
                                    lineJob("client " + std::to_string(c) + " job " + std::to_string(j) + ".")) != 200)
                        ++refused;
            });
        for (auto& t : clients) t.join();
        const double loadSeconds = std::chrono::duration<double>(Stopwatch::now() - t0).count();
        // The pause gives bytes still in flight after the last answer time to reach the virtual
        // printers before their buffers are read.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int lost = 0, duplicated = 0, misplaced = 0;
        // Each tag is checked on every service printer. For example, client 5's tags must appear
        // exactly once on printer 1 and nowhere on printers 0, 2 or 3.
        for (int p = 0; p < kPrinters; ++p) {
            const auto bytes = printers[p]->received();
            const std::string all(bytes.begin(), bytes.end());
            for (int c = 0; c < kClients; ++c)
                for (int j = 0; j < kJobs; ++j) {
                    const std::size_t n = count(all, "client " + std::to_string(c) + " job " + std::to_string(j) + ".");
                    if (c % kPrinters == p) {
                        if (n == 0) ++lost;
                        if (n > 1) ++duplicated;
                    } else if (n > 0) {
                        ++misplaced;
                    }
                }
        }
        std::printf("%d clients x %d jobs over %d printers: %.2f s, %d refused, %d lost, %d duplicated, %d on the wrong printer\n",
                    kClients, kJobs, kPrinters, loadSeconds, refused.load(), lost, duplicated, misplaced);
        failures += refused + lost + duplicated + misplaced;

        // Latency of one line: through the service, and the same PrintNormal directly.
        std::vector<double> viaService, direct;
        {
            Client client(port);
            // 105 runs, of which the first 5 are warm-up, leave 100 samples. The status code is
            // not checked here.
            for (int i = 0; i < 105; ++i) {
                const auto s = Stopwatch::now();
                client.post("/api/v1/printers/Bench0/jobs", lineJob("Coffee, large                         3.50"));
                if (i >= 5) viaService.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - s).count());
            }
        }
        {
            opos::POSPrinter printer;
            // Bench4 is opened in this process, bypassing the service entirely. Failing to open or
            // claim it ends the run with 1.
            if (printer.Open(u"Bench4") != 0 || printer.ClaimDevice(1000) != 0) return 1;
            printer.SetDeviceEnabled(true);
            int failed = 0;
            for (int i = 0; i < 105; ++i) {
                const auto s = Stopwatch::now();
                failed += printer.PrintNormal(2, u"Coffee, large                         3.50\n") != 0;
                if (i >= 5) direct.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - s).count());
            }
            std::vector<double> transaction;
            for (int i = 0; i < 105; ++i) {
                const auto s = Stopwatch::now();
                // The line is bracketed by two TransactionPrint calls, and only the closing call's
                // result counts toward failed.
                printer.TransactionPrint(2, 11);
                printer.PrintNormal(2, u"Coffee, large                         3.50\n");
                failed += printer.TransactionPrint(2, 12) != 0;
                if (i >= 5) transaction.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - s).count());
            }
            printer.Close();
            std::printf("direct calls failed: %d; the same line inside TransactionPrint: %.1f us\n", failed, median(transaction));
        }
        // Where the time goes: the same job through Api::handle without HTTP,
        // and as a task on the device's worker without the API.
        std::vector<double> viaApi, viaWorker;
        {
            // One request is built and reused, so the loop times Api::handle alone, without socket
            // or HTTP parsing.
            posd::Request r;
            r.method = "POST";
            r.target = "/api/v1/printers/Bench0/jobs";
            r.headers = {{"host", "127.0.0.1:7410"}, {"content-type", "application/json"}};
            r.body = lineJob("Coffee, large                         3.50");
            for (int i = 0; i < 105; ++i) {
                const auto s = Stopwatch::now();
                api.handle(r);
                if (i >= 5) viaApi.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - s).count());
            }
            // The body is parsed once outside the loop. std::get throws if parseJob returned
            // anything but a Job.
            const auto job = std::get<posd::Job>(posd::parseJob(r.body));
            posd::Device* d = devices->find(posd::DeviceKind::Printer, "Bench0");
            for (int i = 0; i < 105; ++i) {
                const auto s = Stopwatch::now();
                // get() blocks until the worker has run the task, so each sample spans queueing
                // plus printing.
                d->submit([&](opos::OposControl& c) { return posd::runPrintJob(static_cast<opos::POSPrinter&>(c), job); })->get();
                if (i >= 5) viaWorker.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - s).count());
            }
        }
        std::printf("the job through Api::handle (no HTTP):    %8.1f us\n", median(viaApi));
        std::printf("the job as a task on the device's worker: %8.1f us\n", median(viaWorker));
        std::vector<double> roundTrip;
        {
            Client client(port);
            for (int i = 0; i < 105; ++i) {
                const auto s = Stopwatch::now();
                // An empty GET measures the HTTP and loopback cost with no printer work, for
                // comparison with the job timings above.
                client.post("/api/v1", "", http::verb::get);
                if (i >= 5) roundTrip.push_back(std::chrono::duration<double, std::micro>(Stopwatch::now() - s).count());
            }
        }
        std::printf("an HTTP round trip alone (GET /api/v1):   %8.1f us\n", median(roundTrip));
        const double service = median(viaService), plain = median(direct);
        std::printf("one-line job through the service: %8.1f us (median of 100)\n", service);
        std::printf("the same PrintNormal directly:     %8.1f us\n", plain);
        std::printf("ratio service / direct: %.2f (goal <= 1.2)\n", service / plain);

        // Status to WebSocket: cover changes at printer 1 until 10 messages arrived.
        {
            // A separate io_context serves the synchronous WebSocket client, independent of the
            // service's threads.
            asio::io_context client;
            beast::websocket::stream<beast::tcp_stream> ws(client);
            beast::get_lowest_layer(ws).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
            // The query limits the event stream to Bench1, so messages from the other printers do
            // not arrive.
            ws.handshake("127.0.0.1:" + std::to_string(port), "/api/v1/events?devices=Bench1");
            beast::flat_buffer buffer;
            // The first message after the handshake is the snapshot; it is read and dropped so it
            // is not counted as a cover event.
            ws.read(buffer);  // the snapshot
            buffer.consume(buffer.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            std::vector<double> latency;
            for (int i = 0; i < 10; ++i) {
                const auto s = Stopwatch::now();
                // Even i opens the cover and odd i closes it, so every step is a change from the
                // state before.
                printers[1]->setCoverOpen(i % 2 == 0);
                for (;;) {
                    // Each read has a 5 s deadline and throws when it passes. Messages without the
                    // cover status text are skipped.
                    beast::get_lowest_layer(ws).expires_after(std::chrono::seconds(5));
                    ws.read(buffer);
                    const std::string text = beast::buffers_to_string(buffer.data());
                    buffer.consume(buffer.size());
                    if (text.find("PTR_SUE_COVER_") != std::string::npos) break;
                }
                // The time includes the setCoverOpen call and any skipped messages, in
                // milliseconds.
                latency.push_back(std::chrono::duration<double, std::milli>(Stopwatch::now() - s).count());
            }
            ws.close(beast::websocket::close_code::normal);
            // latency always holds 10 entries here, so max_element has an element to dereference.
            std::printf("cover change to WebSocket message: %.0f ms median, %.0f ms at most (the driver asks every %s)\n",
                        median(latency), *std::max_element(latency.begin(), latency.end()), "1.5 s on the network");
        }
        // Release the guard, stop the loop, then join the io threads before server.stop. Server
        // and api are then destroyed as the scope closes.
        guard.reset();
        ioc.stop();
        for (auto& t : io) t.join();
        server.stop();
    }
    devices.reset();
    // The virtual printers stop only after the device manager is released.
    for (auto& p : printers) p->stop();
    std::string rm = "rm -rf " + work;
    // The result of the directory removal is ignored, so it does not affect the exit status.
    [[maybe_unused]] const int ignored = std::system(rm.c_str());
    // Exit 1 when any job was refused, lost, duplicated or misplaced, regardless of the timing
    // figures.
    return failures == 0 ? 0 : 1;
}
