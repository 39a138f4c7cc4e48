// The preview: the receipt drawn from the bytes the driver makes for an LDN,
// in a child process, with nothing sent to the printer; and the bounded child
// runner it stands on.
#include "../printer/PrinterFixture.h"
#include "../tools/SymbolReader.h"

#include "Api.h"
#include "ChildProcess.h"
#include "EscPosRenderer.h"
#include "Png.h"
#include "Preview.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

#include <pthread.h>
#include <memory>

using namespace vornik::posd;
using nlohmann::json;

namespace {

// The same receipt is sent both as a preview and as a real job, so the two pictures can be
// compared. It holds centred bold text, an EAN-13 bar code, a two-line feed and a cut.
const std::string kReceipt =
    R"({"operations": [{"op": "printNormal", "data": "\u001b|cA\u001b|bCPreview receipt\nCoffee      3.50\n"},
                       {"op": "printBarCode", "data": "4006381333931", "symbology": "EAN13", "height": 80},
                       {"op": "feed", "lines": 2}, {"op": "cutPaper"}]})";

// Printer supplies vp, netPrinter, setValue and the registry used here. This fixture adds the
// device manager and an Api whose preview runs in a child process.
class Preview : public Printer {
protected:
    void SetUp() override {
        DeviceSettings d;
        d.claimTimeoutMs = 200;
        devices = std::make_unique<DeviceManager>(d);
        PreviewSettings p;
        // The preview runs the program at VORNIK_POSD_PATH as a child, points it at the registry
        // path, and allows it 20 s.
        p.program = VORNIK_POSD_PATH;
        p.registry = platform::registryPath();
        p.timeoutMs = 20000;
        auto runner = std::make_shared<PreviewRunner>(p);
        ApiSettings a;
        // The runner is held by a shared_ptr captured in the callback, so it lives as long as the
        // Api keeps the callback.
        a.preview = [runner](const std::string& ldn, const std::string& body) { return runner->run(ldn, body); };
        api = std::make_unique<Api>(*devices, std::move(a));
    }
    void TearDown() override {
        // api is reset before devices because the Api was built on *devices.
        api.reset();
        devices.reset();
    }
    Response post(const std::string& target, const std::string& body, const std::string& type = "application/json") {
        Request r;
        r.method = "POST";
        r.target = target;
        r.body = body;
        r.headers = {{"host", "127.0.0.1:7410"}, {"content-type", type}};
        return api->handle(r);
    }
    // readPng reads from a path, so the PNG bytes are written to a temporary file named with the
    // process id, read, then removed. A read failure is recorded without stopping the test, and
    // the returned bitmap is then empty.
    static vprinter::Bitmap decode(const std::string& png) {
        const std::string path = testing::TempDir() + "preview-" + std::to_string(::getpid()) + ".png";
        std::ofstream(path, std::ios::binary) << png;
        vprinter::Bitmap b;
        std::string error;
        EXPECT_TRUE(vprinter::readPng(path, b, &error)) << error;
        std::remove(path.c_str());
        return b;
    }
    std::unique_ptr<DeviceManager> devices;
    std::unique_ptr<Api> api;
};

// The preview is the paper the printer would print for the same job: drawn
// from the bytes a real job sends, the two pictures are the same dot for dot.
TEST_F(Preview, IsThePaperThePrinterWouldPrintAndNothingIsSent) {
    const std::string ldn = utf16ToUtf8(netPrinter(208));
    const Response preview = post("/api/v1/printers/" + ldn + "/preview", kReceipt);
    ASSERT_EQ(preview.status, 200) << preview.body;
    EXPECT_EQ(preview.contentType, "image/png");
    // The 100 ms pause gives any stray connection time to arrive before the count is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(vp.connectionsAccepted(), 0) << "the preview reaches no printer";
    const vprinter::Bitmap paper = decode(preview.body);
    // The default paper gives a 576-dot picture; PaperType 1 later gives 384.
    EXPECT_EQ(paper.width(), 576);
    bool scanned = false;
    // scanned turns true if any symbol read from the picture is an EAN-13 carrying the job's
    // digits.
    for (const auto& s : vornik::test::readSymbols(paper)) scanned |= s.type == "EAN-13" && s.data == "4006381333931";
    EXPECT_TRUE(scanned) << "the bar code on the preview scans";

    const Response job = post("/api/v1/printers/" + ldn + "/jobs", kReceipt);
    ASSERT_EQ(job.status, 200) << job.body;
    devices.reset();  // closes the printer, so everything sent has arrived
    std::vector<vprinter::Bitmap> printed;
    // The bytes the printer received are rendered, and only results with an image are kept. One
    // job with one cut must give exactly one picture.
    for (auto& r : vprinter::EscPosRenderer::render(vp.received()))
        if (!r.image.empty()) printed.push_back(r.image);
    ASSERT_EQ(printed.size(), 1u);
    ASSERT_EQ(paper.width(), printed[0].width());
    ASSERT_EQ(paper.height(), printed[0].height());
    // Every dot is compared, and the count of differing dots must be zero.
    int differing = 0;
    for (int y = 0; y < paper.height(); ++y)
        for (int x = 0; x < paper.width(); ++x) differing += paper.at(x, y) != printed[0].at(x, y);
    EXPECT_EQ(differing, 0);
}

