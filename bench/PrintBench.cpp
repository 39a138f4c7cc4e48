// Time of one PrintNormal of a 42-character line, end to end through the
// POSPrinter control object, the service object and the connection layer to
// the virtual printer over loopback, against the floor of the work it cannot
// avoid, done with plain sockets: one status question (connect, DLE EOT 2,
// its four bytes back, close) and one connect-send-close of the same bytes.
// The two are timed in turn, pair by pair, 300 pairs; the ratio is the median
// of the pairs' ratios. The same work through the connection interface
// (KV_QueryCmd, KV_SendCmd) is given against the same floor.
#include "BenchRegistry.h"
#include "PlainPrinter.h"
#include "VirtualPrinter.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <conlink/Conlink.h>

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vornik;
using namespace vornik::platform;
using Stopwatch = std::chrono::steady_clock;

namespace {

// Voluntary context switches of the whole process so far: each thread that
// blocks to wait for another counts one. Unlike time, the count does not
// depend on how busy the machine is.
long switches() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

template <typename Fn>
double medianUs(int n, Fn fn) {
    std::vector<double> t;
    for (int i = 0; i < n + 5; ++i) {
        const auto t0 = Stopwatch::now();
        fn();
        const double us = std::chrono::duration<double, std::micro>(Stopwatch::now() - t0).count();
        if (i >= 5) t.push_back(us);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The floor: one status question and one connect-send-close of the bytes.
bool plainPrint(const char* ip, const std::vector<unsigned char>& bytes) {
    return bench::plainQuestion(ip) && bench::plainJob(ip, bytes);
}

using bench::setValue;

}  // namespace

int main() {
    const std::string work = "/tmp/vornik-bench-print-" + std::to_string(::getpid());
    // The registry, log and lock folder of the run go with it (declared first: removed last).
    struct RemovedAtExit {
        std::string path;
        ~RemovedAtExit() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{work};
    ::setenv("VORNIK_REGISTRY", (work + "/registry.db").c_str(), 1);
    ::setenv("VORNIK_LOG_ROOT", (work + "/log").c_str(), 1);
    ::setenv("VORNIK_LOCK_DIR", (work + "/locks").c_str(), 1);
    static vornik::platform::ScaledClock fastPauses(1000);  // the 4 s enable settle time is not what is measured
    vornik::platform::setProcessClock(&fastPauses);

    const char* ip = "127.0.0.91";
    vprinter::VirtualPrinter device;
    std::string error;
    if (!device.listenTcp(ip, 9100, &error) || !device.start()) {
        std::fprintf(stderr, "cannot start the virtual printer: %s\n", error.c_str());
        return 1;
    }
    bench::netPrinterLdn("Bench", ip);
    setValue("SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", "LogVerbosity", "0");
    setValue("SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", "LogLocation", "0");
    void* so = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    auto reg = so ? reinterpret_cast<DllRegisterServerFn>(::dlsym(so, "DllRegisterServer")) : nullptr;
    if (!reg || FAILED(reg())) return 1;

    opos::POSPrinter printer;
    if (printer.Open(u"Bench") != 0 || printer.ClaimDevice(1000) != 0) return 1;
    printer.SetDeviceEnabled(true);
    const std::u16string line = u"Coffee, large                         3.50\n";  // 42 characters and LF
    // The bytes and questions of one call, as the printer gets them.
    const std::size_t bytesBefore = device.receivedCount();
    const int questionsBefore = device.statusRequests();
    printer.PrintNormal(2, line);
    const int questions = device.statusRequests() - questionsBefore;
    const std::size_t perCall = device.receivedCount() - bytesBefore - 3u * static_cast<std::size_t>(questions);
    std::vector<unsigned char> bytes(perCall, 'x');
    bytes.back() = '\n';

    // Pair by pair: PrintNormal, then the plain floor.
    constexpr int kPairs = 300, kWarmup = 5;
    std::vector<double> printUs, floorUs, ratios;
    long printSwitches = 0, floorSwitches = 0;
    int floorFailures = 0;
    for (int i = 0; i < kPairs + kWarmup; ++i) {
        const long s0 = switches();
        const auto t0 = Stopwatch::now();
        printer.PrintNormal(2, line);
        const auto t1 = Stopwatch::now();
        const long s1 = switches();
        if (!plainPrint(ip, bytes)) ++floorFailures;
        const auto t2 = Stopwatch::now();
        const long s2 = switches();
        if (i < kWarmup) continue;
        printSwitches += s1 - s0;
        floorSwitches += s2 - s1;
        printUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        floorUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        ratios.push_back(printUs.back() / floorUs.back());
    }
    printer.Close();

    // The same work through the connection interface, against the floor, pair by pair.
    KV_NetConnect(ip, 9100);
    const unsigned char query[] = {0x10, 0x04, 0x02};
    std::vector<double> kvUs, kvRatios;
    for (int i = 0; i < kPairs + kWarmup; ++i) {
        const auto t0 = Stopwatch::now();
        unsigned char reply[64];
        int len = sizeof reply;
        KV_QueryCmd(query, 3, reply, &len);
        KV_SendCmd(bytes.data(), static_cast<int>(bytes.size()));
        const auto t1 = Stopwatch::now();
        if (!plainPrint(ip, bytes)) ++floorFailures;
        const auto t2 = Stopwatch::now();
        if (i < kWarmup) continue;
        kvUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
        kvRatios.push_back(kvUs.back() / std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
    device.stop();

    std::printf("PrintNormal of one 42-character line, end to end:        median %8.1f us (%d status question(s), %zu bytes)\n",
                median(printUs), questions, perCall);
    std::printf("floor, plain sockets: status question + connect-send-close: median %8.1f us\n", median(floorUs));
    std::printf("ratio PrintNormal / floor, median of %d pairs: %.2f (goal: at most 1.15)\n", kPairs, median(ratios));
    std::printf("threads that blocked, per call (voluntary context switches of the process, the virtual printer's"
                " included): PrintNormal %.1f, floor %.1f; ratio %.2f (no goal set)\n",
                static_cast<double>(printSwitches) / kPairs, static_cast<double>(floorSwitches) / kPairs,
                floorSwitches ? static_cast<double>(printSwitches) / floorSwitches : 0.0);
    std::printf("connection interface (KV_QueryCmd + KV_SendCmd):           median %8.1f us; ratio to the floor %.2f"
                " (no goal set)\n",
                median(kvUs), median(kvRatios));
    if (floorFailures) std::printf("plain-socket calls that failed: %d\n", floorFailures);
    return floorFailures == 0 ? 0 : 1;
}
