// vornik-pos: its value checks, the entries it writes (compared with the
// configuration tool's writer), its change and delete flows, and test/status
// against the virtual printer.
#include "AdminCommands.h"
#include "LdnOptions.h"
#include "VirtualPrinter.h"
#include "configtool/LdnRegistry.h"
#include "platform/Clock.h"
#include "platform/CodePages.h"
#include "platform/Com.h"
#include "platform/Registry.h"

#include <vornik/OposControl.h>

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace vornik;
using namespace vornik::configtool;
using platform::utf16ToUtf8;

namespace {

struct CliRun {
    int rc;
    std::string out, err;
};

CliRun cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int rc = cli::runCli(args, out, err);
    return {rc, out.str(), err.str()};
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Runs the vornik-pos program in a process of its own, as the user uid (-1:
// this process's user), with the registry and environment of this process.
// The program as another user can run it: the build tree may sit in a folder
// only its owner may enter (a CI clone under a private temporary folder), so
// vornik-pos and the libraries beside it are copied once into a folder
// everyone may read. Its libraries are then found through LD_LIBRARY_PATH.
const std::string& programForOtherUsers() {
    static const std::string copy = [] {
        char dir[] = "/tmp/vornik-cli-test-XXXXXX";
        if (!::mkdtemp(dir) || ::chmod(dir, 0755) != 0) return std::string();
        namespace fs = std::filesystem;
        const fs::path program(VORNIK_POS_PATH);
        std::error_code ec;
        fs::copy_file(program, fs::path(dir) / "vornik-pos", ec);
        for (const auto& entry : fs::directory_iterator(program.parent_path().parent_path() / "lib", ec))
            if (entry.path().filename().string().find(".so") != std::string::npos)
                fs::copy(entry.path(), fs::path(dir) / entry.path().filename(),
                         fs::copy_options::copy_symlinks | fs::copy_options::skip_existing, ec);
        ::chmod((std::string(dir) + "/vornik-pos").c_str(), 0755);
        return std::string(dir);
    }();
    // Removed when the test program ends (a static's destructor runs then).
    static const struct Removed {
        const std::string& path;
        ~Removed() {
            std::error_code ignored;
            if (!path.empty()) std::filesystem::remove_all(path, ignored);
        }
    } removed{copy};
    return copy;
}

CliRun program(std::vector<std::string> args, uid_t uid = static_cast<uid_t>(-1)) {
    const bool otherUser = uid != static_cast<uid_t>(-1);
    const std::string path = otherUser ? programForOtherUsers() + "/vornik-pos" : std::string(VORNIK_POS_PATH);
    args.insert(args.begin(), {path, "--registry", platform::registryPath()});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {-1, "", "no pipe"};
    const pid_t child = ::fork();
    if (child < 0) return {-1, "", "no fork"};
    if (child == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        ::dup2(err[1], STDERR_FILENO);
        ::close(out[0]);
        ::close(err[0]);
        if (otherUser && (::setgroups(0, nullptr) != 0 || ::setgid(uid) != 0 || ::setuid(uid) != 0)) ::_exit(125);
        if (otherUser) ::setenv("LD_LIBRARY_PATH", programForOtherUsers().c_str(), 1);
        ::execv(argv[0], argv.data());
        ::_exit(126);
    }
    ::close(out[1]);
    ::close(err[1]);
    CliRun run{-1, readAll(out[0]), readAll(err[0])};
    int status = 0;
    ::waitpid(child, &status, 0);
    run.rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Every value of an LDN key, name -> (type, bytes).
std::map<std::u16string, std::pair<platform::DWORD, std::vector<std::uint8_t>>> keyValues(std::u16string_view cls,
                                                                                        std::u16string_view ldn) {
    std::map<std::u16string, std::pair<platform::DWORD, std::vector<std::uint8_t>>> values;
    platform::HKEY key = nullptr;
    const std::u16string path = std::u16string(kServiceOposKey) + u"\\" + std::u16string(cls) + u"\\" + std::u16string(ldn);
    if (platform::RegOpenKeyExW(platform::HKEY_LOCAL_MACHINE, path, &key) != platform::ERROR_SUCCESS) return values;
    for (platform::DWORD i = 0;; ++i) {
        std::u16string name;
        platform::DWORD type = 0;
        std::vector<std::uint8_t> data;
        if (platform::RegEnumValueW(key, i, &name, &type, &data) != platform::ERROR_SUCCESS) break;
        values[name] = {type, data};
    }
    platform::RegCloseKey(key);
    return values;
}

// A registry file of the test's own, in a folder removed afterwards.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        std::string pattern = testing::TempDir() + "vornik-cli-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        platform::setRegistryPath(m_dir + "/registry.db");
        ::setenv("VORNIK_LOG_ROOT", (m_dir + "/log").c_str(), 1);
        ::setenv("VORNIK_LOCK_DIR", (m_dir + "/locks").c_str(), 1);
    }
    void TearDown() override {
        platform::setRegistryPath("");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    std::string m_dir;
};

TEST_F(CliTest, WrongValuesAreRefusedWithTheirReasonAndNothingIsStored) {
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{"add-printer", "P", "--net", "192.0.2.300"}, "not an IPv4 address"},
        {{"add-printer", "P", "--net", "192.0.2.10:9100"}, "port is always 9100"},
        {{"add-printer", "P", "--net", "printer.local"}, "not an IPv4 address"},
        {{"add-printer", "P", "--serial", "ttyUSB0", "--baud", "12345"}, "not a baud rate"},
        {{"add-printer", "P", "--serial", "ttyUSB0", "--baud", "-9600"}, "not a baud rate"},
        {{"add-printer", "P", "--serial", "ttyUSB0", "--parity", "sometimes"}, "give none, odd, even"},
        {{"add-printer", "P", "--serial", "ttyUSB0", "--stop-bits", "1.5"}, "one and a half"},
        {{"add-printer", "P", "--serial", "ttyUSB0", "--data-bits", "9"}, "5, 6, 7 or 8"},
        {{"add-printer", "P", "--serial", "ttyUSB0", "--flow", "magic"}, "none, hardware or xonxoff"},
        {{"add-printer", "P", "--serial", "tty/USB0"}, "holds no '/'"},
        {{"add-printer", "P", "--serial", "ttyUSB0123456789012345678901234"}, "at most 27"},
        {{"add-printer", "P", "--net", "192.0.2.10", "--baud", "9600"}, "belong to a serial printer"},
        {{"add-printer", "P", "--net", "192.0.2.10", "--serial", "ttyS0"}, "one interface only"},
        {{"add-printer", "P", "--usb", "usb-printer-1"}, "give auto, a device path"},
        {{"add-printer", "P", "--lpt", ""}, "port name is empty"},
        {{"add-printer", "P", "--queue", "Front desk"}, "holds no blanks"},
        {{"add-printer", "P", "--queue", ""}, "queue name is empty"},
        {{"add-printer", "P", "--queue", "Receipt", "--net", "192.0.2.10"}, "one interface only"},
        {{"add-printer", "P", "--bluetooth", "00:11"}, "unknown option --bluetooth"},
        {{"add-printer", "P", "--net"}, "--net needs a value"},
        {{"add-printer", "P"}, "a new printer needs its interface"},
        {{"add-printer", "P", "--net", "192.0.2.10", "--paper", "76"}, "give 80 or 58"},
        {{"add-printer", "P", "--net", "192.0.2.10", "--code-page", "77"}, "not one of the printer's code pages"},
        {{"add-printer", "P", "--net", "192.0.2.10", "--code-page", "klingon"}, "not one of the printer's code pages"},
        {{"add-printer", "P", "--net", "192.0.2.10", "--model", "80; rm"}, "--model"},
        {{"add-printer", "A\\B", "--net", "192.0.2.10"}, "printer LDN 'A\\B'"},
        {{"add-printer", "", "--net", "192.0.2.10"}, "printer LDN ''"},
        {{"add-drawer", "P", "--printer", "Nobody"}, "no such printer LDN"},
        {{"add-drawer", "P"}, "needs --printer"},
        {{"add-drawer", "P", "--printer", "X", "--pin", "3"}, "give 2 or 5"},
        {{"add-drawer", "P", "--printer", "X", "--pulse-on", "256"}, "0-255"},
        {{"log", "--level", "7"}, "give 0-6"},
        {{"log", "--location", "z"}, "drive letter c-i"},
        {{"frobnicate"}, "unknown command"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : "") + " " +
                     (c.args.size() > 3 ? c.args[2] + " " + c.args[3] : ""));
        const CliRun run = cli(c.args);
        EXPECT_EQ(run.rc, 2);
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_FALSE(LdnRegistryEntry(kPrinterClass, u"P").Exists());
        EXPECT_FALSE(LdnRegistryEntry(kDrawerClass, u"P").Exists());
    }
}

