// The tables, the message lookup, the command line and the settings dialogs'
// logic, without a display.
#include "LogicFakes.h"
#include "RegistryFixture.h"
#include "logic/CodePageTable.h"
#include "logic/CommandLine.h"
#include "logic/LogDialogLogic.h"
#include "logic/PoText.h"
#include "logic/PortDialogLogic.h"
#include "logic/PrinterPageLogic.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>

using namespace vornik::configtool;
using namespace vornik::platform;
using vornik::test::RecordingMessages;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Each key is looked up in the column its language id selects, and 0x0404 gets the English text.
// Keys match only exactly, so a lowercase key or one with a trailing blank finds nothing (nullopt)
// rather than a near match.
TEST(PoText, LanguageColumnAndExactKeys) {
    struct Case {
        const char* key;
        std::uint16_t langId;
        std::optional<std::u16string_view> text;
    };
    const Case cases[] = {
        {"PO_ERR_SELECT_PRINTER_TYPE", 0x0804, u"请选择打印机类型"},
        {"PO_ERR_SELECT_PRINTER_TYPE", 0x0409, u"Please Select Printer Type!"},
        {"PO_ERR_SELECT_PRINTER_TYPE", 0x0404, u"Please Select Printer Type!"},  // Traditional: English
        {"PO_ERR_PRINT_STATUS_IS_NOT_READY", 0x0804, u"操作失败，打印机未处于就绪状态"},
        {"PO_ERR_VERSION_NONSUPPORT_GETTING_RESULT", 0x0409, u"This version nonsupport to get setting result"},
        {"po_err_success", 0x0409, std::nullopt},
        {"PO_ERR_SUCCESS ", 0x0409, std::nullopt},
    };
    // The key and the id are streamed so that a failure names its case.
    for (const auto& c : cases) EXPECT_EQ(poText(c.key, c.langId), c.text) << c.key << " " << c.langId;
}

// The exported lookup writes into the caller's buffer only on a hit. A miss returns null and
// leaves the '#' fill untouched. A hit returns the buffer itself, holding the text and its NUL.
TEST(PoText, ExportedLookupFillsTheBufferOrLeavesIt) {
    char16_t buffer[260];
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_EQ(_BaseGetPOText("NO_SUCH_KEY", buffer), nullptr);
    EXPECT_EQ(buffer[0], u'#');
    ASSERT_EQ(_BaseGetPOText("PO_ERR_SUCCESS", buffer), buffer);
    const std::u16string text(buffer);
    // Which of the two texts comes back depends on the language in force, so either one is
    // accepted.
    EXPECT_TRUE(text == u"Success" || text == u"成功");
    // For "Success" (7 characters) the NUL sits at index 7, so index 8 must still hold '#'. The
    // lookup writes nothing past the NUL.
    EXPECT_EQ(buffer[text.size() + 1], u'#') << "the NUL and nothing after it";
}

// The table has 55 rows, and each spot-checked row pairs its shown name with the byte the commands
// carry. That byte is not the row's position: row 0 carries 255 and row 7 carries 0.
TEST(CodePages, TableRowsTheCommandsCarry) {
    const auto table = codePageTable();
    ASSERT_EQ(table.size(), 55u);
    struct Row {
        std::size_t position;
        std::u16string_view name;
        int byte;
    };
    const Row rows[] = {{0, u"CHINESE", 255}, {6, u"Kazakhstan", 249},   {7, u"CP437 [U.S.A., Standard Europe]", 0},
                        {16, u"CP755 [East Europe\uFF0CLatvian 2]", 9},   {17, u"Iran", 10},
                        {18, u"CP862 [Hebrew]", 15}, {22, u"CP858 Multilingual Latin \u2160+Euro)", 19},
                        {54, u"LAO1133", 51}};
    for (const auto& r : rows) {
        EXPECT_EQ(table[r.position].name, r.name) << r.position;
        EXPECT_EQ(table[r.position].byte, r.byte) << r.position;
    }
    // Every row is checked, so a byte from 11 through 14 anywhere in the table fails.
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_FALSE(table[i].byte >= 11 && table[i].byte <= 14) << "bytes 11-14 are not offered";
}