// The LDN's own settings hold: 58 mm paper gives a 384-dot picture.
TEST_F(Preview, TakesThePaperWidthOfTheLdn) {
    const std::u16string ldn = netPrinter(209);
    // PaperType "1" is written under the LDN's own key, so only this LDN gets the narrower paper.
    setValue(u"SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\" + ldn, u"PaperType", u"1");
    const Response r = post("/api/v1/printers/" + utf16ToUtf8(ldn) + "/preview",
                            R"({"operations": [{"op": "printNormal", "data": "58 mm\n"}]})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(decode(r.body).width(), 384);
}

// One printNormal of n receipts, each 255 lines of feed and a cut.
std::string manyReceipts(int n) {
    std::string data;
    for (int i = 0; i < n; ++i) data += "\\u001b|255lF\\u001b|fP";
    return R"({"operations": [{"op": "printNormal", "data": ")" + data + R"("}]})";
}

// Every case, refused before or after the child ran, answers application/json with a body naming
// the problem, and no connection reaches the printer.
TEST_F(Preview, BadRequestsAndRefusedJobsAnswerInJsonAndSendNothing) {
    const std::string ldn = utf16ToUtf8(netPrinter(210));
    struct Case {
        const char* what;
        std::string target, body, type;
        int status;
        const char* inBody;
    } cases[] = {
        {"unknown LDN", "/api/v1/printers/NoSuchLdn/preview", kReceipt, "application/json", 404, "NoSuchLdn"},
        {"not JSON", "/api/v1/printers/" + ldn + "/preview", "{", "application/json", 400, "\"error\""},
        {"unknown operation", "/api/v1/printers/" + ldn + "/preview", R"({"operations": [{"op": "fly"}]})",
         "application/json", 400, "operations[0].op"},
        {"wrong content type", "/api/v1/printers/" + ldn + "/preview", kReceipt, "text/plain", 415, "Content-Type"},
        {"data the bar code cannot take", "/api/v1/printers/" + ldn + "/preview",
         R"({"operations": [{"op": "printBarCode", "data": "not digits", "symbology": "EAN13"}]})", "application/json",
         422, "\"failedOperation\":0"},
        {"more paper than a preview draws (40 receipts of 255 lines)", "/api/v1/printers/" + ldn + "/preview",
         manyReceipts(40), "application/json", 422, "preview_too_long"},
    };
    for (const auto& c : cases) {
        const Response r = post(c.target, c.body, c.type);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.body;
        EXPECT_EQ(r.contentType, "application/json") << c.what;
        EXPECT_NE(r.body.find(c.inBody), std::string::npos) << c.what << ": " << r.body;
    }
    EXPECT_EQ(vp.connectionsAccepted(), 0);
}

// The child's temporary folder goes with the preview, whether the child
// answered or was killed for taking too long.
TEST_F(Preview, LeavesNoTemporaryFilesHoweverTheChildEnds) {
    const std::string ldn = utf16ToUtf8(netPrinter(214));
    const std::string dir = testing::TempDir() + "vornik-preview-scratch-" + std::to_string(::getpid());
    std::filesystem::create_directories(dir);
    const std::string job = R"({"operations": [{"op": "printNormal", "data": "Scratch\n"}]})";
    // The 20000 ms run finishes with 200. The 150 ms run is killed and answers 504. Either way,
    // the scratch folder must be empty afterwards.
    for (const int timeoutMs : {20000, 150}) {
        PreviewSettings p;
        p.program = VORNIK_POSD_PATH;
        p.registry = platform::registryPath();
        p.timeoutMs = timeoutMs;
        p.tempParent = dir;
        const Response r = PreviewRunner(p).run(ldn, job);
        EXPECT_EQ(r.status, timeoutMs > 1000 ? 200 : 504) << r.body;
        EXPECT_TRUE(std::filesystem::is_empty(dir)) << "after a child that took " << timeoutMs << " ms at most";
    }
    std::filesystem::remove_all(dir);
}

TEST(ChildProcess, RunsBoundedAndReportsHowItEnded) {
    // 3 << 20 is 3145728 bytes.
    const std::string big(3u << 20, 'x');  // more than a pipe holds: input and output must interleave
    using End = ChildOutcome::End;
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string input;
        int timeoutMs;
        std::size_t limit;
        End end;
        int code;
        std::size_t outputSize;
    } cases[] = {
        {"echoes a large input", {"/bin/cat"}, big, 10000, big.size() + 1, End::Exited, 0, big.size()},
        {"exit status", {"/bin/sh", "-c", "exit 3"}, "", 5000, 100, End::Exited, 3, 0},
        {"reads none of its input", {"/bin/true"}, big, 5000, 100, End::Exited, 0, 0},
        {"runs too long", {"/bin/sleep", "10"}, "", 300, 100, End::TimedOut, 0, 0},
        {"closes its output and lingers", {"/bin/sh", "-c", "exec >&-; sleep 10"}, "", 300, 100, End::TimedOut, 0, 0},
        {"writes too much", {"/bin/cat"}, big, 10000, 1000, End::OutputTooLarge, 0, 0},
        {"killed", {"/bin/sh", "-c", "kill -9 $$"}, "", 5000, 100, End::Signalled, 9, 0},
        {"missing program", {"/nonexistent/program"}, "", 5000, 100, End::NotStarted, 0, 0},
    };
    // The /bin/cat cases differ only in their output limit. big.size() + 1 lets the echo fit,
    // while 1000 ends the run as OutputTooLarge. Closing its output does not end the child, so the
    // lingering shell still times out. For a signal, code is the signal number.
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const ChildOutcome out = runChild(c.argv, c.input, c.timeoutMs, c.limit);
        EXPECT_EQ(out.end, c.end) << c.what;
        if (c.end == End::Exited || c.end == End::Signalled) {
            EXPECT_EQ(out.code, c.code) << c.what;
        }
        if (c.end == End::Exited) {
            EXPECT_EQ(out.output.size(), c.outputSize) << c.what;
        }
        if (c.end == End::NotStarted) {
            EXPECT_FALSE(out.error.empty()) << c.what;
        }
        // Each run must end within its timeout plus 3 s, so a timed-out child is killed promptly
        // rather than waited for.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(c.timeoutMs + 3000)) << c.what;
    }
}

