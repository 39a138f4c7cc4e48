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

struct Run {
    int status = -1;
    std::string out;
};

Run run(const std::string& args) {
    Run r;
    FILE* p = ::popen((std::string(VPRINTER_PATH) + " " + args + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) r.out += buf;
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

class VprinterProgram : public testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) / ("vprinter-render-" + std::to_string(::getpid()));
        fs::create_directories(dir / "png");
        std::ofstream(dir / "job.bin", std::ios::binary) << "first\n\x1b=\x01\x1bi" << "second\n\x1d" "V\x01" << "tail\n";
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(VprinterProgram, RenderWritesOnePngPerReceiptAndSaysWhere) {
    for (const auto& [paper, width] : {std::pair<const char*, int>{"80", 576}, {"58", 384}}) {
        const auto r = run("--render " + (dir / "job.bin").string() + " --png-dir " + (dir / "png").string() + " --paper " + paper);
        ASSERT_EQ(r.status, 0) << r.out;
        for (const char* name : {"receipt-0001.png", "receipt-0002.png", "receipt-0003.png"}) {
            const std::string path = (dir / "png" / name).string();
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

TEST_F(VprinterProgram, BadOptionsAreRefusedWithAReason) {
    const auto noDir = run("--render " + (dir / "job.bin").string() + " --png-dir " + (dir / "missing").string());
    EXPECT_EQ(noDir.status, 1);
    EXPECT_NE(noDir.out.find("not a writable folder"), std::string::npos) << noDir.out;
    const auto noFile = run("--render " + (dir / "none.bin").string() + " --png-dir " + (dir / "png").string());
    EXPECT_EQ(noFile.status, 1);
    EXPECT_NE(noFile.out.find("cannot read"), std::string::npos) << noFile.out;
    EXPECT_EQ(run("--paper 57 --png-dir " + (dir / "png").string()).status, 2);
    EXPECT_EQ(run("--render " + (dir / "job.bin").string()).status, 2) << "--render needs --png-dir";
}

}  // namespace