// codePageCommand(9600, 0, 1) must equal this exact 17-byte sequence. The cases below vary single
// positions of it: byte 2 and byte 8.
TEST(SetupCommands, Bytes) {
    EXPECT_EQ(PrinterPageLogic::codePageCommand(9600, 0, 1),
              (Bytes{0x1F, 0x73, 0x01, 0, 0, 0, 0, 0, 0x00, 0, 0x01, 0x1F, 0x72, 0x00, 0x1F, 0x74, 0x00}));
    // The six listed rates give indexes 0 to 5. Rates outside them (0, 2400) fall back to index 2,
    // the same as 19200.
    const std::pair<int, int> bauds[] = {{4800, 0}, {9600, 1}, {19200, 2}, {38400, 3}, {57600, 4},
                                         {115200, 5}, {0, 2},   {2400, 2}};
    for (auto [rate, index] : bauds) EXPECT_EQ(PrinterPageLogic::codePageCommand(rate, 255, 0)[2], index) << rate;
    // Byte 8 carries the code page byte exactly as passed, here 255.
    EXPECT_EQ(PrinterPageLogic::codePageCommand(19200, 255, 0)[8], 255);
    EXPECT_EQ(PrinterPageLogic::paperWidthCommand(0),
              (Bytes{0x1F, 0x1B, 0x1F, 0xA4, 0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x55}));
    // Only the last byte is checked for width 1. For width 0 it is 0x55, taken from the full
    // sequence above.
    EXPECT_EQ(PrinterPageLogic::paperWidthCommand(1).back(), 0x33);
}

// The result is true only for exactly one argument that equals "-Uninstall" in any letter case. A
// second argument, a leading or trailing blank, or a missing dash makes it false.
TEST(CommandLine, OnlyTheWordAloneUninstalls) {
    const std::pair<std::vector<std::string>, bool> cases[] = {
        {{"-Uninstall"}, true},          {{"-UNINSTALL"}, true},    {{"-uninstall"}, true},
        {{}, false},                     {{"-Uninstall", "x"}, false}, {{" -Uninstall"}, false},
        {{"-Uninstall "}, false},        {{"Uninstall"}, false},
    };
    for (const auto& [args, expected] : cases)
        EXPECT_EQ(isUninstallCommand(args), expected) << (args.empty() ? "(none)" : "'" + args[0] + "'");
}

// The constructor copies the given SerialSettings into settings.serial at once, so "earlier" is
// gone before any accept. Empty settings show the first listed port, 19200 as the rate, and index
// 0 for every other choice.
TEST(SerialDialog, DefaultsForAnLdnWithoutSerialValues) {
    PortSettings settings;
    settings.serial.serialPort = u"earlier";
    SerialDialogLogic dialog(settings, SerialSettings{}, {u"ttyS0", u"ttyUSB0"});
    EXPECT_EQ(settings.serial.serialPort, u"") << "the stored block is current at once";
    EXPECT_EQ(dialog.port, 0);
    EXPECT_EQ(SerialDialogLogic::kBaudRates[dialog.baud], u"19200");
    EXPECT_EQ(dialog.dataBits, 0);
    EXPECT_EQ(dialog.parity, 0);
    EXPECT_EQ(dialog.stopBits, 0);
    EXPECT_EQ(dialog.flowControl, 0);
}

// The first dialog is dropped without accept (the cancel path), so settings keep the stored block
// the constructor copied. The second accepts, so its choices overwrite the block. Values it does
// not change, such as byteSize 8, come from the stored block.
TEST(SerialDialog, OkTakesTheChoicesCancelKeepsTheStoredValues) {
    const SerialSettings stored{u"ttyUSB0", 9600, 8, 1, 2, 1};
    PortSettings settings;
    {
        SerialDialogLogic dialog(settings, stored, {u"ttyS0", u"ttyUSB0"});
        // The stored port ttyUSB0 is the second listed name, and 9600 is index 1 of kBaudRates.
        // Parity, stop bits and flow control show as the stored numbers themselves.
        EXPECT_EQ(dialog.port, 1) << "the stored port is selected";
        EXPECT_EQ(dialog.baud, 1);
        EXPECT_EQ(dialog.parity, 1);
        EXPECT_EQ(dialog.stopBits, 2);
        EXPECT_EQ(dialog.flowControl, 1);
    }  // cancelled
    EXPECT_EQ(settings.serial.serialPort, u"ttyUSB0");
    EXPECT_EQ(settings.serial.baudRate, 9600);
    SerialDialogLogic dialog(settings, stored, {u"ttyS0", u"ttyUSB0"});
    dialog.port = 0;
    dialog.baud = 4;    // 57600
    dialog.parity = 2;  // EVEN
    // The port is taken from portText, as the typed-port cases below show, so it is set together
    // with the index.
    dialog.portText = u"ttyS0";
    RecordingMessages messages;
    EXPECT_TRUE(dialog.accept(messages));
    EXPECT_EQ(settings.serial.serialPort, u"ttyS0");
    EXPECT_EQ(settings.serial.baudRate, 57600);
    EXPECT_EQ(settings.serial.parity, 2);
    EXPECT_EQ(settings.serial.byteSize, 8);
}

