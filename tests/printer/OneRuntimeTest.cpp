// One platform runtime per process: the registry path and the process clock
// set through the API by the application are the ones the dlopened service
// library uses. Nothing here goes through the environment.
#include "VirtualPrinter.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

using namespace vornik;
using namespace vornik::platform;

namespace {

// Records every pause instead of sleeping.
class RecordingClock final : public Clock {
public:
    std::int64_t nowMs() override { return 0; }
    void sleepFor(std::chrono::milliseconds ms) override {
        std::lock_guard<std::mutex> g(m_lock);
        m_sleeps.push_back(static_cast<int>(ms.count()));
    }
    std::vector<int> sleeps() {
        std::lock_guard<std::mutex> g(m_lock);
        return m_sleeps;
    }

private:
    std::mutex m_lock;
    std::vector<int> m_sleeps;
};

void setText(const std::string& key, const std::string& name, const std::string& value) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, key, &k), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, name, REG_SZ, value.data(), static_cast<DWORD>(value.size())), ERROR_SUCCESS);
    RegCloseKey(k);
}

TEST(OneRuntime, TheServiceLibraryReadsTheApplicationsRegistryAndSleepsOnItsClock) {
    ::unsetenv("VORNIK_REGISTRY");
    const std::string dir = testing::TempDir() + "vornik-one-runtime-" + std::to_string(::getpid());
    ASSERT_EQ(std::system(("mkdir -p '" + dir + "'").c_str()), 0);
    const std::string registry = dir + "/registry.db";
    setRegistryPath(registry);

    vprinter::VirtualPrinter vp;
    std::string error;
    ASSERT_TRUE(vp.listenTcp("127.0.0.90", 9100, &error)) << error;
    ASSERT_TRUE(vp.start());

    void* lib = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto registerServer = reinterpret_cast<DllRegisterServerFn>(::dlsym(lib, "DllRegisterServer"));
    ASSERT_EQ(registerServer(), S_OK);
    const std::string key = "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\OneRuntime";
    setText(key, "", "Vornik.Opos.Printer");
    setText(key, "IOType", "ENet");
    setText(key, "EthIPAddr", "127.0.0.90");
    setText(key, "Model", "80");
    setText(key, "PaperType", "0");
    setText("SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", "LogVerbosity", "0");
    setText("SOFTWARE\\OLEforRetail\\ServiceInfo\\Vornik", "LogLocation", "0");

    RecordingClock clock;
    Clock* previous = setProcessClock(&clock);
    {
        opos::POSPrinter printer;
        // The LDN exists only in the file set above: the service object found it there.
        ASSERT_EQ(printer.Open(u"OneRuntime"), opos::OPOS_SUCCESS);
        EXPECT_EQ(printer.DeviceName(), u"Rivedu 80 Printer");
        ASSERT_EQ(printer.ClaimDevice(1000), opos::OPOS_SUCCESS);
        printer.SetDeviceEnabled(true);  // a network printer waits 4 s: on our clock, at once
        EXPECT_TRUE(printer.DeviceEnabled());
        printer.Close();
    }
    setProcessClock(previous);
    const std::vector<int> sleeps = clock.sleeps();
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 150), sleeps.end()) << "the claim's pause after connecting";
    EXPECT_NE(std::find(sleeps.begin(), sleeps.end(), 4000), sleeps.end()) << "the enable wait of a network printer";
    EXPECT_EQ(registryPath(), registry);

    vp.stop();
    setRegistryPath("");
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
