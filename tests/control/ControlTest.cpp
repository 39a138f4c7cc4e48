// The control objects: opening an LDN through the registry and COM-lite, the
// forwarding of calls, and events raised on the application's thread.
#include "RegistryEnvironment.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"
#include "vornik/OposControl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <chrono>
#include <thread>
#include <vector>

using namespace vornik;
using namespace vornik::platform;

namespace {

// CLSID of the test service object. The factory in TestServiceObject.cpp answers only to this
// value.
const char16_t kTestClsid[] = u"{0D0D0D0D-1111-2222-3333-444444444444}";

// Creates the LDN key under the OPOS service root for the device class. Its default value is the
// ProgId the control object looks up.
void setLdn(const std::u16string& deviceClass, const std::u16string& ldn, const std::u16string& progId) {
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\" + deviceClass + u"\\" + ldn, &k),
              ERROR_SUCCESS);
    std::string bytes;
    // The ProgId is written as UTF-16 little-endian, low byte first, with no terminator.
    // Vornik.Test.Printer's 19 characters become 38 bytes.
    for (char16_t c : progId) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    ASSERT_EQ(RegSetValueExW(k, u"", REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
    RegCloseKey(k);
}

class Controls : public testing::Test {
protected:
    // Runs once for the suite. It registers ProgId, then CLSID, then InprocServer32 path for the
    // test object, the chain COM follows to an in-process server. It then adds one LDN that points
    // there and one whose ProgId is registered nowhere.
    static void SetUpTestSuite() {
        // The test service object, registered as COM does it.
        ASSERT_EQ(setClassesRootString(u"Vornik.Test.Printer\\CLSID", u"", kTestClsid), S_OK);
        ASSERT_EQ(setClassesRootString(std::u16string(u"CLSID\\") + kTestClsid + u"\\InprocServer32", u"",
                                       utf8ToUtf16(TEST_SERVICE_OBJECT)),
                  S_OK);
        setLdn(u"POSPrinter", u"TestPrinter", u"Vornik.Test.Printer");
        setLdn(u"POSPrinter", u"Unregistered", u"Vornik.Nowhere");
        // The service library itself.
        auto* reg = reinterpret_cast<DllRegisterServerFn>(loadSymbol("DllRegisterServer"));
        ASSERT_NE(reg, nullptr);
        ASSERT_EQ(reg(), S_OK);
        // Receipt names a ProgId that the library's own registration just added.
        setLdn(u"POSPrinter", u"Receipt", u"Vornik.Opos.Printer");
    }
    static void* loadSymbol(const char* name);
};

void* Controls::loadSymbol(const char* name) {
    // dlopen of an already loaded library returns the same handle with its reference count raised.
    void* lib = ::dlopen(VORNIK_SO_PATH, RTLD_NOW | RTLD_LOCAL);
    return lib ? ::dlsym(lib, name) : nullptr;
}

TEST_F(Controls, OpenFailsCleanlyForUnknownLdnsAndServices) {
    opos::POSPrinter printer;
    // An LDN with no key fails with NOEXIST, and ResultCode keeps that value.
    EXPECT_EQ(printer.Open(u"NoSuchLdn"), opos::OPOS_E_NOEXIST);
    EXPECT_EQ(printer.ResultCode(), opos::OPOS_E_NOEXIST);
    // A key whose ProgId has no registration fails with NOSERVICE instead, and the control stays
    // closed.
    EXPECT_EQ(printer.Open(u"Unregistered"), opos::OPOS_E_NOSERVICE);
    EXPECT_FALSE(printer.isOpen());
    // Calls on a closed control return CLOSED without reaching any service.
    EXPECT_EQ(printer.ClaimDevice(0), opos::OPOS_E_CLOSED);
    EXPECT_EQ(printer.Close(), opos::OPOS_E_CLOSED);
    opos::CashDrawer drawer;
    // TestPrinter exists only under POSPrinter, so the CashDrawer class does not find it.
    EXPECT_EQ(drawer.Open(u"TestPrinter"), opos::OPOS_E_NOEXIST) << "LDNs are per device class";
}

TEST_F(Controls, ServiceObjectsOfTheLibraryAreCreatedThroughTheirProgId) {
    opos::POSPrinter printer;
    // 403 comes from the library's printer service and not from the control. This shows the
    // service object was created through its ProgId.
    EXPECT_EQ(printer.Open(u"Receipt"), 403) << "the printer service object answers: its LDN has no Model";
    EXPECT_FALSE(printer.isOpen());
}

TEST_F(Controls, EventsAreRaisedOnTheApplicationsThread) {
    opos::POSPrinter printer;
    std::vector<int> statuses;
    std::thread::id raisedOn;
    // The handler records the thread it ran on, so the test can compare it with its own.
    printer.onStatusUpdate = [&](int status) {
        statuses.push_back(status);
        raisedOn = std::this_thread::get_id();
    };
    ASSERT_EQ(printer.Open(u"TestPrinter"), 0);
    // The test service queues a status update carrying each claim's argument: 42, then 43.
    EXPECT_EQ(printer.ClaimDevice(42), 0);
    EXPECT_EQ(printer.ClaimDevice(43), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Events reach the handler only when the test calls dispatchEvents. It loops until two have
    // arrived or 5 s have passed.
    while (statuses.size() < 2 && std::chrono::steady_clock::now() < deadline)
        if (printer.waitForEvent(100)) printer.dispatchEvents();
    EXPECT_EQ(statuses, (std::vector<int>{42, 43}));
    EXPECT_EQ(raisedOn, std::this_thread::get_id());
    EXPECT_EQ(printer.Close(), 0);
}

TEST_F(Controls, MembersByDispatchIdAndTheEventSink) {
    opos::POSPrinter printer;
    IDispatch* d = printer.dispatch();
    // Id 37 takes the LDN as its only argument, as Open does; result.lVal carries its return code.
    std::vector<VARIANT> open{VARIANT::Bstr(u"TestPrinter")};
    VARIANT result;
    ASSERT_EQ(d->Invoke(37, IID_NULL, 0, DISPATCH_METHOD, open, &result), S_OK);
    EXPECT_EQ(result.lVal, 0);

    // A sink that records status updates (event dispatch id 5).
    struct Sink : DispatchObject {
        static const InterfaceInfo& info() {
            static const InterfaceInfo i{u"ISink", IID_NULL, u"", {{5, u"StatusUpdateEvent", {ParamKind::InI4}}}};
            return i;
        }
        Sink() : DispatchObject(info()) {}
        std::vector<int> got;
        HRESULT call(DISPID, CallArgs& a) override {
            got.push_back(a.i4(0));
            return S_OK;
        }
    };
    // The sink is reference counted. It is detached from the printer before its reference is
    // released below.
    auto* sink = new Sink();
    printer.setEventSink(sink);
    std::vector<VARIANT> claim{VARIANT::I4(7)};
    // Id 32 with 7 as its argument makes the test service queue status 7, which is then delivered
    // to the sink.
    ASSERT_EQ(d->Invoke(32, IID_NULL, 0, DISPATCH_METHOD, claim, &result), S_OK);
    EXPECT_EQ(result.lVal, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (sink->got.empty() && std::chrono::steady_clock::now() < deadline)
        if (printer.waitForEvent(100)) printer.dispatchEvents();
    EXPECT_EQ(sink->got, std::vector<int>{7});
    printer.setEventSink(nullptr);
    sink->Release();

    std::vector<VARIANT> none;
    ASSERT_EQ(d->Invoke(22, IID_NULL, 0, DISPATCH_PROPERTYGET, none, &result), S_OK) << "ResultCode";
    EXPECT_EQ(result.vt, VT_I4);
    const std::u16string name = u"SOStatusUpdate";
    DISPID id = 0;
    // 0x0800 is the system default locale. The name SOStatusUpdate maps to 5, the id the sink
    // handles.
    EXPECT_EQ(d->GetIDsOfNames(IID_NULL, &name, 1, 0x0800, &id), S_OK);
    EXPECT_EQ(id, 5);
    // An unknown id is reported as DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(d->Invoke(9999, IID_NULL, 0, DISPATCH_METHOD, none, &result), DISP_E_MEMBERNOTFOUND);
    ASSERT_EQ(d->Invoke(35, IID_NULL, 0, DISPATCH_METHOD, none, &result), S_OK) << "Close";
}

// Service threads push events while the application opens, claims and closes.
TEST_F(Controls, EventsFromManyThreadsWhileOpeningAndClosing) {
    opos::POSPrinter printer;
    long received = 0;
    printer.onStatusUpdate = [&](int) { ++received; };
    // Ten rounds. Each round opens, starts producers, claims five times while dispatching, then
    // closes while the producers are still pushing.
    for (int round = 0; round < 10; ++round) {
        ASSERT_EQ(printer.Open(u"TestPrinter"), 0);
        int producers = 3;
        std::u16string text;
        // producers is passed by reference. Command 1 with a count of 3 starts three producer
        // threads in the test service.
        ASSERT_EQ(printer.DirectIO(1, producers, text), 0);
        for (int i = 0; i < 5; ++i) {
            printer.ClaimDevice(i);
            if (printer.waitForEvent(20)) printer.dispatchEvents();
        }
        ASSERT_EQ(printer.Close(), 0);
        // Also dispatches after Close, when no service is open.
        printer.dispatchEvents();
    }
    // Only that some events arrived is checked, because the count depends on thread timing.
    EXPECT_GT(received, 0);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// LeakSanitizer's scan of thread-local blocks at exit crashes in this binary
// since the service libraries load GLib (through HarfBuzz): its tracer reads
// a dynamic-TLS range of garbage bounds ("Tracer caught signal 11") after
// the test has passed. Leaks are still looked for, without thread-local roots;
// the one block GLib keeps only in thread-local storage is then no leak of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() { return "use_tls=0"; }
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }
#endif

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // gtest owns the global environment and sets it up before any suite's SetUpTestSuite runs.
    testing::AddGlobalTestEnvironment(new vornik::test::RegistryEnvironment);
    return RUN_ALL_TESTS();
}