// With no listed ports and an empty stored port, the port index is -1. accept still returns true
// so that the dialog closes, but it writes nothing: the chosen baud index 5 is dropped and 4800
// stays.
TEST(SerialDialog, OkWithoutAPortChangesNothing) {
    PortSettings settings;
    SerialDialogLogic dialog(settings, SerialSettings{u"", 4800, 8, 0, 0, 0}, {});
    EXPECT_EQ(dialog.port, -1);
    dialog.baud = 5;
    RecordingMessages messages;
    EXPECT_TRUE(dialog.accept(messages)) << "the dialog closes";
    EXPECT_EQ(settings.serial.baudRate, 4800);
    EXPECT_EQ(settings.serial.serialPort, u"");
}

// Ports udev does not list: a stored one stays, a typed character device is
// taken, anything else is refused with the reason.
TEST(SerialDialog, TypedAndStoredPortsUdevDoesNotList) {
    // A pseudo-terminal gives a character device that exists only while this test holds it, to
    // stand as a typed port udev does not list.
    const int pty = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(pty, 0);
    const std::u16string ptyPath = utf8ToUtf16(::ptsname(pty));
    RecordingMessages messages;
    PortSettings settings;
    {
        // A stored port that is missing from the listed ones is appended after them and kept as
        // the text, not replaced by ttyS0.
        SerialDialogLogic dialog(settings, SerialSettings{u"/dev/rfcomm0", 9600, 8, 0, 0, 0}, {u"ttyS0"});
        EXPECT_EQ(dialog.ports(), (std::vector<std::u16string>{u"ttyS0", u"/dev/rfcomm0"}));
        EXPECT_EQ(dialog.portText, u"/dev/rfcomm0") << "the stored port is kept, not replaced by the first";
        EXPECT_TRUE(dialog.accept(messages));
        EXPECT_EQ(settings.serial.serialPort, u"/dev/rfcomm0");
    }
    // The file is created so that its refusal comes from being a plain file, not from being
    // missing.
    const std::string file = testing::TempDir() + "serial-not-a-device";
    std::fclose(std::fopen(file.c_str(), "w"));
    // A typed path is taken only when it names an existing character device under /dev. Otherwise
    // accept returns false, the stored ttyS0 stays, and exactly one message is shown.
    const std::pair<std::u16string, bool> cases[] = {
        {ptyPath, true},                      // a pseudo-terminal
        {u"/dev/null", true},                  // any character device
        {utf8ToUtf16(file), false},            // a plain file
        {u"/dev/vornik-no-such-port", false},  // missing
        {u"../etc/passwd", false},             // not a name under /dev
    };
    for (const auto& [typed, taken] : cases) {
        // Each case builds a new dialog over ttyS0, which resets settings.serial first, so a
        // refusal shows as ttyS0 left in place.
        SerialDialogLogic dialog(settings, SerialSettings{u"ttyS0", 9600, 8, 0, 0, 0}, {u"ttyS0"});
        dialog.portText = typed;
        EXPECT_EQ(dialog.accept(messages), taken) << utf16ToUtf8(typed);
        EXPECT_EQ(settings.serial.serialPort, taken ? typed : u"ttyS0") << utf16ToUtf8(typed);
        // take() returns the messages recorded since the last take, so each case counts only its
        // own.
        EXPECT_EQ(messages.take().size(), taken ? 0u : 1u) << utf16ToUtf8(typed);
    }
    std::remove(file.c_str());
    ::close(pty);
}