// Started from a thread that blocks every signal (as Asio's pool threads
// do), the child still starts with none blocked: SIGTERM ends it.
TEST(ChildProcess, StartsWithNoSignalBlocked) {
    ChildOutcome out;
    std::thread caller([&] {
        sigset_t all;
        sigfillset(&all);
        // The blocked mask belongs to the calling thread. The shell kills itself with SIGTERM
        // before sleep, so the run ends Signalled only if the child starts with SIGTERM unblocked;
        // otherwise it sleeps until the 3 s timeout.
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        out = runChild({"/bin/sh", "-c", "kill -TERM $$; sleep 5"}, "", 3000, 100);
    });
    caller.join();
    EXPECT_EQ(out.end, ChildOutcome::End::Signalled);
    EXPECT_EQ(out.code, SIGTERM);
}

TEST(ChildProcess, AnswersThatAreNotTheChildsFormatAreRefused) {
    // An answer is a status and a content type on the first line, then the body. Refused here are
    // empty text, no newline, a two-digit status, 999, a non-numeric status, and a text/html type.
    for (const char* text : {"", "200 image/png", "20 image/png\nx", "200 text/html\n<p>", "999 image/png\n", "abc x\n"})
        EXPECT_FALSE(decodeChildAnswer(text)) << text;
    const auto r = decodeChildAnswer("422 application/json\n{\"result\":106}");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 422);
    EXPECT_EQ(r->body, "{\"result\":106}");
}

}  // namespace

int main(int argc, char** argv) {
    // VORNIK_LOG_ROOT is set, replacing any earlier value, to a folder named with the process id
    // before any test runs. RegistryEnvironment is registered for every test in the program, and
    // gtest takes ownership of it.
    const std::string logRoot = testing::TempDir() + "vornik-posd-preview-log-" + std::to_string(::getpid());
    ::setenv("VORNIK_LOG_ROOT", logRoot.c_str(), 1);
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new vornik::test::RegistryEnvironment);
    return RUN_ALL_TESTS();
}
