// What an application sees when the configuration store or the claim-lock
// folder cannot be used: through the control objects, with the service library
// loaded as an application loads it.
#include "ServiceLibrary.h"
#include "ScratchDir.h"
#include "VirtualPrinter.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <gtest/gtest.h>


#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

using namespace vornik;
using namespace vornik::platform;
using vornik::test::ScratchDir;

namespace {

using vornik::test::setValue;

// Each test gets its own scratch folder, and the configuration store, driver log and claim-lock
// folder all point into it, so the broken stores and lock folders made here reach nothing outside
// it.
class ConfigFaults : public testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp ends the test before any path below is built on a folder that
        // does not exist.
        ASSERT_TRUE(dir.ok());
        registry = dir / "registry.db";
        // The store path is set before the service library is registered, so the registration is
        // written to this test's store.
        setRegistryPath(registry);
        ::setenv("VORNIK_LOG_ROOT", (dir / "log").c_str(), 1);
        ::setenv("VORNIK_LOCK_DIR", (dir / "locks").c_str(), 1);
        vornik::test::registerServiceLibrary(u"1");
    }
    void TearDown() override {
        // An empty path clears the store setting; VORNIK_LOG_ROOT stays set and is overwritten by
        // the next SetUp.
        setRegistryPath("");
        ::unsetenv("VORNIK_LOCK_DIR");
    }

    // A network printer LDN "Net" for the virtual printer, and a drawer "Till" on it.
    void printerAndDrawer() {
        std::string error;
        // The virtual printer listens on a loopback address of its own at port 9100, and the LDN's
        // EthIPAddr names the same address.
        ASSERT_TRUE(vp.listenTcp("127.0.0.234", 9100, &error) && vp.start()) << error;
        const std::u16string p = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Net";
        setValue(p, u"", u"Vornik.Opos.Printer");
        setValue(p, u"Model", u"80");
        setValue(p, u"IOType", u"ENet");
        setValue(p, u"EthIPAddr", u"127.0.0.234");
        const std::u16string d = u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\CashDrawer\\Till";
        setValue(d, u"", u"Vornik.OPOS.CashDrawer");
        // "Uses" ties the drawer to the printer LDN "Net", so the drawer is driven through that
        // printer.
        for (auto [name, value] : {std::pair{u"Uses", u"Net"}, {u"ConnectPin", u"0"}, {u"PulseOffTime", u"100"},
                                   {u"PulseOnTime", u"100"}})
            setValue(d, name, value);
    }
    // Everything the driver log holds so far.
    std::string logText() {
        std::string all;
        std::error_code ec;
        // The error_code overload means a log folder that does not exist yet gives no entries
        // rather than an exception, and logText returns an empty string.
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir / "log", ec)) {
            if (!e.is_regular_file()) continue;
            std::ifstream in(e.path());
            all += std::string(std::istreambuf_iterator<char>(in), {});
        }
        return all;
    }

    ScratchDir dir{"vornik-cfgfaults"};
    std::string registry;
    vprinter::VirtualPrinter vp;
};

TEST_F(ConfigFaults, AnUnusableStoreIsNoServiceAndOnlyAMissingLdnIsNotThere) {
    opos::POSPrinter printer;
    // With a working store a missing LDN is 109; the cases below must give 104 for the same call,
    // so the two failures stay apart.
    EXPECT_EQ(printer.Open(u"NoSuchLdn"), 109) << "a store that works, without that LDN";

    struct Case {
        const char* what;
        void (*make)(const std::string& path);
    };
    const Case cases[] = {
        {"random bytes",
         [](const std::string& p) {
             std::ofstream out(p, std::ios::binary);
             // A fixed seed makes the random-bytes store the same on every run.
             std::mt19937 rng(3);
             for (int i = 0; i < 4096; ++i) out.put(static_cast<char>(rng()));
         }},
        {"an empty file", [](const std::string& p) { std::ofstream out(p); }},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }},
        {"a missing folder", [](const std::string&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh file named by its index (&c - cases, so "bad-0" to "bad-2"); the
        // missing-folder case points below "gone", which is never created, so its make does
        // nothing.
        const std::string path =
            std::string(c.what) == "a missing folder" ? dir / "gone/registry.db" : dir / ("bad-" + std::to_string(&c - cases));
        c.make(path);
        setRegistryPath(path);
        const auto start = std::chrono::steady_clock::now();
        // stderr is captured before the opens because the reason each control object gives is
        // checked in what it wrote there.
        testing::internal::CaptureStderr();
        EXPECT_EQ(printer.Open(u"NoSuchLdn"), 104);
        opos::CashDrawer drawer;
        EXPECT_EQ(drawer.Open(u"Till"), 104);
        // Both failures must come within 3 seconds, so a broken store may not be waited on or
        // retried.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
        // Each says why, naming the file.
        const std::string said = testing::internal::GetCapturedStderr();
        // The printer's message must carry the exact path of the broken store; the drawer's is
        // checked only for its result.
        EXPECT_NE(said.find("vornik: POSPrinter Open \"NoSuchLdn\": no service (104): the configuration store: " + path),
                  std::string::npos)
            << said;
        EXPECT_NE(said.find("vornik: CashDrawer Open \"Till\": no service (104)"), std::string::npos) << said;
    }
}

TEST_F(ConfigFaults, AClaimLockThatCannotBeMadeIsAFailureWithItsReasonNotAClaimByAnother) {
    printerAndDrawer();
    opos::POSPrinter printer;
    opos::CashDrawer drawer;
    // Both devices open while the lock folder still works, so only ClaimDevice meets the broken
    // folder.
    ASSERT_EQ(printer.Open(u"Net"), 0);
    ASSERT_EQ(drawer.Open(u"Till"), 0);
    // A regular file stands where the lock folder should be, so no lock can be made inside it.
    const std::string notAFolder = dir / "locks-file";
    std::ofstream(notAFolder) << "x";
    ::setenv("VORNIK_LOCK_DIR", notAFolder.c_str(), 1);
    const auto start = std::chrono::steady_clock::now();
    // A timeout of -1 waits for ever; the test expects 111 at once and not a wait for a claim that
    // never comes.
    EXPECT_EQ(printer.ClaimDevice(-1), 111) << "at once, although told to wait for ever";
    EXPECT_EQ(drawer.ClaimDevice(-1), 111);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // A claim that failed must not leave the device marked as claimed.
    EXPECT_FALSE(printer.Claimed());
    printer.Close();
    drawer.Close();
    // The log is read after both Close calls.
    const std::string log = logText();
    EXPECT_NE(log.find("Error: ClaimDevice: cannot make the claim lock: lock folder " + notAFolder), std::string::npos)
        << log;

    ::setenv("VORNIK_LOCK_DIR", (dir / "locks").c_str(), 1);
    ASSERT_EQ(printer.Open(u"Net"), 0);
    EXPECT_EQ(printer.ClaimDevice(1000), 0) << "a usable folder claims again";
    printer.Close();
}

}  // namespace