// displayProblem reads the environment through the given lookup, so each case sets variables
// without touching the process's own. An empty DISPLAY counts as absent. A set DISPLAY or
// WAYLAND_DISPLAY, QT_QPA_PLATFORM offscreen, or the "-platform offscreen" arguments each clear
// the problem.
TEST(CommandLine, WithoutADisplayTheWindowIsNotTried) {
    struct Case {
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        bool problem;
    };
    const Case cases[] = {
        {{}, {}, true},
        {{{"DISPLAY", ""}}, {}, true},
        {{{"DISPLAY", ":0"}}, {}, false},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, {}, false},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, {}, false},
        {{}, {"-platform", "offscreen"}, false},
    };
    for (const auto& c : cases) {
        // A name missing from the case's map reads as null, as an unset variable does.
        const std::string problem = displayProblem(c.args, [&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(!problem.empty(), c.problem) << c.env.size() << " " << c.args.size();
    }
}

// Of the five names, only "lp0:" and "LPT1:" are offered; "usb/lp1:", "ttyS0:" and "lp2" without
// its colon are not. Index 1 stores "LPT1:". With no ports, OK is disabled and accept refuses.
TEST(LptDialog, OffersOnlyParallelPorts) {
    PortSettings settings;
    LptDialogLogic dialog(settings, {u"usb/lp1:", u"lp0:", u"LPT1:", u"ttyS0:", u"lp2"});
    EXPECT_EQ(dialog.ports(), (std::vector<std::u16string>{u"lp0:", u"LPT1:"}));
    EXPECT_TRUE(dialog.okEnabled());
    dialog.port = 1;
    ASSERT_TRUE(dialog.accept());
    EXPECT_EQ(settings.lptPort, u"LPT1:");
    LptDialogLogic none(settings, {});
    EXPECT_FALSE(none.okEnabled());
    EXPECT_FALSE(none.accept());
}

// The id table is pointed at the source tree's file, overriding what the process was started with.
// An empty rebuild leaves nothing to choose. Of the two paths, only the one whose ids the table
// holds (vid_ffff) is kept. Its name is the vid&pid part of the path, and it is selected at once.
TEST(UsbDialog, KeepsThisMakersPrintersWhateverTheLetterCase) {
    ::setenv("VORNIK_USB_IDS", (std::string(SOURCE_DIR) + "/data/usb-printers.conf").c_str(), 1);
    PortSettings settings;
    UsbDialogLogic dialog(settings);
    dialog.rebuild({});
    EXPECT_FALSE(dialog.okEnabled());
    EXPECT_FALSE(dialog.accept()) << "nothing to choose: the dialog stays open";
    const std::u16string ours = u"\\\\?\\usb#vid_ffff&pid_0001#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    const std::u16string other = u"\\\\?\\usb#vid_1234&pid_0001#B#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";
    dialog.rebuild({other, ours});
    ASSERT_EQ(dialog.devices().size(), 1u);
    EXPECT_EQ(dialog.devices()[0].name, u"vid_ffff&pid_0001");
    EXPECT_EQ(dialog.device, 0);
    ASSERT_TRUE(dialog.accept());
    EXPECT_TRUE(settings.usb.attached);
    EXPECT_EQ(settings.usb.path, ours);
    EXPECT_EQ(settings.usb.name, u"vid_ffff&pid_0001");
}

// A valid address has exactly four dot-separated decimal parts, each 0 to 255, with no blanks,
// signs or extra digits. Of the ports shown, only 9100 passes; 1023, 4000, 49152, an empty text
// and "91x0" fail.
TEST(EthernetDialog, Addresses) {
    const std::pair<std::u16string_view, bool> cases[] = {
        {u"192.168.1.20", true}, {u"0.0.0.0", true},      {u"255.255.255.255", true}, {u"", false},
        {u"256.1.1.1", false},   {u"1.2.3", false},       {u"1.2.3.4.5", false},      {u"1..2.3", false},
        {u"1.2.3.4 ", false},    {u"a.b.c.d", false},     {u"1234.1.1.1", false},     {u"1.2.3.-4", false},
    };
    for (auto [text, valid] : cases)
        EXPECT_EQ(EthernetDialogLogic::isValidAddress(text), valid) << utf16ToUtf8(text);
    const std::pair<std::u16string_view, bool> ports[] = {{u"9100", true}, {u"1023", false}, {u"4000", false},
                                                          {u"49152", false}, {u"", false}, {u"91x0", false}};
    for (auto [text, valid] : ports) EXPECT_EQ(EthernetDialogLogic::isValidPort(text), valid) << utf16ToUtf8(text);
}

TEST(EthernetDialog, OkTakesAValidAddressAndRefusesABadOne) {
    PortSettings settings;
    RecordingMessages messages;
    EthernetDialogLogic dialog(settings, u"127.0.0.1");
    EXPECT_EQ(settings.ipAddress, u"127.0.0.1");
    dialog.address = u"192.168.1.300";
    EXPECT_FALSE(dialog.accept(messages));
    EXPECT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(settings.ipAddress, u"127.0.0.1") << "unchanged";
    dialog.address = u"192.168.001.020";
    EXPECT_TRUE(dialog.accept(messages));
    EXPECT_EQ(settings.ipAddress, u"192.168.1.20");
    dialog.address = u"10.0.0.5";
    dialog.portText = u"80";
    EXPECT_FALSE(dialog.accept(messages));
    // The caption and the text are compared exactly as the dialog shows them.
    EXPECT_EQ(messages.shown.back(), (std::pair<std::u16string, std::u16string>{u"Please enter a valid port,wcsBuf", u"ERROR"}));
    EXPECT_EQ(settings.ipAddress, u"192.168.1.20");
}

// The fixture supplies the registry file, so the vendor key is read from and written to it.
class LogDialog : public vornik::test::RegistryFixture {};

// Verbosity 3 shows as "Info", and "FunctionAll" is written as 6. Selection goes by name: "J:\"
// and "Z:\" are not in the table and change nothing, so "E:\" (position 2) stays. accept writes
// both values beside PrimaryConfig.
TEST_F(LogDialog, ShowsAndWritesTheVendorValues) {
    setRaw(std::u16string(kVendorKey), u"LogVerbosity", u"3");
    LogDialogLogic dialog;
    EXPECT_EQ(LogDialogLogic::kLevels[dialog.levelPosition()], u"Info");
    EXPECT_EQ(dialog.locationPosition(), 0);
    dialog.levelSelected(u"FunctionAll");
    dialog.locationSelected(u"J:\\");  // not a table name: unchanged
    dialog.locationSelected(u"E:\\");
    dialog.locationSelected(u"Z:\\");
    ASSERT_EQ(dialog.accept(), ERROR_SUCCESS);
    EXPECT_EQ(values(std::u16string(kVendorKey)),
              (std::map<std::string, std::string>{{"LogLocation", "2"}, {"LogVerbosity", "6"}, {"PrimaryConfig", "Vornik"}}));
}

// Stored values outside the lists (9, -1) show as position 0. The dialog is destroyed without
// accept, so the raw 9 is still read back.
TEST_F(LogDialog, OutOfRangeValuesShowAsTheFirstItemAndCancelWritesNothing) {
    setRaw(std::u16string(kVendorKey), u"LogVerbosity", u"9");
    setRaw(std::u16string(kVendorKey), u"LogLocation", u"-1");
    {
        LogDialogLogic dialog;
        EXPECT_EQ(dialog.levelPosition(), 0);
        EXPECT_EQ(dialog.locationPosition(), 0);
        dialog.levelSelected(u"Warnings");
    }  // cancelled
    EXPECT_EQ(LdnRegistryEntry(u"", u"").ReadVendorInt(u"LogVerbosity"), 9);
}

// A folder is the log root followed by the letter at offset n from 'c': 0 gives c, 6 gives i. With
// VORNIK_LOG_ROOT unset, the built-in root is used.
TEST(LogDialogFolders, LettersAreFoldersUnderTheLogRoot) {
    ::setenv("VORNIK_LOG_ROOT", "/srv/pos-log/", 1);
    EXPECT_EQ(LogDialogLogic::folderOf(0), u"/srv/pos-log/c");
    EXPECT_EQ(LogDialogLogic::folderOf(6), u"/srv/pos-log/i");
    ::unsetenv("VORNIK_LOG_ROOT");
    EXPECT_EQ(LogDialogLogic::folderOf(2), u"/var/log/vornik/e");
}

}  // namespace