// For each interface, the CLI's key equals the one the configuration tool's
// writer makes from the same settings.
TEST_F(CliTest, WritesTheEntriesTheConfigurationToolWrites) {
    PrinterEntry serial{u"COM", {}, 1, 2};
    serial.port.serial = {u"ttyUSB0", 9600, 7, 2, 2, 1};
    PrinterEntry net{u"ENet", {}, 0, 255};
    net.port.ipAddress = u"192.0.2.10";
    PrinterEntry unicode{u"ENet", {}, 0, 997};
    unicode.port.ipAddress = u"192.0.2.10";
    PrinterEntry table250{u"ENet", {}, 0, 250};
    table250.port.ipAddress = u"192.0.2.10";
    PrinterEntry usb{u"USB", {}, 0, 0};
    usb.port.usb = {true, u"VID_ffff&PID_0001", u"\\\\?\\usb#vid_ffff&pid_0001#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"};
    PrinterEntry lpt{u"LPT", {}, 0, 0};
    lpt.port.lptPort = u"lp0:";
    PrinterEntry queue{u"Printer", {}, 0, 0};
    queue.port.queueName = u"Receipt_1";
    const struct {
        std::vector<std::string> args;
        PrinterEntry entry;
    } cases[] = {
        {{"--serial", "ttyUSB0", "--baud", "9600", "--data-bits", "7", "--parity", "even", "--stop-bits", "2", "--flow",
          "hardware", "--paper", "58", "--code-page", "CP850"},
         serial},
        {{"--net", "192.0.2.10", "--code-page", "255"}, net},
        // The driver's Unicode mode by name or number; the printer's own UNICODE table keeps its number.
        {{"--net", "192.0.2.10", "--code-page", "unicode"}, unicode},
        {{"--net", "192.0.2.10", "--code-page", "997"}, unicode},
        {{"--net", "192.0.2.10", "--code-page", "250"}, table250},
        {{"--usb", "\\\\?\\usb#vid_ffff&pid_0001#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"}, usb},
        {{"--lpt", "lp0:"}, lpt},
        {{"--queue", "Receipt_1"}, queue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        std::vector<std::string> args = {"add-printer", "FromCli"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun run = cli(args);
        ASSERT_EQ(run.rc, 0) << run.err;
        ASSERT_EQ(SavePrinterEntry(u"FromTool", c.entry), platform::ERROR_SUCCESS);
        const auto fromCli = keyValues(kPrinterClass, u"FromCli");
        EXPECT_FALSE(fromCli.empty());
        EXPECT_EQ(fromCli, keyValues(kPrinterClass, u"FromTool"));
        DeletePrinterLdn(u"FromCli");
        DeletePrinterLdn(u"FromTool");
    }

    ASSERT_EQ(cli({"add-printer", "R", "--net", "192.0.2.10"}).rc, 0);
    ASSERT_EQ(cli({"add-drawer", "FromCli", "--printer", "r", "--pin", "5", "--pulse-on", "20", "--pulse-off", "40"}).rc, 0);
    ASSERT_EQ(SaveDrawerEntry(u"FromTool", u"R", 5, 40, 20), platform::ERROR_SUCCESS);
    EXPECT_EQ(keyValues(kDrawerClass, u"FromCli"), keyValues(kDrawerClass, u"FromTool"));
    EXPECT_EQ(LdnRegistryEntry(kDrawerClass, u"FromCli").ReadString(value::Uses), u"R");  // the stored spelling
}

TEST_F(CliTest, ChangingAPrinterKeepsWhatWasNotGiven) {
    ASSERT_EQ(cli({"add-printer", "P", "--serial", "ttyS0", "--baud", "9600", "--parity", "odd", "--paper", "58"}).rc, 0);
    ASSERT_EQ(cli({"add-printer", "P", "--parity", "none"}).rc, 0);
    LdnRegistryEntry key(kPrinterClass, u"P");
    EXPECT_EQ(key.ReadString(value::SerialPort), u"ttyS0");
    EXPECT_EQ(key.ReadInt(value::BaudRate), 9600);
    EXPECT_EQ(key.ReadString(value::Parity), u"0");
    EXPECT_EQ(key.ReadInt(value::PaperType), 1);

    // Another interface: the serial values go, as the configuration tool's save does.
    ASSERT_EQ(cli({"add-printer", "P", "--net", "192.0.2.20", "--model", "T80"}).rc, 0);
    EXPECT_EQ(key.ReadString(value::IOType), u"ENet");
    EXPECT_EQ(key.ReadString(value::SerialPort), u"");
    EXPECT_EQ(key.ReadString(value::Model), u"T80");
    EXPECT_EQ(key.ReadInt(value::PaperType), 1);
    // The model stays when it is not given again.
    ASSERT_EQ(cli({"add-printer", "P", "--paper", "80"}).rc, 0);
    EXPECT_EQ(key.ReadString(value::Model), u"T80");
    // A serial value for a network printer is refused.
    EXPECT_EQ(cli({"add-printer", "P", "--baud", "9600"}).rc, 2);

    const CliRun list = cli({"list"});
    EXPECT_NE(list.out.find("P  ENet  192.0.2.20"), std::string::npos) << list.out;
}

TEST_F(CliTest, DeleteRemovesOurLdnsAndLeavesOtherVendorsAlone) {
    ASSERT_EQ(cli({"add-printer", "P", "--net", "192.0.2.10"}).rc, 0);
    ASSERT_EQ(cli({"add-drawer", "D", "--printer", "P"}).rc, 0);
    EXPECT_EQ(LdnRegistryEntry(kDrawerClass, u"D").ReadInt(value::PulseOnTime), 50);
    EXPECT_EQ(LdnRegistryEntry(kDrawerClass, u"D").ReadInt(value::ConnectPin), 2);

    EXPECT_EQ(cli({"delete", "D"}).rc, 0);
    EXPECT_FALSE(LdnRegistryEntry(kDrawerClass, u"D").Exists());
    EXPECT_TRUE(LdnRegistryEntry(kPrinterClass, u"P").Exists());
    EXPECT_EQ(cli({"delete", "D"}).rc, 1);

    LdnRegistryEntry other(kPrinterClass, u"Theirs");
    ASSERT_EQ(other.WriteString(u"", u"Someone.Else.Printer"), platform::ERROR_SUCCESS);
    const CliRun del = cli({"delete", "Theirs"});
    EXPECT_EQ(del.rc, 1);
    EXPECT_NE(del.err.find("another vendor"), std::string::npos);
    EXPECT_TRUE(other.Exists());
    EXPECT_EQ(cli({"add-printer", "Theirs", "--net", "192.0.2.10"}).rc, 2);
    EXPECT_EQ(other.ReadString(u""), u"Someone.Else.Printer");
}

TEST_F(CliTest, LogSettingsTakeNumbersNamesAndDriveLetters) {
    LdnRegistryEntry vendor(u"", u"");
    // The driver logs nothing unless the vendor key holds both values.
    ASSERT_EQ(cli({"log", "--level", "3"}).rc, 0);
    EXPECT_EQ(vendor.ReadVendorString(value::LogLocation), u"0");
    ASSERT_EQ(cli({"log", "--level", "functiontrace", "--location", "E:"}).rc, 0);
    EXPECT_EQ(vendor.ReadVendorInt(value::LogVerbosity), 4);
    EXPECT_EQ(vendor.ReadVendorInt(value::LogLocation), 2);
    EXPECT_EQ(vendor.ReadVendorString(value::PrimaryConfig), u"Vornik");
    ASSERT_EQ(cli({"log", "--level", "6"}).rc, 0);
    EXPECT_EQ(vendor.ReadVendorInt(value::LogVerbosity), 6);
    EXPECT_EQ(vendor.ReadVendorInt(value::LogLocation), 2);
}

TEST_F(CliTest, RegisterWritesTheLibraryPathAndUnregisterRemovesIt) {
    const CliRun reg = cli({"register"});
    ASSERT_EQ(reg.rc, 0) << reg.err;
    const std::u16string clsid = platform::getClassesRootString(u"Vornik.Opos.Printer\\CLSID", u"");
    ASSERT_FALSE(clsid.empty());
    const std::string module = utf16ToUtf8(platform::getClassesRootString(u"CLSID\\" + clsid + u"\\InprocServer32", u""));
    EXPECT_TRUE(std::filesystem::equivalent(module, cli::defaultServiceLibrary())) << module;

    ASSERT_EQ(cli({"unregister"}).rc, 0);
    EXPECT_TRUE(platform::getClassesRootString(u"Vornik.Opos.Printer\\CLSID", u"").empty());

    const CliRun wrong = cli({"register", m_dir + "/libNothing.so"});
    EXPECT_EQ(wrong.rc, 1);
    EXPECT_NE(wrong.err.find("cannot load the service library"), std::string::npos);
}

// test and status through the control objects against the virtual printer.
TEST_F(CliTest, TestPrintsAReceiptAndReportsEveryResultInWords) {
    vprinter::VirtualPrinter device;
    std::string error;
    ASSERT_TRUE(device.listenTcp("127.0.0.171", 9100, &error)) << error;
    ASSERT_TRUE(device.start());
    ASSERT_EQ(cli({"register"}).rc, 0);
    ASSERT_EQ(cli({"add-printer", "Till", "--net", "127.0.0.171"}).rc, 0);
    ASSERT_EQ(cli({"add-drawer", "Cash", "--printer", "Till"}).rc, 0);

    const CliRun test = cli({"test", "Till"});
    EXPECT_EQ(test.rc, 0) << test.out;
    EXPECT_NE(test.out.find("PrintNormal(receipt): OPOS_SUCCESS (0)"), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("test passed"), std::string::npos);
    const auto bytes = device.received();
    const std::string received(bytes.begin(), bytes.end());
    EXPECT_NE(received.find("Vornik POS test receipt"), std::string::npos);
    EXPECT_NE(received.find("LDN: Till"), std::string::npos);

    device.setCoverOpen(true);
    const CliRun status = cli({"status", "Till"});
    EXPECT_NE(status.out.find("cover: open"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("drawer Cash:"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("drawer: closed"), std::string::npos) << status.out;

    const CliRun coverOpen = cli({"test", "Till"});
    EXPECT_EQ(coverOpen.rc, 1) << coverOpen.out;
    EXPECT_NE(coverOpen.out.find("test failed"), std::string::npos) << coverOpen.out;
    device.stop();
}

// The drawer's state is what the printer's drawer switch reports, not the
// value DrawerOpened has before the driver has asked.
TEST_F(CliTest, StatusOfADrawerIsWhatTheDrawerSwitchSays) {
    vprinter::VirtualPrinter device;
    std::string error;
    ASSERT_TRUE(device.listenTcp("127.0.0.177", 9100, &error)) << error;
    ASSERT_TRUE(device.start());
    ASSERT_EQ(cli({"register"}).rc, 0);
    ASSERT_EQ(cli({"add-printer", "Till", "--net", "127.0.0.177"}).rc, 0);
    ASSERT_EQ(cli({"add-drawer", "Cash", "--printer", "Till"}).rc, 0);
    for (const bool open : {true, false}) {
        SCOPED_TRACE(open ? "drawer open" : "drawer closed");
        device.setDrawerOpen(open);
        for (const char* ldn : {"Cash", "Till"}) {
            const CliRun status = cli({"status", ldn});
            EXPECT_EQ(status.rc, 0) << status.out;
            EXPECT_NE(status.out.find(std::string("drawer: ") + (open ? "open" : "closed") + "\n"), std::string::npos)
                << ldn << ":\n" << status.out;
        }
    }
    EXPECT_EQ(device.drawerKicks(), 0) << "status only asks";
    device.stop();
}

// "test DRAWER" kicks the drawer and says what the drawer switch reports
// after the kick, with the real result of OpenDrawer.
TEST_F(CliTest, TestOfADrawerKicksItAndSeesItOpen) {
    vprinter::VirtualPrinter device;
    std::string error;
    ASSERT_TRUE(device.listenTcp("127.0.0.178", 9100, &error)) << error;
    ASSERT_TRUE(device.start());
    ASSERT_EQ(cli({"register"}).rc, 0);
    ASSERT_EQ(cli({"add-printer", "Till", "--net", "127.0.0.178"}).rc, 0);
    ASSERT_EQ(cli({"add-drawer", "Cash", "--printer", "Till", "--pin", "5"}).rc, 0);

    const CliRun test = cli({"test", "Cash"});
    EXPECT_EQ(test.rc, 0) << test.out;
    EXPECT_EQ(device.drawerKicks(), 1);
    const auto bytes = device.received();
    const std::string kick = {0x1B, 0x70, 0x31, 50, 50};
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find(kick), std::string::npos) << "ESC p on pin 5";
    for (const char* line : {"drawer before the kick: closed\n", "OpenDrawer(): OPOS_SUCCESS (0)",
                             "drawer after the kick: open\n", "test passed\n"})
        EXPECT_NE(test.out.find(line), std::string::npos) << line << "\n" << test.out;
    device.stop();
}

// Another application (this test) holds the drawer: a status asks without
// the claim. It never calls an open drawer closed; once the driver asks the
// drawer switch when an unclaimed drawer is enabled, it says "open".
TEST_F(CliTest, StatusOfADrawerAnotherApplicationHolds) {
    vprinter::VirtualPrinter device;
    std::string error;
    ASSERT_TRUE(device.listenTcp("127.0.0.179", 9100, &error)) << error;
    ASSERT_TRUE(device.start());
    ASSERT_EQ(cli({"register"}).rc, 0);
    ASSERT_EQ(cli({"add-printer", "Till", "--net", "127.0.0.179"}).rc, 0);
    ASSERT_EQ(cli({"add-drawer", "Cash", "--printer", "Till"}).rc, 0);
    opos::CashDrawer holder;
    ASSERT_EQ(holder.Open(u"Cash"), 0);
    ASSERT_EQ(holder.ClaimDevice(1000), 0);
    device.setDrawerOpen(true);

    const CliRun status = program({"status", "Cash"});
    EXPECT_NE(status.out.find("ClaimDevice(1000): OPOS_E_CLAIMED (102)"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("asking without a claim"), std::string::npos) << status.out;
    EXPECT_EQ(status.out.find("drawer: closed"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("drawer: open\n"), std::string::npos) << status.out;
    EXPECT_TRUE(holder.Claimed()) << "the status took nothing from the holder";
    holder.Close();
    device.stop();
}

// A user who may not write the registry is told that, whatever the command,
// and not that the entry belongs to another vendor; nothing changes.
TEST_F(CliTest, AUserWithoutWriteRightsIsToldToBecomeRootOrJoinTheGroup) {
    ASSERT_EQ(cli({"add-printer", "P", "--net", "192.0.2.10"}).rc, 0);
    ASSERT_EQ(cli({"add-drawer", "D", "--printer", "P"}).rc, 0);
    // The ordinary user may read the registry, as on an installed system.
    ASSERT_EQ(::chmod(m_dir.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(platform::registryPath().c_str(), 0644), 0);
    const uid_t nobody = ::geteuid() == 0 ? 65534 : static_cast<uid_t>(-1);
    if (nobody == static_cast<uid_t>(-1)) {
        ASSERT_EQ(::chmod(platform::registryPath().c_str(), 0444), 0);
    }
    const auto before = keyValues(kPrinterClass, u"P");
    const std::vector<std::vector<std::string>> writes = {
        {"add-printer", "P", "--net", "192.0.2.11"}, {"add-printer", "New", "--net", "192.0.2.12"},
        {"add-drawer", "D", "--printer", "P", "--pin", "5"}, {"delete", "D"},
        {"log", "--level", "5"}, {"register"},
    };
    for (const auto& args : writes) {
        SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
        const CliRun run = program(args, nobody);
        EXPECT_EQ(run.rc, 1) << run.err;
        EXPECT_NE(run.err.find("run as root or as a member of the vornik group"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("another vendor"), std::string::npos) << run.err;
    }
    EXPECT_EQ(keyValues(kPrinterClass, u"P"), before);
    EXPECT_TRUE(LdnRegistryEntry(kDrawerClass, u"D").Exists());
    EXPECT_FALSE(LdnRegistryEntry(kPrinterClass, u"New").Exists());
    // Reading needs no rights.
    EXPECT_EQ(program({"list"}, nobody).rc, 0);
}

TEST_F(CliTest, TestOfAPrinterThatDoesNotAnswerNamesTheResult) {
    ASSERT_EQ(cli({"register"}).rc, 0);
    ASSERT_EQ(cli({"add-printer", "Gone", "--net", "127.0.0.172"}).rc, 0);
    const CliRun test = cli({"test", "Gone"});
    EXPECT_EQ(test.rc, 1);
    // A network printer is enabled without a connection (it may be switched
    // on later); the status query before the print finds nothing there.
    EXPECT_NE(test.out.find("OPOS_E_NOHARDWARE (107)"), std::string::npos) << test.out;
    EXPECT_NE(test.out.find("did not answer the status query"), std::string::npos) << test.out;
    EXPECT_EQ(test.out.find("CutPaper"), std::string::npos) << test.out;

    const CliRun missing = cli({"test", "Nobody"});
    EXPECT_EQ(missing.rc, 1);
    EXPECT_NE(missing.out.find("no printer or drawer LDN 'Nobody'"), std::string::npos);
}

TEST_F(CliTest, AnUnregisteredServiceLibraryGivesNoService) {
    ASSERT_EQ(cli({"add-printer", "P", "--net", "127.0.0.173"}).rc, 0);
    const CliRun test = cli({"test", "P"});
    EXPECT_EQ(test.rc, 1);
    EXPECT_NE(test.out.find("Open(\"P\"): OPOS_E_NOSERVICE (104)"), std::string::npos) << test.out;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    static platform::ScaledClock fastPauses(100);  // the driver's pauses, a hundred times shorter
    platform::setProcessClock(&fastPauses);
    return RUN_ALL_TESTS();
}
