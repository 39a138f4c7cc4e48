// vornik-pos usb-add and usb-listed: the USB id table the udev rules and the
// driver's discovery read. A pair added by usb-add is found by usb-listed (what
// the udev rules ask) and by the driver's own reading of the table.
#include "AdminCommands.h"
#include "UsbIdCommands.h"

#include <conlink/detail/UsbPath.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace vornik;

namespace {

struct CliResult {
    int rc;
    std::string out, err;
};

// Runs a command in-process and returns its exit code and both outputs as strings.
CliResult cli(std::vector<std::string> args) {
    std::ostringstream out, err;
    const int rc = cli::runCli(args, out, err);
    return {rc, out.str(), err.str()};
}

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A table of the test's own, named by VORNIK_USB_IDS as the driver reads it.
class UsbIdTable : public testing::Test {
protected:
    // The table path is set in VORNIK_USB_IDS, but the file is not created, so each test decides
    // whether the table exists.
    void SetUp() override {
        std::string pattern = testing::TempDir() + "vornik-usbids-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_table = m_dir + "/usb-printers.conf";
        ::setenv("VORNIK_USB_IDS", m_table.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VORNIK_USB_IDS");
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    // Replaces the whole table with exactly this text and adds no line break.
    void write(const std::string& text) { std::ofstream(m_table) << text; }
    std::string m_dir, m_table;
};

TEST(UsbIdParse, AcceptsTheFormsUdevAndUsersWriteAndNothingElse) {
    // tag is the prefix the parsed id is for. A null id means the text must be refused. Accepted
    // forms are four hex digits, bare, with 0x or with the matching tag, in any case. They come
    // back as four upper-case digits without the tag. Wrong length, a non-hex digit, the other
    // tag, empty input, a bare 0x and a trailing space are refused.
    const struct {
        const char* text;
        const char* tag;
        const char* id;  // nullptr: refused
    } cases[] = {
        {"0fe6", "VID_", "0FE6"},   {"0x0FE6", "VID_", "0FE6"}, {"VID_0fe6", "VID_", "0FE6"},
        {"vid_0fe6", "VID_", "0FE6"}, {"PID_811e", "PID_", "811E"}, {"811E", "PID_", "811E"},
        {"fe6", "VID_", nullptr},    {"0fe66", "VID_", nullptr}, {"0fg6", "VID_", nullptr},
        {"PID_811e", "VID_", nullptr}, {"", "VID_", nullptr},    {"0x", "VID_", nullptr},
        {"0fe6 ", "VID_", nullptr},
    };
    for (const auto& c : cases) {
        const auto id = cli::parseUsbId(c.text, c.tag);
        if (c.id) {
            ASSERT_TRUE(id.has_value()) << c.text;
            EXPECT_EQ(*id, c.id) << c.text;
        } else {
            // value_or shows what was wrongly returned for a text that should have been refused.
            EXPECT_FALSE(id.has_value()) << c.text << " gave " << id.value_or("");
        }
    }
}

TEST_F(UsbIdTable, AnAddedPairIsListedForUdevAndFoundByTheDriverWithItsCommentsKept) {
    // The table starts with a comment line and an entry that has a trailing comment, and the new
    // pair is not in it yet. usb-listed answers 1 for "not listed".
    write("# my printers\nVID_FFFF PID_0001   # the placeholder\n");
    EXPECT_EQ(cli({"usb-listed", "0fe6", "811e"}).rc, 1);

    // A bare vendor id and a 0x product id are both accepted. The pair is appended as a tagged,
    // upper-case line ending in a line break. Every earlier line stays byte for byte, comments and
    // spacing included.
    const CliResult add = cli({"usb-add", "0fe6", "0x811E"});
    EXPECT_EQ(add.rc, 0) << add.err;
    EXPECT_NE(add.out.find("udevadm trigger"), std::string::npos) << add.out;
    EXPECT_EQ(readText(m_table), "# my printers\nVID_FFFF PID_0001   # the placeholder\nVID_0FE6 PID_811E\n");

    const CliResult listed = cli({"usb-listed", "0fe6", "811e"});  // as udev passes the ids: lower case
    EXPECT_EQ(listed.rc, 0);
    // usb-listed answers through its exit code alone and prints nothing.
    EXPECT_EQ(listed.out + listed.err, "");
    // The entry followed by a comment still matches, so trailing comments are ignored when the
    // table is read.
    EXPECT_EQ(cli({"usb-listed", "ffff", "0001"}).rc, 0);
    EXPECT_EQ(cli({"usb-listed", "0fe6", "811f"}).rc, 1);

    bool driverFinds = false;
    // The driver reads the same table through VORNIK_USB_IDS. Its pairs carry the tag and
    // upper-case digits.
    for (const auto& pair : devio::makerUsbIds())
        driverFinds = driverFinds || (pair.vendor == "VID_0FE6" && pair.product == "PID_811E");
    EXPECT_TRUE(driverFinds);
}

TEST_F(UsbIdTable, AddingAListedPairAgainChangesNothing) {
    // Matching ignores case. The table is not rewritten and no line break is added, even though
    // the file has none at its end.
    write("vid_0fe6 pid_811e");  // lower case, no final line break
    const CliResult again = cli({"usb-add", "VID_0FE6", "PID_811E"});
    EXPECT_EQ(again.rc, 0);
    EXPECT_NE(again.out.find("already"), std::string::npos) << again.out;
    EXPECT_EQ(readText(m_table), "vid_0fe6 pid_811e");
}

TEST_F(UsbIdTable, AMissingTableIsMadeWithItsExplanationAndAFileWithoutLineEndIsContinued) {
    // A missing table is created. It begins with the explanatory comment, then the pair on its own
    // line, with mode 0644.
    EXPECT_EQ(cli({"usb-add", "1234", "abcd"}).rc, 0);
    const std::string made = readText(m_table);
    EXPECT_EQ(made.rfind("# USB vendor/product pairs", 0), 0u) << made;
    EXPECT_NE(made.find("\nVID_1234 PID_ABCD\n"), std::string::npos) << made;
    struct stat st{};
    ASSERT_EQ(::stat(m_table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    // An existing table without a final line break gets one before the new line. Its 0640 mode
    // survives the append.
    write("VID_FFFF PID_0001");
    ::chmod(m_table.c_str(), 0640);
    EXPECT_EQ(cli({"usb-add", "1234", "abcd"}).rc, 0);
    EXPECT_EQ(readText(m_table), "VID_FFFF PID_0001\nVID_1234 PID_ABCD\n");
    ASSERT_EQ(::stat(m_table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the table keeps its mode";
}

TEST_F(UsbIdTable, WrongIdsAndAnUnwritableTableAreRefusedWithTheReason) {
    write("VID_FFFF PID_0001\n");
    // Each entry pairs an argument list with the message that must appear on standard error. All
    // are refused with exit code 2, and the message names the offending argument.
    const struct {
        std::vector<std::string> args;
        const char* says;
    } wrong[] = {
        {{"usb-add", "0fe6"}, "needs a vendor and a product id"},
        {{"usb-add", "0fe6", "811e", "x"}, "needs a vendor and a product id"},
        {{"usb-add", "0fe", "811e"}, "'0fe' is not a USB id"},
        {{"usb-add", "0fe6", "PID_81"}, "'PID_81' is not a USB id"},
    };
    for (const auto& c : wrong) {
        const CliResult r = cli(c.args);
        EXPECT_EQ(r.rc, 2) << c.says;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    }
    // A malformed id for usb-listed is exit code 2, kept apart from 1 (valid but not listed). The
    // table is unchanged after all these refusals.
    EXPECT_EQ(cli({"usb-listed", "zzzz", "0001"}).rc, 2);
    EXPECT_EQ(readText(m_table), "VID_FFFF PID_0001\n");

    // A table in a folder that does not exist cannot be written: the file and the reason are named.
    ::setenv("VORNIK_USB_IDS", (m_dir + "/missing/usb-printers.conf").c_str(), 1);
    // A write failure is exit code 1. The message names the table's path and the system's error
    // text.
    const CliResult r = cli({"usb-add", "0fe6", "811e"});
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(m_dir + "/missing/usb-printers.conf"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

}  // namespace
