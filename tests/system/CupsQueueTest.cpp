// The print-queue transport through a real print server: a private cupsd (its
// own configuration, spool and socket in a scratch folder, jobs run as user
// lp; the system's print server is not touched) with a raw queue whose device
// is the virtual printer's TCP socket.
#include "ServiceLibrary.h"
#include "ScratchDir.h"
#include "VirtualPrinter.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <conlink/Conlink.h>
#include <conlink/ConlinkDiscovery.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

// posix_spawn is given the test process's own environment, so each spawned program inherits it.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vornik::test::ScratchDir;

const char kCupsd[] = "/usr/sbin/cupsd";
const char kLpadmin[] = "/usr/sbin/lpadmin";
const char kSocketBackend[] = "/usr/lib/cups/backend/socket";
const char kQueue[] = "VornikTestQueue";
// A loopback address of its own for this file's virtual printer; the queue's device URI names it
// with port 9100.
const char kPrinterIp[] = "127.0.0.233";

// Waits at most timeoutMs for pid; kills it when it has not ended. Returns its
// exit status, -1 when it had to be killed.
int waitBounded(pid_t pid, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (Clock::now() < end) {
        // Waiting is polled every 20 ms with WNOHANG; a process ended by a signal also gives -1,
        // the same as one that had to be killed.
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

// args is taken by value because argv points into these strings' buffers, which must live until
// posix_spawn returns; argv[0] must be a full path, since posix_spawn does not search PATH.
pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool acceptsConnections(const std::string& socketPath) {
    // If socket fails, fd is -1, connect fails too, and the probe simply reports false.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // At most sizeof sun_path - 1 bytes are copied, and the value-initialised addr keeps the
    // terminating zero.
    socketPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// One print server for the suite: the print-server client library keeps the
// server it first talked to for the rest of the thread.
class CupsQueue : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // Missing programs or a non-root user only set skipReason; SetUp then skips each test, and
        // no server is started.
        if (::access(kCupsd, X_OK) != 0 || ::access(kSocketBackend, X_OK) != 0 || ::access(kLpadmin, X_OK) != 0) {
            skipReason = "cupsd, lpadmin or the socket backend is not installed (packages cups-daemon, cups-client, cups)";
            return;
        }
        if (::geteuid() != 0) {
            skipReason = "a private cupsd that runs its jobs as lp needs root";
            return;
        }
        dir = new ScratchDir("vornik-cups");
        // startServer returns an empty string on success; otherwise each test fails in SetUp with
        // this reason.
        failure = startServer();
    }
    static void TearDownTestSuite() {
        // CUPS_SERVER is restored to what it was before the suite, or unset if it was empty or
        // absent.
        if (savedServer.empty()) {
            ::unsetenv("CUPS_SERVER");
        } else {
            ::setenv("CUPS_SERVER", savedServer.c_str(), 1);
        }
        if (vp) vp->stop();
        delete vp;
        vp = nullptr;
        // cupsd is given 10 seconds to end on SIGTERM before waitBounded kills it.
        if (cupsd > 0) {
            ::kill(cupsd, SIGTERM);
            waitBounded(cupsd, 10000);
            cupsd = -1;
        }
        // The scratch folder goes last, after the server that used it has ended.
        delete dir;
        dir = nullptr;
    }
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        ASSERT_TRUE(failure.empty()) << failure;
    }

    // Starts cupsd in the scratch folder, the virtual printer and the queue;
    // what went wrong, or empty.
    static std::string startServer() {
        if (!dir->ok()) return "no scratch folder";
        const ScratchDir& d = *dir;
        ::chmod(d.path().c_str(), 0755);  // the jobs, run as lp, reach the spool below
        // mkdir also fails on a folder that already exists, so the scratch folder must be fresh.
        for (const char* sub : {"cache", "state", "spool", "spool/tmp", "log", "ppd"})
            if (::mkdir((d / sub).c_str(), 0755) != 0) return std::string("cannot make ") + sub;
        socketPath = d / "cups.sock";
        // The server listens only on the Unix socket in the scratch folder, with browsing, the web
        // interface and authentication off, so the system's print server is not touched.
        std::ofstream(d / "cupsd.conf") << "Listen " << socketPath << "\n"
                                        << "LogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                           "</Policy>\n";
        // All state, spool and logs go into the scratch folder, while ServerBin stays the
        // system's, where the socket backend is found.
        std::ofstream(d / "cups-files.conf")
            << "User lp\nGroup lp\nSystemGroup root\n"
            << "ServerRoot " << d.path() << "\nCacheDir " << d / "cache" << "\nStateDir " << d / "state"
            << "\nRequestRoot " << d / "spool" << "\nTempDir " << d / "spool/tmp"
            << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nDocumentRoot /usr/share/cups/doc-root\n"
            << "ErrorLog " << d / "log/error_log" << "\nAccessLog " << d / "log/access_log" << "\nPageLog "
            << d / "log/page_log" << "\n";
        // With -f cupsd stays in the foreground, so this pid is the server that TearDownTestSuite
        // signals and waits for.
        cupsd = spawn({kCupsd, "-f", "-c", d / "cupsd.conf", "-s", d / "cups-files.conf"});
        if (cupsd <= 0) return "cannot start cupsd";
        const auto end = Clock::now() + std::chrono::seconds(10);
        // The socket is polled for up to 10 seconds; the check after the loop decides, so a server
        // that comes up on the last try still counts.
        while (!acceptsConnections(socketPath) && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!acceptsConnections(socketPath)) return "cupsd did not start:\n" + errorLog();

        std::string error;
        vp = new vornik::vprinter::VirtualPrinter;
        // The virtual printer is listening before lpadmin runs, so the queue's device points at a
        // live socket.
        if (!vp->listenTcp(kPrinterIp, 9100, &error) || !vp->start()) return "virtual printer: " + error;
        // -E enables the queue and lets it accept jobs; -v sets its device to the virtual
        // printer's TCP socket.
        const pid_t admin = spawn({kLpadmin, "-h", socketPath, "-p", kQueue, "-E", "-v",
                                   std::string("socket://") + kPrinterIp + ":9100"});
        if (admin <= 0 || waitBounded(admin, 20000) != 0) return "lpadmin failed:\n" + errorLog();

        // CUPS_SERVER is saved, then pointed at the private socket, only once the start has
        // worked; a failed start leaves it as it was.
        if (const char* old = std::getenv("CUPS_SERVER")) savedServer = old;
        ::setenv("CUPS_SERVER", socketPath.c_str(), 1);
        return {};
    }
    static std::string errorLog() {
        std::ifstream in(*dir / "log/error_log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // These static members live for the whole suite, so every test uses the one server, queue and
    // virtual printer.
    static inline ScratchDir* dir = nullptr;
    static inline std::string socketPath, savedServer, skipReason, failure;
    static inline pid_t cupsd = -1;
    static inline vornik::vprinter::VirtualPrinter* vp = nullptr;
};

TEST_F(CupsQueue, BytesSentToTheQueueReachThePrinterUnchanged) {
    ASSERT_EQ(KV_DrvConnect(kQueue), 0) << KV_LastSystemReason();
    // The job is 319 bytes: 2, then 300 (i cast to unsigned char runs 0 to 255, then 0 to 43),
    // then 14 of text and 3 more.
    std::vector<unsigned char> job = {0x1B, 0x40};
    for (int i = 0; i < 300; ++i) job.push_back(static_cast<unsigned char>(i));  // every byte value, raw
    const std::string text = "Queue receipt\n";
    job.insert(job.end(), text.begin(), text.end());
    job.insert(job.end(), {0x1D, 0x56, 0x01});
    ASSERT_EQ(KV_SendCmd(job.data(), static_cast<int>(job.size())), 0) << KV_LastSystemReason();
    ASSERT_TRUE(vp->waitForReceived(job.size(), 20000)) << "the job did not arrive:\n" << errorLog();
    // The pause after the count is reached lets any extra bytes arrive, so the exact comparison
    // also catches added bytes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vp->received(), job);
}

TEST_F(CupsQueue, TheQueueIsListedAndAnUnknownQueueIsRefused) {
    // A zeroed buffer ensures the list of NUL-separated names ends, and the loop stops at the
    // first empty name or at the end of the buffer.
    char names[4096] = {};
    int count = 0;
    getLocalPrintersSized(names, sizeof names, &count);
    std::vector<std::string> listed;
    for (const char* p = names; *p && p < names + sizeof names; p += std::string(p).size() + 1) listed.emplace_back(p);
    EXPECT_NE(std::find(listed.begin(), listed.end(), kQueue), listed.end()) << "listed: " << names;
    EXPECT_GE(count, 1);

    EXPECT_NE(KV_DrvConnect("NoSuchQueueHere"), 0);
}

using namespace vornik::platform;

using vornik::test::setValue;

// A printer LDN whose interface is a print queue, opened through the control
// objects with the service library loaded as an application loads it.
class CupsQueueLdn : public CupsQueue {
protected:
    void SetUp() override {
        CupsQueue::SetUp();
        // If the base SetUp skipped or failed, the store and environment are not set up.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(dir->ok());
        // The store file is in the suite-wide scratch folder, so values written by one test stay
        // in it for the next.
        setRegistryPath(*dir / "registry.db");
        ::setenv("VORNIK_LOG_ROOT", (*dir / "log").c_str(), 1);
        ::setenv("VORNIK_LOCK_DIR", (*dir / "locks").c_str(), 1);
        vornik::test::registerServiceLibrary(u"1");
    }
    void TearDown() override {
        setRegistryPath("");
        ::unsetenv("VORNIK_LOCK_DIR");
        ::unsetenv("VORNIK_LOG_ROOT");
    }
    void queuePrinter(const std::u16string& ldn, const std::string& queue) {
        const std::u16string key = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + ldn;
        setValue(key, u"", u"Vornik.Opos.Printer");
        setValue(key, u"Model", u"80");
        setValue(key, u"PaperType", u"0");
        setValue(key, u"CodePage", u"0");
        // IOType "Printer" with PrinterName makes the LDN send its output to the named print
        // queue.
        setValue(key, u"IOType", u"Printer");
        setValue(key, u"PrinterName", utf8ToUtf16(queue));
    }
    // Every byte the virtual printer received, once it has at least n and
    // nothing more came for a moment.
    std::vector<unsigned char> receivedAtLeast(std::size_t n) {
        // The result of the wait is ignored; if too little arrived, the caller's contains check
        // fails instead.
        vp->waitForReceived(n, 20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return vp->received();
    }
    static bool contains(const std::vector<unsigned char>& all, const std::string& part) {
        return std::search(all.begin(), all.end(), part.begin(), part.end()) != all.end();
    }
};

TEST_F(CupsQueueLdn, APrinterLdnOnAQueuePrintsAndKicksItsDrawer) {
    queuePrinter(u"QueueReceipt", kQueue);
    const std::u16string drawerKey = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\QueueTill";
    setValue(drawerKey, u"", u"Vornik.OPOS.CashDrawer");
    setValue(drawerKey, u"Uses", u"QueueReceipt");
    setValue(drawerKey, u"ConnectPin", u"2");
    setValue(drawerKey, u"PulseOffTime", u"48");
    setValue(drawerKey, u"PulseOnTime", u"48");

    vornik::opos::POSPrinter printer;
    ASSERT_EQ(printer.Open(u"QueueReceipt"), 0);
    // No presence check and no wait for a queue: the claim and enable are quick.
    const auto start = Clock::now();
    ASSERT_EQ(printer.ClaimDevice(1000), 0);
    printer.SetDeviceEnabled(true);
    ASSERT_EQ(printer.ResultCode(), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(3000));

    const std::size_t before = vp->received().size();
    EXPECT_EQ(printer.PrintNormal(2, u"Queue LDN receipt\n"), 0) << printer.ResultCodeExtended();
    // 18 is the length of "Queue LDN receipt\n".
    auto got = receivedAtLeast(before + 18);
    EXPECT_TRUE(contains(got, "Queue LDN receipt\n"));
    // The character set prefix that every PrintNormal sends first.
    EXPECT_TRUE(contains(got, std::string("\x1B\x61\x00\x1D\x4C\x00\x00", 7)));

    vornik::opos::CashDrawer drawer;
    ASSERT_EQ(drawer.Open(u"QueueTill"), 0);
    ASSERT_EQ(drawer.ClaimDevice(1000), 0);
    drawer.SetDeviceEnabled(true);
    ASSERT_EQ(drawer.ResultCode(), 0);
    // The mark keeps the search below to bytes sent after it, so the printer's earlier output
    // cannot match the drawer's pulse.
    const std::size_t mark = vp->received().size();
    EXPECT_EQ(drawer.OpenDrawer(), 0);
    got = receivedAtLeast(mark + 5);
    EXPECT_TRUE(contains(std::vector<unsigned char>(got.begin() + static_cast<long>(mark), got.end()),
                         "\x1B\x70\x30\x30\x30"));
    drawer.Close();
    printer.Close();
}

TEST_F(CupsQueueLdn, AQueueThatDoesNotExistFailsTheJobNotTheClaim) {
    queuePrinter(u"QueueMissing", "NoSuchQueueHere");
    vornik::opos::POSPrinter printer;
    // Open and the claim succeed even though the queue does not exist.
    ASSERT_EQ(printer.Open(u"QueueMissing"), 0);
    // The queue may be added later, as a printer may be switched on later.
    ASSERT_EQ(printer.ClaimDevice(1000), 0);
    printer.SetDeviceEnabled(true);
    ASSERT_EQ(printer.ResultCode(), 0);
    // The failure appears when the job is sent: PrintNormal returns 111.
    EXPECT_EQ(printer.PrintNormal(2, u"lost\n"), 111);
    EXPECT_EQ(printer.ResultCodeExtended(), 0x501);
    // A print queue tells nothing about the printer's state.
    EXPECT_EQ(printer.CheckHealth(2), 106);
    EXPECT_EQ(printer.CheckHealthText(), u"External HCheck: A print queue reports no printer status");
    printer.Close();
}

}  // namespace
