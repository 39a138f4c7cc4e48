// Faults below the serial transport, injected through the FdIo system-call
// table: a line that takes a few bytes at a time, calls interrupted by
// signals, and I/O errors. Each ends with the transport's honest result.
#include <conlink/Conlink.h>

#include "FdIo.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

using namespace vornik;

namespace {

const unsigned char kDleEot1[] = {0x10, 0x04, 0x01};

// What the replaced calls do; one per test (the calls are plain functions).
struct Faults {
    std::size_t maxWrite = 0;   // > 0: a write takes at most this many bytes
    int interruptEvery = 0;     // > 0: the first and every n-th call after it fail with EINTR
    int writeErrno = 0;         // != 0: writes fail with this error
    int readErrno = 0;          // != 0: reads fail with this error
    // calls counts every replaced call, writes, reads and polls together; interrupted counts the
    // EINTR failures made.
    int calls = 0;
    int interrupted = 0;
};
// The replaced calls are plain functions with no context, so their settings live in this one
// global that each test resets.
Faults g_faults;

bool interruptNow() {
    // calls++ % n == 0 fails call 0 and every n-th after it: n = 2 fails calls 0, 2, 4; n = 3
    // fails 0, 3, 6.
    if (g_faults.interruptEvery > 0 && g_faults.calls++ % g_faults.interruptEvery == 0) {
        ++g_faults.interrupted;
        errno = EINTR;
        return true;
    }
    return false;
}

ssize_t faultyWrite(int fd, const void* data, std::size_t n) {
    // The interruption check comes first, so an interrupted call never reaches the set error or
    // the real call.
    if (interruptNow()) return -1;
    if (g_faults.writeErrno) {
        errno = g_faults.writeErrno;
        return -1;
    }
    // A write longer than maxWrite is cut down, and the real write's short count reaches the
    // transport.
    if (g_faults.maxWrite > 0 && n > g_faults.maxWrite) n = g_faults.maxWrite;
    return ::write(fd, data, n);
}

ssize_t faultyRead(int fd, void* buffer, std::size_t n) {
    if (interruptNow()) return -1;
    if (g_faults.readErrno) {
        errno = g_faults.readErrno;
        return -1;
    }
    return ::read(fd, buffer, n);
}

// Polls can only be interrupted, never given an error.
int faultyPoll(pollfd* fds, nfds_t count, int timeoutMs) {
    if (interruptNow()) return -1;
    return ::poll(fds, count, timeoutMs);
}

class FdIoFaults : public test::PtyPrinterTest {
protected:
    void SetUp() override {
        test::PtyPrinterTest::SetUp();
        // Faults are zeroed before the table is swapped, so the connect below runs through the
        // replaced calls with no fault.
        g_faults = Faults{};
        saved = devio::fdIoCalls();
        devio::fdIoCalls() = {faultyWrite, faultyRead, faultyPoll};
        ASSERT_EQ(KV_ComConnect(line.c_str(), 9600), CONLINK_OK);
    }
    // The real calls are put back, so no later test runs through the replaced ones.
    void TearDown() override { devio::fdIoCalls() = saved; }

    int send(const std::string& text) {
        return KV_SendCmd(reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    }

    devio::FdIoCalls saved{};
};

TEST_F(FdIoFaults, ShortWritesAndInterruptedCallsStillDeliverEveryByte) {
    struct Case {
        const char* what;
        std::size_t maxWrite;
        int interruptEvery;
    };
    const Case cases[] = {{"three bytes a write", 3, 0}, {"every other call interrupted", 0, 2},
                          {"both", 1, 3}};
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only maxWrite and interruptEvery are set; the counters start again at zero for each
        // case.
        g_faults = Faults{c.maxWrite, c.interruptEvery};
        const std::string text = std::string("\x1b@") + c.what + std::string(200, '.') + "\n";
        // expected grows across the cases because received holds every byte since the start, not
        // just this case's.
        expected += text;
        EXPECT_EQ(send(text), CONLINK_OK) << KV_LastSystemReason();
        ASSERT_TRUE(printer.waitForReceived(expected.size(), 3000));
        const auto got = printer.received();
        EXPECT_EQ(std::string(got.begin(), got.end()), expected);
        if (c.interruptEvery) {
            EXPECT_GT(g_faults.interrupted, 0);
        }
    }
    g_faults = Faults{0, 2};
    unsigned char reply[8] = {};
    // length goes in as the reply buffer's size, 8, and comes back as the count read, which must
    // be 1.
    int length = sizeof reply;
    EXPECT_EQ(KV_QueryCmd(kDleEot1, 3, reply, &length), CONLINK_OK) << "a query with interrupted calls";
    EXPECT_EQ(length, 1);
}

TEST_F(FdIoFaults, InputOutputErrorsGiveTheTransportsErrorAndTheSystemsReason) {
    g_faults.writeErrno = EIO;
    EXPECT_EQ(send("lost\n"), CONLINK_COM_WRITE);
    EXPECT_NE(std::string(KV_LastSystemReason()).find("Input/output error"), std::string::npos)
        << KV_LastSystemReason();
    unsigned char reply[8] = {};
    int length = sizeof reply;
    // With writes failing, a query fails before any reply is read.
    EXPECT_EQ(KV_QueryCmd(kDleEot1, 3, reply, &length), CONLINK_COM_WRITE) << "the command cannot go out";

    g_faults = Faults{};
    g_faults.readErrno = EIO;
    length = sizeof reply;
    // With only reads failing, the command goes out and the reply read fails.
    EXPECT_EQ(KV_QueryCmd(kDleEot1, 3, reply, &length), CONLINK_COM_READ);
    EXPECT_NE(std::string(KV_LastSystemReason()).find("Input/output error"), std::string::npos)
        << KV_LastSystemReason();

    // Clearing the faults must make the same connection work again without a reconnect.
    g_faults = Faults{};
    EXPECT_EQ(send("back\n"), CONLINK_OK) << "the line works again once the fault is gone";
}

}  // namespace
