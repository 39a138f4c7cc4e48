// Four printers and a cash drawer in one process, as in a till with a
// kitchen printer: four application threads each print 1000 receipts on their
// own printer while the drawer, on the first printer, is kicked and its
// events waited for. Prints the receipts lost, duplicated or delivered to
// another printer and the drawer kicks that went astray (expect zeros), and
// the figures apart, each against plain sockets doing the same in this run:
//  - the printers' throughput, against four threads that, per receipt, ask
//    the same status question and send the same number of bytes with plain
//    sockets (connect, send, shutdown, read to the end, close: what the
//    driver does); in twenty rounds of 50 receipts a printer, each round the
//    driver and then the plain sockets, the ratio taken round by round (a
//    round is a few tens of milliseconds, so one slow round on the shared
//    machine moves a median of few rounds);
//  - the drawer's kicks (OpenDrawer), against a connect-send-close of the
//    kick command; the drawer thread's event waits are left out of both.
#include "BenchRegistry.h"
#include "PlainPrinter.h"
#include "VirtualPrinter.h"
#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

using namespace vornik;
using namespace vornik::platform;

namespace {

constexpr int kPrinters = 4;
constexpr int kReceipts = 1000;
constexpr int kKicks = 5;
constexpr int kRounds = 20;

using bench::setValue;

std::string ipOf(int i) { return "127.0.0." + std::to_string(121 + i); }
std::u16string ldnOf(int i) { return u"Till" + std::u16string(1, static_cast<char16_t>(u'0' + i)); }
std::string tag(int printer, int receipt) { return "<T" + std::to_string(printer) + "R" + std::to_string(receipt) + ">"; }

// How often each receipt's tag "<T{printer}R{receipt}>" occurs in what a printer received.
std::vector<std::vector<int>> tally(const std::string& got) {
    std::vector<std::vector<int>> seen(kPrinters, std::vector<int>(kReceipts, 0));
    for (std::size_t at = got.find("<T"); at != std::string::npos; at = got.find("<T", at + 1)) {
        int p = -1, r = -1;
        if (std::sscanf(got.c_str() + at, "<T%dR%d>", &p, &r) == 2 && p >= 0 && p < kPrinters && r >= 0 && r < kReceipts)
            ++seen[p][r];
    }
    return seen;
}

using Steady = std::chrono::steady_clock;

double secondsBetween(Steady::time_point a, Steady::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Voluntary context switches of the process so far (threads that blocked to
// wait); unlike time, the count does not depend on how busy the machine is.
long switches() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return u.ru_nvcsw;
}

double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using bench::plainClose;
using bench::plainConnect;
using bench::plainJob;
using bench::plainQuestion;
using bench::plainSend;

}  // namespace

int main() {
    const std::string work = "/tmp/vornik-bench-till-" + std::to_string(::getpid());
    ::setenv("VORNIK_LOG_ROOT", (work + "/log").c_str(), 1);
    ::setenv("VORNIK_LOCK_DIR", (work + "/locks").c_str(), 1);
    setRegistryPath(work + "/registry.db");
    static ScaledClock fastPauses(1000);  // the 4 s enable settle time is not what is measured
    setProcessClock(&fastPauses);

    vprinter::VirtualPrinter devices[kPrinters];
    for (int i = 0; i < kPrinters; ++i) {
        std::string error;
        if (!devices[i].listenTcp(ipOf(i), 9100, &error) || !devices[i].start()) {
            std::fprintf(stderr, "cannot start virtual printer %d: %s\n", i, error.c_str());
            return 1;
        }
        bench::netPrinterLdn("Till" + std::to_string(i), ipOf(i));
    }
    const std::string drawerKey = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\TillDrawer";
    setValue(drawerKey, "", "Vornik.OPOS.CashDrawer");
    setValue(drawerKey, "Uses", "Till0");
    setValue(drawerKey, "ConnectPin", "2");
    setValue(drawerKey, "PulseOffTime", "48");
    setValue(drawerKey, "PulseOnTime", "48");
    setValue("SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", "LogVerbosity", "0");
    setValue("SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", "LogLocation", "0");
    void* so = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    auto reg = so ? reinterpret_cast<DllRegisterServerFn>(::dlsym(so, "DllRegisterServer")) : nullptr;
    if (!reg || FAILED(reg())) return 1;

    std::atomic<int> failedCalls{0}, drawerEvents{0};
    // The bytes and status questions the last printer got for the receipts
    // of the first round alone (the drawer shares the first printer).
    std::size_t jobBytes = 0;
    int questions = 0;
    std::vector<double> kickSeconds;
    std::barrier<> round(kPrinters + 1);  // the printer threads and this one, at each round's start and end
    std::vector<std::thread> threads;
    for (int i = 0; i < kPrinters; ++i) {
        threads.emplace_back([&, i] {
            opos::POSPrinter printer;
            const bool ready = printer.Open(ldnOf(i)) == 0 && printer.ClaimDevice(5000) == 0;
            if (!ready) ++failedCalls;
            if (ready) printer.SetDeviceEnabled(true);
            for (int k = 0; k < kRounds; ++k) {
                round.arrive_and_wait();
                const std::size_t bytesBefore = devices[i].receivedCount();
                const int questionsBefore = devices[i].statusRequests();
                for (int r = k * kReceipts / kRounds; ready && r < (k + 1) * kReceipts / kRounds; ++r) {
                    const std::string receipt = tag(i, r) + "\nCoffee, large                         3.50\n";
                    std::u16string text(receipt.begin(), receipt.end());
                    if (printer.PrintNormal(2, text) != 0) ++failedCalls;
                }
                if (k == 0 && i == kPrinters - 1) {
                    jobBytes = devices[i].receivedCount() - bytesBefore;
                    questions = devices[i].statusRequests() - questionsBefore;
                }
                round.arrive_and_wait();
            }
            if (ready) printer.Close();
        });
    }
    threads.emplace_back([&] {
        opos::CashDrawer drawer;
        drawer.onStatusUpdate = [&](int) { ++drawerEvents; };
        if (drawer.Open(u"TillDrawer") != 0 || drawer.ClaimDevice(5000) != 0) {
            ++failedCalls;
            return;
        }
        drawer.SetDeviceEnabled(true);
        for (int k = 0; k < kKicks; ++k) {
            const auto t0 = Steady::now();
            if (drawer.OpenDrawer() != 0) ++failedCalls;
            kickSeconds.push_back(secondsBetween(t0, Steady::now()));
            for (int t = 0; t < 10; ++t)
                if (drawer.waitForEvent(50)) drawer.dispatchEvents();
        }
        drawer.Close();
    });
    // Round by round: the driver's receipts, then the plain sockets' (the
    // printer threads wait at the next round's start meanwhile).
    const int perRound = kReceipts / kRounds;
    std::atomic<int> plainFailures{0};
    std::vector<double> driverSeconds, plainSeconds, ratios;
    int questionsPerReceipt = 0;
    std::size_t perReceipt = 0;
    long driverSwitches = 0, plainSwitches = 0;
    for (int k = 0; k < kRounds; ++k) {
        round.arrive_and_wait();
        const long s0 = switches();
        const auto t0 = Steady::now();
        round.arrive_and_wait();
        driverSeconds.push_back(secondsBetween(t0, Steady::now()));
        driverSwitches += switches() - s0;
        if (k == 0) {
            // Per receipt, the questions the driver asked and the job bytes
            // it sent: the receipt's bytes less the three of each question.
            questionsPerReceipt = (questions + perRound / 2) / perRound;
            perReceipt = (jobBytes - 3u * static_cast<std::size_t>(questions)) / perRound;
        }
        const long s1 = switches();
        const auto p0 = Steady::now();
        std::vector<std::thread> plain;
        for (int i = 0; i < kPrinters; ++i) {
            plain.emplace_back([&, i] {
                std::vector<std::uint8_t> job(perReceipt, 'x');
                if (!job.empty()) job.back() = '\n';
                for (int r = 0; r < perRound; ++r) {
                    for (int q = 0; q < questionsPerReceipt; ++q)
                        if (!plainQuestion(ipOf(i))) ++plainFailures;
                    if (!plainJob(ipOf(i), job)) ++plainFailures;
                }
            });
        }
        for (auto& t : plain) t.join();
        plainSeconds.push_back(secondsBetween(p0, Steady::now()));
        plainSwitches += switches() - s1;
        ratios.push_back(driverSeconds.back() / plainSeconds.back());
    }
    for (auto& t : threads) t.join();

    long lost = 0, duplicated = 0, misdelivered = 0;
    for (int i = 0; i < kPrinters; ++i) {
        devices[i].waitForReceived(1, 1000);
        const std::vector<std::uint8_t> bytes = devices[i].received();
        const std::string got(bytes.begin(), bytes.end());
        const auto seen = tally(got);
        for (int p = 0; p < kPrinters; ++p) {
            for (int r = 0; r < kReceipts; ++r) {
                const std::size_t n = static_cast<std::size_t>(seen[p][r]);
                if (p == i) {
                    if (n == 0) ++lost;
                    if (n > 1) duplicated += static_cast<long>(n - 1);
                } else {
                    misdelivered += static_cast<long>(n);
                }
            }
        }
    }
    int kicksAstray = 0;
    for (int i = 1; i < kPrinters; ++i) kicksAstray += devices[i].drawerKicks();
    const int kicksRight = devices[0].drawerKicks();

    // The kick command alone, connect-send-close, as many times as the drawer was kicked.
    std::vector<double> plainKickSeconds;
    for (int k = 0; k < kKicks; ++k) {
        const auto t0 = Steady::now();
        if (!plainJob(ipOf(0), {0x1B, 0x70, 0x00, 0x18, 0x18})) ++plainFailures;
        plainKickSeconds.push_back(secondsBetween(t0, Steady::now()));
    }
    for (auto& d : devices) d.stop();
    std::system(("rm -rf '" + work + "'").c_str());

    const double driverRound = median(driverSeconds), plainRound = median(plainSeconds);
    std::printf("printers: %d x %d receipts a round, median %.4f s a round, %.0f receipts/s (%d status question(s) and %zu"
                " bytes a receipt)\n",
                kPrinters, perRound, driverRound, kPrinters * perRound / driverRound, questionsPerReceipt, perReceipt);
    std::printf("plain sockets, the same questions and bytes: median %.4f s a round, %.0f receipts/s\n", plainRound,
                kPrinters * perRound / plainRound);
    std::printf("ratio driver / plain sockets, median of %d rounds %.2f (min %.2f, max %.2f; goal: at most 1.15)\n",
                kRounds, median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
    const double receipts = static_cast<double>(kPrinters) * perRound * kRounds;
    std::printf("threads that blocked, per receipt (voluntary context switches of the process, the virtual printers'"
                " and the drawer's included): driver %.1f, plain sockets %.1f; ratio %.2f (no goal set)\n",
                driverSwitches / receipts, plainSwitches / receipts,
                plainSwitches ? static_cast<double>(driverSwitches) / plainSwitches : 0.0);
    const double kick = median(kickSeconds) * 1e3, plainKick = median(plainKickSeconds) * 1e3;
    std::printf("drawer: OpenDrawer median %.3f ms over %zu kicks; plain connect-send-close of ESC p %.3f ms;"
                " ratio %.2f (no goal set)\n",
                kick, kickSeconds.size(), plainKick, plainKick > 0 ? kick / plainKick : 0.0);
    std::printf("receipts lost %ld, duplicated %ld, on another printer %ld\n", lost, duplicated, misdelivered);
    std::printf("drawer kicks on the right printer %d of %d, on another %d; drawer events received %d\n", kicksRight,
                kKicks, kicksAstray, drawerEvents.load());
    std::printf("calls that failed %d; plain-socket calls that failed %d\n", failedCalls.load(), plainFailures.load());
    return lost + duplicated + misdelivered + kicksAstray + failedCalls.load() + plainFailures.load() == 0 ? 0 : 1;
}
