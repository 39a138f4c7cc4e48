// The print-queue transport through a real print server: a private cupsd (its
// own configuration, spool and socket in a scratch folder, jobs run as user
// lp; the system's print server is not touched) with a raw queue whose device
// is the virtual printer's TCP socket.
#include "ScratchDir.h"
#include "VirtualPrinter.h"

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

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using vornik::test::ScratchDir;

const char kCupsd[] = "/usr/sbin/cupsd";
const char kLpadmin[] = "/usr/sbin/lpadmin";
const char kSocketBackend[] = "/usr/lib/cups/backend/socket";
const char kQueue[] = "VornikTestQueue";
const char kPrinterIp[] = "127.0.0.233";

// Waits at most timeoutMs for pid; kills it when it has not ended. Returns its
// exit status, -1 when it had to be killed.
int waitBounded(pid_t pid, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int status = 0;
    while (Clock::now() < end) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

pid_t spawn(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

bool acceptsConnections(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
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
        if (::access(kCupsd, X_OK) != 0 || ::access(kSocketBackend, X_OK) != 0 || ::access(kLpadmin, X_OK) != 0) {
            skipReason = "cupsd, lpadmin or the socket backend is not installed (packages cups-daemon, cups-client, cups)";
            return;
        }
        if (::geteuid() != 0) {
            skipReason = "a private cupsd that runs its jobs as lp needs root";
            return;
        }
        dir = new ScratchDir("vornik-cups");
        failure = startServer();
    }
    static void TearDownTestSuite() {
        if (savedServer.empty()) {
            ::unsetenv("CUPS_SERVER");
        } else {
            ::setenv("CUPS_SERVER", savedServer.c_str(), 1);
        }
        if (vp) vp->stop();
        delete vp;
        vp = nullptr;
        if (cupsd > 0) {
            ::kill(cupsd, SIGTERM);
            waitBounded(cupsd, 10000);
            cupsd = -1;
        }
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
        for (const char* sub : {"cache", "state", "spool", "spool/tmp", "log", "ppd"})
            if (::mkdir((d / sub).c_str(), 0755) != 0) return std::string("cannot make ") + sub;
        socketPath = d / "cups.sock";
        std::ofstream(d / "cupsd.conf") << "Listen " << socketPath << "\n"
                                        << "LogLevel warn\nBrowsing No\nWebInterface No\nDefaultAuthType None\n"
                                           "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                           "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                           "</Policy>\n";
        std::ofstream(d / "cups-files.conf")
            << "User lp\nGroup lp\nSystemGroup root\n"
            << "ServerRoot " << d.path() << "\nCacheDir " << d / "cache" << "\nStateDir " << d / "state"
            << "\nRequestRoot " << d / "spool" << "\nTempDir " << d / "spool/tmp"
            << "\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nDocumentRoot /usr/share/cups/doc-root\n"
            << "ErrorLog " << d / "log/error_log" << "\nAccessLog " << d / "log/access_log" << "\nPageLog "
            << d / "log/page_log" << "\n";
        cupsd = spawn({kCupsd, "-f", "-c", d / "cupsd.conf", "-s", d / "cups-files.conf"});
        if (cupsd <= 0) return "cannot start cupsd";
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!acceptsConnections(socketPath) && Clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!acceptsConnections(socketPath)) return "cupsd did not start:\n" + errorLog();

        std::string error;
        vp = new vornik::vprinter::VirtualPrinter;
        if (!vp->listenTcp(kPrinterIp, 9100, &error) || !vp->start()) return "virtual printer: " + error;
        const pid_t admin = spawn({kLpadmin, "-h", socketPath, "-p", kQueue, "-E", "-v",
                                   std::string("socket://") + kPrinterIp + ":9100"});
        if (admin <= 0 || waitBounded(admin, 20000) != 0) return "lpadmin failed:\n" + errorLog();

        if (const char* old = std::getenv("CUPS_SERVER")) savedServer = old;
        ::setenv("CUPS_SERVER", socketPath.c_str(), 1);
        return {};
    }
    static std::string errorLog() {
        std::ifstream in(*dir / "log/error_log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    static inline ScratchDir* dir = nullptr;
    static inline std::string socketPath, savedServer, skipReason, failure;
    static inline pid_t cupsd = -1;
    static inline vornik::vprinter::VirtualPrinter* vp = nullptr;
};

TEST_F(CupsQueue, BytesSentToTheQueueReachThePrinterUnchanged) {
    ASSERT_EQ(KV_DrvConnect(kQueue), 0) << KV_LastSystemReason();
    std::vector<unsigned char> job = {0x1B, 0x40};
    for (int i = 0; i < 300; ++i) job.push_back(static_cast<unsigned char>(i));  // every byte value, raw
    const std::string text = "Queue receipt\n";
    job.insert(job.end(), text.begin(), text.end());
    job.insert(job.end(), {0x1D, 0x56, 0x01});
    ASSERT_EQ(KV_SendCmd(job.data(), static_cast<int>(job.size())), 0) << KV_LastSystemReason();
    ASSERT_TRUE(vp->waitForReceived(job.size(), 20000)) << "the job did not arrive:\n" << errorLog();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vp->received(), job);
}

TEST_F(CupsQueue, TheQueueIsListedAndAnUnknownQueueIsRefused) {
    char names[4096] = {};
    int count = 0;
    getLocalPrintersSized(names, sizeof names, &count);
    std::vector<std::string> listed;
    for (const char* p = names; *p && p < names + sizeof names; p += std::string(p).size() + 1) listed.emplace_back(p);
    EXPECT_NE(std::find(listed.begin(), listed.end(), kQueue), listed.end()) << "listed: " << names;
    EXPECT_GE(count, 1);

    EXPECT_NE(KV_DrvConnect("NoSuchQueueHere"), 0);
}

}  // namespace
