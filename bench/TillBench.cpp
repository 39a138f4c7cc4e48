// Four printers and a cash drawer in one process, as in a till with a
// kitchen printer: four application threads each print 250 receipts on their
// own printer while the drawer, on the first printer, is kicked and polled.
// Prints the receipts lost, duplicated or delivered to another printer, the
// drawer kicks that went astray, and the time. Expect zeros.
#include "VirtualPrinter.h"
#include "platform/Clock.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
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
constexpr int kReceipts = 250;
constexpr int kKicks = 5;

void setValue(const std::string& key, const std::string& name, const std::string& value) {
    HKEY k = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, &k);
    RegSetValueExA(k, name, REG_SZ, value.data(), static_cast<DWORD>(value.size()));
    RegCloseKey(k);
}

std::string ipOf(int i) { return "127.0.0." + std::to_string(121 + i); }
std::u16string ldnOf(int i) { return u"Till" + std::u16string(1, static_cast<char16_t>(u'0' + i)); }
std::string tag(int printer, int receipt) { return "<T" + std::to_string(printer) + "R" + std::to_string(receipt) + ">"; }

std::size_t count(const std::string& haystack, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t at = haystack.find(needle); at != std::string::npos; at = haystack.find(needle, at + 1)) ++n;
    return n;
}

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
        const std::string key = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Till" + std::to_string(i);
        setValue(key, "", "Vornik.Opos.Printer");
        setValue(key, "IOType", "ENet");
        setValue(key, "EthIPAddr", ipOf(i));
        setValue(key, "Model", "80");
        setValue(key, "CodePage", "0");
        setValue(key, "PaperType", "0");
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
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int i = 0; i < kPrinters; ++i) {
        threads.emplace_back([&, i] {
            opos::POSPrinter printer;
            if (printer.Open(ldnOf(i)) != 0 || printer.ClaimDevice(5000) != 0) {
                ++failedCalls;
                return;
            }
            printer.SetDeviceEnabled(true);
            for (int r = 0; r < kReceipts; ++r) {
                const std::string receipt = tag(i, r) + "\nCoffee, large                         3.50\n";
                std::u16string text(receipt.begin(), receipt.end());
                if (printer.PrintNormal(2, text) != 0) ++failedCalls;
            }
            printer.Close();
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
            if (drawer.OpenDrawer() != 0) ++failedCalls;
            for (int t = 0; t < 10; ++t)
                if (drawer.waitForEvent(50)) drawer.dispatchEvents();
        }
        drawer.Close();
    });
    for (auto& t : threads) t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    long lost = 0, duplicated = 0, misdelivered = 0;
    for (int i = 0; i < kPrinters; ++i) {
        devices[i].waitForReceived(1, 1000);
        const std::vector<std::uint8_t> bytes = devices[i].received();
        const std::string got(bytes.begin(), bytes.end());
        for (int p = 0; p < kPrinters; ++p) {
            for (int r = 0; r < kReceipts; ++r) {
                const std::size_t n = count(got, tag(p, r));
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
    for (auto& d : devices) d.stop();
    std::system(("rm -rf '" + work + "'").c_str());

    std::printf("%d printers x %d receipts and %d drawer kicks in %.2f s (%.0f receipts/s)\n", kPrinters, kReceipts,
                kKicks, seconds, kPrinters * kReceipts / seconds);
    std::printf("receipts lost %ld, duplicated %ld, on another printer %ld\n", lost, duplicated, misdelivered);
    std::printf("drawer kicks on the right printer %d of %d, on another %d; drawer events received %d\n",
                devices[0].drawerKicks(), kKicks, kicksAstray, drawerEvents.load());
    std::printf("calls that failed %d\n", failedCalls.load());
    return lost + duplicated + misdelivered + kicksAstray + failedCalls.load() == 0 ? 0 : 1;
}
