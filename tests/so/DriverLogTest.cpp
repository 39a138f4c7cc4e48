/*
 * Tests for the driver log: the fixed text layout of a line, how a drive index chooses a folder
 * under the root named by VORNIK_LOG_ROOT, which lines CFileLog keeps or drops by verbosity and
 * location, that destruction writes every queued line in each thread's order, how a log file that
 * cannot be opened is reported once on standard error, and the hex dump texts for commands and
 * wide strings. The fixture gives each test an empty root of its own through that environment
 * variable, which logFilePath reads, and removes the root afterwards.
 */
#include "infra/DriverLog.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vornik::so;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Splits on newlines; a final newline adds no empty entry, so the size equals the number of log
// lines.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class DriverLog : public testing::Test {
protected:
    void SetUp() override {
        root = testing::TempDir() + "vornik-log-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(root);  // a process id can come again: start from nothing
        ::setenv("VORNIK_LOG_ROOT", root.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VORNIK_LOG_ROOT");
        std::filesystem::remove_all(root);
    }
    std::string root;
};

// Layout: month/day/year, the time with milliseconds padded to three digits (7 gives .007), two
// spaces, the level, three spaces, the tag padded to 16 columns ("CDevice" plus nine spaces), then
// the text and a newline. A newline inside the text is written as it is.
TEST(LogLine, HasTheFixedFieldLayout) {
    std::tm t{};
    // std::tm counts years from 1900.
    t.tm_year = 2025 - 1900;
    t.tm_mon = 0;
    t.tm_mday = 21;
    t.tm_hour = 3;
    t.tm_min = 43;
    t.tm_sec = 44;
    EXPECT_EQ(formatLogLine({4, ">>> GetRegETHSettings", "CDevice"}, t, 123),
              "01/21/2025 03:43:44.123  4   CDevice         >>> GetRegETHSettings\n");
    EXPECT_EQ(formatLogLine({5, "x", "ZoriraRIdirOzereza"}, t, 7),
              "01/21/2025 03:43:44.007  5   ZoriraRIdirOzereza x\n")
        << "a long tag is written whole, then one space";
    EXPECT_EQ(formatLogLine({1, "a\nb", "T"}, t, 0), "01/21/2025 03:43:44.000  1   T               a\nb\n");
}

// Indexes 0 to 6 pick folders c to i; 9 and -1 fall back to c.
TEST_F(DriverLog, DriveIndexesMapToFoldersUnderTheRoot) {
    EXPECT_EQ(logFilePath(0), root + "/c/Vornik_Opos_Driver.log");
    EXPECT_EQ(logFilePath(1), root + "/d/Vornik_Opos_Driver.log");
    EXPECT_EQ(logFilePath(6), root + "/i/Vornik_Opos_Driver.log");
    EXPECT_EQ(logFilePath(9), root + "/c/Vornik_Opos_Driver.log");
    EXPECT_EQ(logFilePath(-1), root + "/c/Vornik_Opos_Driver.log");
}

// A new CFileLog starts at verbosity 0, so the first line is dropped; at verbosity 4 level 5 is
// dropped and level 4 is kept. Location 9 writes to the c folder, the same as index 0.
TEST_F(DriverLog, WritesOnlyLinesAtOrBelowTheVerbosity) {
    {
        CFileLog log;
        log.SetLocation(9);
        log.Log(1, "T", "dropped at verbosity 0");
        log.SetVerbosity(4);
        log.Log(5, "T", "dropped at verbosity 4");
        log.Log(4, "T", "kept");
    }
    auto got = lines(readFile(logFilePath(0)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(std::regex_match(got[0], std::regex(R"(\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\.\d{3}  4   T               kept)")))
        << got[0];
}

// A line logged before any SetLocation is discarded, not held, so after the flush and location 2
// only "late" is in the file.
TEST_F(DriverLog, LinesBeforeTheFirstLocationGoNowhere) {
    {
        CFileLog log;
        log.SetVerbosity(6);
        log.Log(1, "T", "early");
        ASSERT_TRUE(log.flush(2000));
        log.SetLocation(2);
        log.Log(1, "T", "late");
    }
    auto got = lines(readFile(logFilePath(2)));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_NE(got[0].find("late"), std::string::npos);
}

// Setting the same location again keeps writing to the same file, and a new location sends later
// lines to its own folder: two lines end up under c and one under f.
TEST_F(DriverLog, ASecondLocationReopensAndKeepsLogging) {
    {
        CFileLog log;
        log.SetVerbosity(6);
        log.SetLocation(0);
        log.Log(1, "T", "first");
        ASSERT_TRUE(log.flush(2000));
        log.SetLocation(0);  // a second device opened: same file, still written
        log.Log(1, "T", "second");
        ASSERT_TRUE(log.flush(2000));
        log.SetLocation(3);
        log.Log(1, "T", "third");
    }
    EXPECT_EQ(lines(readFile(logFilePath(0))).size(), 2u);
    EXPECT_EQ(lines(readFile(logFilePath(3))).size(), 1u);
}

// Four threads log 500 lines each with tags T0 to T3. The file must hold all 2000 lines, and for
// each tag the numbers must run 0, 1, 2 without gaps, although lines from different threads may
// interleave.
TEST_F(DriverLog, DestructionDrainsTheQueueAndKeepsEachThreadsOrder) {
    constexpr int kThreads = 4, kLines = 500;
    {
        CFileLog log;
        log.SetVerbosity(6);
        log.SetLocation(1);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < kLines; ++i) log.Log(3, "T" + std::to_string(t), std::to_string(i));
            });
        for (auto& th : threads) th.join();
    }  // lines still queued are written before the destructor returns
    auto got = lines(readFile(logFilePath(1)));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& l : got) {
        // Date, time, level and padding take 29 characters, so the tag starts at column 29 and its
        // digit is at 30; the 16-column tag field ends at 45, where the number begins.
        int t = l[30] - '0';  // "T<n>" starts the tag field at column 29
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(std::stoi(l.substr(45)), next[t]++) << l;
    }
}

