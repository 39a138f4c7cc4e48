/*
 * Checks the virtual printer's status bytes and their spelled-out meanings against fixed tables.
 * It then runs a printer on a pseudo-terminal and talks to it through the conlink library, as a
 * driver would. The Running fixture makes a fresh printer on each start(), and send() blocks until
 * the printer has counted every byte sent. That way each check after it sees those bytes already
 * handled.
 */
#include "ScratchDir.h"
#include "VirtualPrinter.h"

#include <conlink/Conlink.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace vornik::vprinter;

namespace {

// One row of the table holds a name for failure messages, a printer state and the expected replies
// to DLE EOT 1 to 4, in that order.
struct StatusCase {
    const char* what;
    PrinterStatus status;
    std::uint8_t bytes[4];
};

// GoogleTest finds this through argument-dependent lookup, so a failing row is named by what
// instead of by a byte dump.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.what; }

class StatusBytes : public testing::TestWithParam<StatusCase> {};

TEST_P(StatusBytes, ForEachRequest) {
    // n runs from 1 to 4, while bytes is indexed from zero, hence n - 1.
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(statusByte(GetParam().status, n), GetParam().bytes[n - 1]) << GetParam().what << " DLE EOT " << n;
}

// The table passes 0 and 1, which become false and true; the argument order is the order of
// PrinterStatus's fields in the braced initialiser.
PrinterStatus with(bool cover, bool nearEnd, bool end, bool drawer, bool offline) {
    return PrinterStatus{cover, nearEnd, end, drawer, offline};
}

// Every byte starts from 0x12, and each condition adds or drops the bits the meaning test spells
// out. An open drawer drops 0x04 from byte 1 (0x16 to 0x12), and off line adds 0x08 (0x1E). An
// open cover adds 0x04 to byte 2, paper near end adds 0x0C to byte 4, and paper end adds 0x20 to
// byte 2 and 0x60 to byte 4.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusBytes,
    testing::Values(StatusCase{"ready, drawer closed", with(0, 0, 0, 0, 0), {0x16, 0x12, 0x12, 0x12}},
                    StatusCase{"drawer open", with(0, 0, 0, 1, 0), {0x12, 0x12, 0x12, 0x12}},
                    StatusCase{"off line", with(0, 0, 0, 0, 1), {0x1E, 0x12, 0x12, 0x12}},
                    StatusCase{"cover open", with(1, 0, 0, 0, 0), {0x16, 0x16, 0x12, 0x12}},
                    StatusCase{"paper near end", with(0, 1, 0, 0, 0), {0x16, 0x12, 0x12, 0x1E}},
                    StatusCase{"paper end", with(0, 0, 1, 0, 0), {0x16, 0x32, 0x12, 0x72}}));

// The console's "status" command: each reply byte in words, with its bits.
TEST(StatusMeaning, SaysWhatEachBitOfTheRepliesMeans) {
    // A bit with no meaning is named bare (0x13 gives bit 0x01), and a byte without the 0x12 bits
    // is flagged as not a status byte.
    const struct {
        int n;
        std::uint8_t byte;
        const char* says;
    } cases[] = {
        {1, 0x16, "drawer closed (0x04 set), on line (0x08 clear)"},
        {1, 0x12, "drawer open (0x04 clear), on line (0x08 clear)"},
        {1, 0x1E, "drawer closed (0x04 set), off line (0x08 set)"},
        {2, 0x12, "cover closed (0x04 clear)"},
        {2, 0x36, "cover open (0x04 set), stopped: paper end (0x20 set)"},
        {3, 0x12, "no error"},
        {3, 0x1A, "cutter error (0x08 set)"},
        {4, 0x12, "paper present"},
        {4, 0x1E, "roll near end (0x0C set)"},
        {4, 0x72, "roll end (0x60 set)"},
        {4, 0x13, "bit 0x01 set"},
        {1, 0x00, "drawer open (0x04 clear), on line (0x08 clear), not a status byte (0x12 clear)"},
    };
    for (const auto& c : cases) EXPECT_EQ(statusMeaning(c.n, c.byte), c.says) << "DLE EOT " << c.n << " " << int(c.byte);
}

class Running : public testing::Test {
protected:
    // Each call replaces printer, so a test may call start() again for a fresh one; the conlink
    // connection is then made to the new pseudo-terminal line.
    void start(VirtualPrinter::Options options = {}) {
        printer = std::make_unique<VirtualPrinter>(options);
        std::string error;
        line = printer->openPty(&error);
        ASSERT_FALSE(line.empty()) << error;
        ASSERT_TRUE(printer->start());
        ASSERT_EQ(KV_UsbConnect(line.c_str()), CONLINK_OK);  // a plain line, no settings to apply
    }
    void send(const std::vector<std::uint8_t>& data) {
        const std::size_t before = printer->receivedCount();
        ASSERT_EQ(JPOS_SendCmd(data.data(), static_cast<int>(data.size())), CONLINK_OK);
        // Waits up to 2000 ms for receivedCount to pass the count taken before the write, so the
        // checks that follow see all of these bytes handled.
        ASSERT_TRUE(printer->waitForReceived(before + data.size(), 2000));
    }
    std::unique_ptr<VirtualPrinter> printer;
    std::string line;
};

