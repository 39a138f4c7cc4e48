// The vprinter program's rendering options, run as a user would run them.
#include "Png.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// status stays -1 when popen fails or the program did not exit normally; out holds standard output
// and standard error together.
struct Run {
    int status = -1;
    std::string out;
};

// Runs the program with args; input, when given, is its standard input.
Run run(const std::string& args, const std::string& input = {}) {
    Run r;
    std::string command = std::string(VPRINTER_PATH) + " " + args + " 2>&1";
    // The input is given to the shell's printf inside single quotes, so its \n escapes become
    // newlines and it must hold no single quote.
    if (!input.empty()) command = "printf '" + input + "' | " + command;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    const int st = ::pclose(p);
    // A program ended by a signal also reports -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class VprinterProgram : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps parallel runs in separate folders, and TearDown removes the whole
        // folder.
        dir = fs::path(testing::TempDir()) / ("vprinter-render-" + std::to_string(::getpid()));
        fs::create_directories(dir / "png");
        // The job holds three receipts: text ended by ESC i, text ended by GS V 1, and a tail with
        // no cut. The ESC = 1 before the first cut is reported as not drawn.
        std::ofstream(dir / "job.bin", std::ios::binary) << "first\n\x1b=\x01\x1bi" << "second\n\x1d" "V\x01" << "tail\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(VprinterProgram, RenderWritesOnePngPerReceiptAndSaysWhere) {
    // Each paper width in millimetres has its own width in dots: 80 gives 576 and 58 gives 384.
    for (const auto& [paper, width] : {std::pair<const char*, int>{"80", 576}, {"58", 384}}) {
        const auto r = run("--render " + (dir / "job.bin").string() + " --png-dir " + (dir / "png").string() + " --paper " + paper);
        ASSERT_EQ(r.status, 0) << r.out;
        for (const char* name : {"receipt-0001.png", "receipt-0002.png", "receipt-0003.png"}) {
            const std::string path = (dir / "png" / name).string();
            // The program names each PNG it writes on a line of receipt: followed by the full
            // path, and the receipts are numbered from 0001.
            EXPECT_NE(r.out.find("receipt: " + path), std::string::npos) << r.out;
            vornik::vprinter::Bitmap image;
            ASSERT_TRUE(vornik::vprinter::readPng(path, image));
            EXPECT_EQ(image.width(), width);
        }
        EXPECT_NE(r.out.find("ended by ESC i"), std::string::npos);
        EXPECT_NE(r.out.find("ended by GS V 1"), std::string::npos);
        EXPECT_NE(r.out.find("  not drawn: ESC = 1"), std::string::npos) << r.out;
    }
}

TEST_F(VprinterProgram, AMissingPngFolderIsMadeWithItsParents) {
    const fs::path png = dir / "new" / "receipts";
    const auto r = run("--render " + (dir / "job.bin").string() + " --png-dir " + png.string());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::exists(png / "receipt-0001.png")) << r.out;
}

// The console: "status" gives each reply byte with what its bits say.
TEST_F(VprinterProgram, StatusSaysWhatTheBytesMean) {
    // The commands go to the console on standard input, ending with quit; each status prints the
    // four reply bytes in hex without 0x.
    const auto r = run("--listen 127.0.0.176:9100",
                       "cover open\nstatus\ndrawer open\nstatus\ndrawer closed\nstatus\nquit\n");
    ASSERT_EQ(r.status, 0) << r.out;
    // With the cover open, bytes 1 and 2 both read 16: drawer closed on byte 1 and cover open on
    // byte 2.
    EXPECT_NE(r.out.find("status 16 16 12 12\n"
                         "  DLE EOT 1 printer         16: drawer closed (0x04 set), on line (0x08 clear)\n"
                         "  DLE EOT 2 off-line cause  16: cover open (0x04 set)\n"
                         "  DLE EOT 3 error cause     12: no error\n"
                         "  DLE EOT 4 paper sensor    12: paper present\n"),
              std::string::npos)
        << r.out;
    // Opening the drawer clears 0x04 of byte 1, so it drops to 12 while byte 2 stays 16.
    EXPECT_NE(r.out.find("status 12 16 12 12\n  DLE EOT 1 printer         12: drawer open (0x04 clear)"),
              std::string::npos)
        << r.out;
    // The last status line printed is the one after the drawer closes again, and it must read the
    // same as the first.
    EXPECT_EQ(r.out.rfind("status 16 16 12 12"), r.out.rfind("status ")) << "closed again: " << r.out;
}

TEST_F(VprinterProgram, BadOptionsAreRefusedWithAReason) {
    std::ofstream(dir / "plain") << "x";
    // A png folder under a plain file cannot be made, which is a failed command (1), not a usage
    // error (2).
    const auto noDir = run("--render " + (dir / "job.bin").string() + " --png-dir " + (dir / "plain" / "png").string());
    EXPECT_EQ(noDir.status, 1);
    EXPECT_NE(noDir.out.find("cannot write PNG files to " + (dir / "plain" / "png").string() + ": "),
              std::string::npos)
        << noDir.out;
    // A negative number, a word and a fraction are each refused as usage errors (2).
    for (const char* ms : {"-5", "soon", "1.5"}) {
        // The \\n reaches printf as a backslash and an n, which printf turns into a newline.
        const auto r = run(std::string("--listen 127.0.0.176:9100 --drawer-ms ") + ms, "quit\\n");  // ends if taken
        EXPECT_EQ(r.status, 2) << ms;
        EXPECT_NE(r.out.find("give milliseconds"), std::string::npos) << r.out;
    }
    const auto noFile = run("--render " + (dir / "none.bin").string() + " --png-dir " + (dir / "png").string());
    EXPECT_EQ(noFile.status, 1);
    EXPECT_NE(noFile.out.find("cannot read"), std::string::npos) << noFile.out;
    // 57 is not a paper width the program takes, and the last run lacks --png-dir; both are usage
    // errors.
    EXPECT_EQ(run("--paper 57 --png-dir " + (dir / "png").string()).status, 2);
    EXPECT_EQ(run("--render " + (dir / "job.bin").string()).status, 2) << "--render needs --png-dir";
}

}  // namespace
