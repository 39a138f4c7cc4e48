// A failed connection call keeps the system's reason next to its result
// code, for the calling thread, and names its code in words.
#include <conlink/Conlink.h>

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace vornik;
using vprinter::VirtualPrinter;

namespace {

// Each case pairs one failing call with the result code it must return and a fragment that must
// appear in KV_LastSystemReason afterwards.
struct Failure {
    int index;  // the case's printer is on 127.0.0.(44 + index)
    const char* what;
    std::function<int(VirtualPrinter&, const char* ip)> call;  // the printer listens on ip:9100
    int code;
    const char* reason;  // a part of the reason
};

// Lets gtest print a case by its what text instead of the struct's raw bytes, so a failure names
// the case.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.what; }

class SystemReason : public testing::TestWithParam<Failure> {};

TEST_P(SystemReason, AFailedCallSaysWhy) {
    // Each case its own address: ctest runs them in parallel.
    const std::string ip = "127.0.0." + std::to_string(44 + GetParam().index);
    test::FastWaits waits;
    VirtualPrinter printer;
    std::string error;
    // If the bind fails, the listener's error text is printed and the test stops.
    ASSERT_TRUE(printer.listenTcp(ip, 9100, &error)) << error;
    ASSERT_TRUE(printer.start());
    const Failure& f = GetParam();
    // Only the call's own return value is compared; a case's lambda may make other calls first,
    // and their results are dropped.
    EXPECT_EQ(f.call(printer, ip.c_str()), f.code) << f.what;
    // Matched by substring: only the fragment must appear, and the whole reason is printed when it
    // does not.
    EXPECT_NE(std::string(KV_LastSystemReason()).find(f.reason), std::string::npos)
        << f.what << ": \"" << KV_LastSystemReason() << "\"";
    // A call that works leaves no reason behind.
    ASSERT_EQ(KV_NetConnect(ip.c_str(), 9100), CONLINK_OK);
    EXPECT_STREQ(KV_LastSystemReason(), "");
}

// The three bytes query() sends; the length 3 passed below is this array's size.
const unsigned char kDleEot1[] = {0x10, 0x04, 0x01};

// Returns only the result code; length goes in as the reply buffer's size, 8, and the reply itself
// is thrown away.
int query() {
    unsigned char reply[8];
    int length = sizeof reply;
    return KV_QueryCmd(kDleEot1, 3, reply, &length);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, SystemReason,
    testing::Values(
        Failure{0, "nobody listens", [](VirtualPrinter&, const char*) { return KV_NetConnect("127.0.0.43", 9); },
                CONLINK_NET_CONNECT, "Connection refused"},
        Failure{1, "not an address", [](VirtualPrinter&, const char*) { return KV_NetConnect("printer.local", 9100); },
                CONLINK_NET_CONNECT, "not an IPv4 address"},
        Failure{2, "silent printer",
                [](VirtualPrinter& p, const char* ip) {
                    // The printer accepts the connection but never answers, so the query after the
                    // connect runs into its receive timeout.
                    p.setSilent(true);
                    KV_NetConnect(ip, 9100);
                    return query();
                },
                CONLINK_NET_RECEIVE, "timed out"},
        Failure{3, "no connection made",
                [](VirtualPrinter&, const char*) {
                    // The refused connect leaves no connection, so the query fails with
                    // CONLINK_NO_CONNECTION and its own reason, not the connect's.
                    KV_NetConnect("127.0.0.43", 9);
                    return query();
                },
                CONLINK_NO_CONNECTION, "no printer has been connected"},
        Failure{4, "serial port missing", [](VirtualPrinter&, const char*) { return KV_ComConnect("/dev/vornik-no-such-tty", 9600); },
                CONLINK_COM_OPEN, "No such file or directory"},
        Failure{5, "not a serial port", [](VirtualPrinter&, const char*) { return KV_ComConnect("/dev/null", 9600); },
                CONLINK_COM_OPEN, "is not a serial port"}),
    [](const testing::TestParamInfo<Failure>& info) {
        // Test names may hold only letters and digits, so "nobody listens" becomes
        // "nobodylistens".
        std::string name;
        for (const char* c = info.param.what; *c; ++c)
            if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
        return name;
    });

TEST(SystemReasonThreads, EachThreadKeepsItsOwnReason) {
    // The main thread's reason is set first, so a reason shared between threads would be
    // overwritten by the other thread's failure.
    ASSERT_EQ(KV_NetConnect("127.0.0.43", 9), CONLINK_NET_CONNECT);
    std::string other;
    // Joined before any check, so both reasons are final when they are compared.
    std::thread([&] {
        KV_NetConnect("printer.local", 9100);
        other = KV_LastSystemReason();
    }).join();
    EXPECT_NE(other.find("not an IPv4 address"), std::string::npos);
    // The main thread still sees its own refusal after the other thread failed in a different way.
    EXPECT_NE(std::string(KV_LastSystemReason()).find("Connection refused"), std::string::npos);
}

TEST(ResultNames, EveryCodeHasWords) {
    // Every code except CONLINK_OK; each one must have words of its own.
    const int codes[] = {CONLINK_NO_CONNECTION, CONLINK_COM_OPEN, CONLINK_COM_WRITE, CONLINK_COM_READ,
                         CONLINK_COM_SETTINGS_REJECTED, CONLINK_COM_NO_SETTINGS, CONLINK_LPT_OPEN, CONLINK_LPT_WRITE,
                         CONLINK_LPT_READ, CONLINK_NET_CONNECT, CONLINK_NET_SEND, CONLINK_NET_RECEIVE,
                         CONLINK_USB_OPEN, CONLINK_USB_WRITE, CONLINK_USB_READ, CONLINK_USB_SHORT_WRITE,
                         CONLINK_DRV_OPEN, CONLINK_DRV_WRITE, CONLINK_DRV_START_DOC, CONLINK_DRV_START_PAGE,
                         CONLINK_DRV_END_PAGE, CONLINK_DRV_END_DOC, CONLINK_DRV_SHORT_WRITE};
    std::vector<std::string> seen;
    for (int code : codes) {
        const std::string name = KV_ResultName(code);
        // The fallback text counts as having no name.
        EXPECT_NE(name, "unknown result code") << code;
        // A name seen before means two codes share one text.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), name), 0) << "two codes named \"" << name << "\"";
        seen.push_back(name);
    }
    EXPECT_STREQ(KV_ResultName(CONLINK_OK), "success");
    // A value outside the list falls back to the unknown-code text.
    EXPECT_STREQ(KV_ResultName(0x999), "unknown result code");
}

}  // namespace