// Overlapping matches count, since each search resumes one character after the previous hit.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A log file the process may not open loses every line; the first open that
// fails says so on standard error, with the file and the system's reason, and
// the opens of the other devices the process opens say nothing more.
TEST_F(DriverLog, AFileThatCannotBeOpenedIsSaidOnceWithItsReason) {
    // The root is made a plain file, so the c folder under it cannot be created and the open fails
    // with the system's "Not a directory" text.
    std::filesystem::create_directories(root);
    const std::string notAFolder = root + "/plain-file";
    std::ofstream(notAFolder) << "x";
    ::setenv("VORNIK_LOG_ROOT", notAFolder.c_str(), 1);
    testing::internal::CaptureStderr();
    {
        CFileLog log;
        log.SetVerbosity(4);
        log.SetLocation(0);
        log.SetLocation(0);  // a second device of the same process
        log.Log(1, "T", "lost");
    }
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count(said, "cannot be opened"), 1u) << said;
    EXPECT_NE(said.find(notAFolder + "/c/Vornik_Opos_Driver.log"), std::string::npos) << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;

    // Verbosity 0 loses nothing: nothing to say.
    testing::internal::CaptureStderr();
    {
        CFileLog log;
        log.SetLocation(1);
    }
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, "");
}

// The log file of an installation, made by root with mode 0644, opened by a
// POS application that runs as an ordinary user (a child process that gives
// up root first).
TEST_F(DriverLog, AnOrdinaryUserIsToldTheLogIsNotWritable) {
#if defined(__SANITIZE_THREAD__)
    // A forked child of a ThreadSanitizer process cannot change its user:
    // setuid must reach every thread, the sanitizer's own among them.
    GTEST_SKIP() << "setuid in a forked child does not work under ThreadSanitizer";
#endif
    // The file is made world-readable but not writable by others. A run as root then switches to
    // an unprivileged user in the child; a run without root cannot change user, so it makes the
    // file read-only for its own user instead.
    const std::string file = logFilePath(0);
    std::filesystem::create_directories(root + "/c");
    ::chmod(root.c_str(), 0755);  // the ordinary user may reach the file, not write it
    ::chmod((root + "/c").c_str(), 0755);
    std::ofstream(file) << "";
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    const bool asRoot = ::geteuid() == 0;
    if (!asRoot) {
        ASSERT_EQ(::chmod(file.c_str(), 0444), 0);  // not root: a read-only file does it
    }

    // The child's standard error goes into the pipe, so the parent can read what the log reported.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(fds[1], STDERR_FILENO);
        // Groups, group and user are given up in that order, because after setuid the process
        // could no longer change its groups; exit code 3 marks a failed switch, and _exit ends the
        // child without running the exit handlers and destructors copied from the parent.
        if (asRoot && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
        {
            CFileLog log;
            log.SetVerbosity(2);
            log.SetLocation(0);
            log.SetLocation(0);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string said;
    char buffer[512];
    // Reads until end of file, which comes only once every write end is closed: the parent closes
    // its own copy above, and the child's copies close when it exits.
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Exit status 0 also shows that the user switch succeeded.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not give up root";
    EXPECT_EQ(count(said, "cannot be opened"), 1u) << said;
    EXPECT_NE(said.find(file), std::string::npos) << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
}

// Each byte is written as 0x plus two uppercase hex digits and a comma, with a newline after every
// sixteenth byte; i * 17 gives 0x00, 0x11 and so on up to 0xFF.
TEST(Dumps, CommandBytesSixteenToARow) {
    std::vector<unsigned char> sixteen(16);
    for (int i = 0; i < 16; ++i) sixteen[i] = static_cast<unsigned char>(i * 17);
    EXPECT_EQ(dumpCmdText(sixteen.data(), 16),
              "SendCmd:len=16=================\n"
              "0x00,0x11,0x22,0x33,0x44,0x55,0x66,0x77,0x88,0x99,0xAA,0xBB,0xCC,0xDD,0xEE,0xFF,\n");
    const unsigned char three[] = {0x1B, 0x40, 0x0A};
    // Fewer than sixteen bytes end without a newline.
    EXPECT_EQ(dumpCmdText(three, 3), "SendCmd:len=3=================\n0x1B,0x40,0x0A,");
    EXPECT_EQ(dumpCmdText(nullptr, 0), "SendCmd:len=0=================\n");
    std::vector<unsigned char> seventeen(17, 1);
    // The header for 17 bytes is 32 characters and sixteen "0x01," entries take 80, so what
    // follows is the newline and the seventeenth byte.
    EXPECT_EQ(dumpCmdText(seventeen.data(), 17).substr(32 + 16 * 5), "\n0x01,");
}

// Wide text is counted in UTF-16 units up to the NUL, and each unit is written with four hex
// digits; an empty string and a null pointer both give length 0.
TEST(Dumps, WideCharactersUpToTheNul) {
    EXPECT_EQ(dumpDataText(u"A\u6d4b"), "dumpData:len=2=================\n0x0041,0x6D4B,");
    EXPECT_EQ(dumpDataText(u""), "dumpData:len=0=================\n");
    EXPECT_EQ(dumpDataText(nullptr), "dumpData:len=0=================\n");
}

}  // namespace