TEST_F(Running, ImageDataIsNeverTakenForAStatusRequest) {
    start();
    // GS v 0, 3 bytes by 1 row, whose data is DLE EOT 1; then a real ESC p after it.
    send({0x1D, 'v', '0', 0, 3, 0, 1, 0, 0x10, 0x04, 0x01});
    // The three raster bytes look like DLE EOT 1, but they belong to the image, so no request is
    // counted.
    EXPECT_EQ(printer->statusRequests(), 0);
    send({0x10, 0x04});
    send({0x01});  // a request split across two writes still counts
    // Only the split DLE EOT 1 counted.
    EXPECT_EQ(printer->statusRequests(), 1);
}

TEST_F(Running, DrawerKickOpensTheDrawerForTheSetTime) {
    VirtualPrinter::Options options;
    options.drawerOpenMs = 150;
    start(options);
    // ESC p uses pin 0 with pulse times 25 and 250. The drawer stays open for drawerOpenMs (150
    // ms), and the loop below polls every 10 ms, for up to 3 s, until it closes.
    send({0x1B, 'p', 0, 25, 250});
    EXPECT_EQ(printer->drawerKicks(), 1);
    EXPECT_TRUE(printer->status().drawerOpen);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (printer->status().drawerOpen && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(printer->status().drawerOpen);
}

// The driver polls the drawer switch once a second: a kicked drawer must
// still be open at the poll after the kick, and, with no time given, stay
// open until it is closed by hand.
TEST_F(Running, AKickedDrawerOutlastsTheDriversPollOrStaysOpenUntilClosed) {
    // -1 leaves drawerOpenMs at its default, while 0 keeps the drawer open until
    // setDrawerOpen(false); each pass calls start(), which builds a new printer.
    for (const int ms : {-1, 0}) {
        SCOPED_TRACE(ms < 0 ? "default time" : "0: until closed");
        VirtualPrinter::Options options;
        if (ms >= 0) options.drawerOpenMs = ms;
        start(options);
        send({0x1B, 'p', 0, 25, 250});
        // 1.5 s is past the driver's one-second poll.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_TRUE(printer->status().drawerOpen);
        printer->setDrawerOpen(false);
        EXPECT_FALSE(printer->status().drawerOpen);
    }
}

TEST_F(Running, RecordsEveryByteToTheFile) {
    VirtualPrinter::Options options;
    // The process id keeps the file name apart from other test processes running at the same time,
    // and removing a leftover file first means only this run's bytes are read.
    options.recordPath = testing::TempDir() + "vprinter-record-" + std::to_string(::getpid()) + ".bin";
    std::remove(options.recordPath.c_str());
    vornik::test::removeAtExit(options.recordPath);
    start(options);
    send({'a', 0, 'b', 0xFF});
    // The file is read only after stop(), once the printer has finished with it.
    printer->stop();
    std::ifstream in(options.recordPath, std::ios::binary);
    std::vector<char> got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, (std::vector<char>{'a', 0, 'b', static_cast<char>(0xFF)}));
}

TEST_F(Running, OneByteRepliesWhenAskedTo) {
    VirtualPrinter::Options options;
    options.fourByteOfflineReply = false;
    start(options);
    const unsigned char dleEot2[] = {0x10, 0x04, 0x02};
    unsigned char reply[8];
    // length goes in as the size of the reply buffer and comes back as the number of reply bytes.
    int length = sizeof reply;
    ASSERT_EQ(JPOS_QueryCmd(dleEot2, 3, reply, &length), CONLINK_OK);
    // With fourByteOfflineReply false, DLE EOT 2 gets a single byte back.
    EXPECT_EQ(length, 1);
}

TEST(Listening, AnAddressInUseIsReported) {
    VirtualPrinter a, b;
    std::string error;
    // The second bind to the same address and port fails with a message naming bind. A host that
    // is not an address fails too, and with no listener start() refuses.
    ASSERT_TRUE(a.listenTcp("127.0.0.40", 9100, &error)) << error;
    EXPECT_FALSE(b.listenTcp("127.0.0.40", 9100, &error));
    EXPECT_NE(error.find("bind"), std::string::npos);
    EXPECT_FALSE(b.listenTcp("nonsense", 9100, &error));
    EXPECT_FALSE(b.start()) << "nothing to listen on";
}

}  // namespace
