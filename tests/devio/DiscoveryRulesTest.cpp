// The rules of discovery that do not depend on what is attached.
#include <conlink/ConlinkDiscovery.h>

#include <conlink/detail/SerialPortNames.h>
#include <conlink/detail/UsbPath.h>

#include <gtest/gtest.h>

#include <string>

using namespace vornik::devio;

namespace {

// One table row: a friendly name and the port names expected when the first and when the last COM
// or tty token in it is taken.
struct FriendlyCase {
    const char* friendly;
    const char* first;
    const char* last;
};

// gtest calls this overload to name a parameter in failure output. Only the quoted friendly name
// is printed, which is enough to tell the rows apart.
void PrintTo(const FriendlyCase& c, std::ostream* os) { *os << '"' << c.friendly << '"'; }

class PortNameFromFriendlyName : public testing::TestWithParam<FriendlyCase> {};

// Both occurrences are checked on the same name. "USB Serial COM1 adapter (COM12)" gives COM1 as
// the first and COM12 as the last. The letters keep their case, so "com4" stays "com4". "COMx"
// yields a bare "COM" with no digits. A name with no COM or tty token, or an empty name, gives an
// empty string.
TEST_P(PortNameFromFriendlyName, TakesComAndDigitsOrTheLinuxName) {
    EXPECT_EQ(portNameFromFriendlyName(GetParam().friendly, Occurrence::First), GetParam().first);
    EXPECT_EQ(portNameFromFriendlyName(GetParam().friendly, Occurrence::Last), GetParam().last);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PortNameFromFriendlyName,
    testing::Values(FriendlyCase{"Communications Port (COM3)", "COM3", "COM3"},
                    FriendlyCase{"USB Serial COM1 adapter (COM12)", "COM1", "COM12"},
                    FriendlyCase{"usb serial (com4)", "com4", "com4"},
                    FriendlyCase{"Printer port (COMx)", "COM", "COM"},
                    FriendlyCase{"FT232R USB UART (ttyUSB0)", "ttyUSB0", "ttyUSB0"},
                    FriendlyCase{"Plain device", "", ""}, FriendlyCase{"", "", ""}));

// The friendly name is built as the description followed by the port name in parentheses. The node
// comes back alone, with next null. ReleaseSSerInfo hands back nullptr once it has freed the node,
// and the last check relies on that.
TEST(SerInfoNode, FromAnAttachedPort) {
    SerialPortEntry e{"/dev/ttyUSB0", "ttyUSB0", "FT232R USB UART", true};
    SSerInfo* node = makeSerInfoNode(e, Occurrence::First);
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->devicePath, "/dev/ttyUSB0");
    EXPECT_STREQ(node->friendlyName, "FT232R USB UART (ttyUSB0)");
    EXPECT_STREQ(node->portName, "ttyUSB0");
    EXPECT_STREQ(node->description, "FT232R USB UART");
    EXPECT_EQ(node->isUsb, 1);
    EXPECT_EQ(node->next, nullptr);
    EXPECT_EQ(ReleaseSSerInfo(node), nullptr);
}

TEST(UsbPaths, KeepTheWindowsShape) {
    const std::string path = makeUsbDevicePath(0x0FE6, 0x811E, "SN123");
    EXPECT_EQ(path, "\\\\?\\usb#vid_0fe6&pid_811e#SN123#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    EXPECT_EQ(path.substr(8, 8), "vid_0fe6");
    EXPECT_EQ(path.substr(17, 8), "pid_811e");
}

// Upper-case prefixes parse too. The instance is the text between the second and third '#'. A
// three-digit vendor id, non-hex digits and a path cut off after the vendor id are all rejected.
TEST(UsbPaths, ParseIdsAndInstance) {
    auto parts = parseUsbDevicePath("\\\\?\\USB#VID_0FE6&PID_811E#1-1.2#{a5dcbf10-6530-11d2-901f-00c04fb951ed}");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->vendorId, 0x0FE6u);
    EXPECT_EQ(parts->productId, 0x811Eu);
    EXPECT_EQ(parts->instance, "1-1.2");
    EXPECT_FALSE(parseUsbDevicePath("\\\\?\\usb#vid_0fe&pid_811e#x#{}"));
    EXPECT_FALSE(parseUsbDevicePath("vid_zzzz pid_0001"));
    EXPECT_FALSE(parseUsbDevicePath("VID_0F"));
}

// Whole-line and trailing '#' comments are dropped. Each kept line must be exactly two words, a
// vendor id then a product id, each with four hex digits. Output ids are upper-cased, so
// "vid_1234" comes back as "VID_1234".
TEST(UsbIdTable, ParsesPairsAndSkipsMalformedLines) {
    auto pairs = parseUsbIdTable(
        "# comment\n"
        "VID_0fe6 PID_811e   # lower case is fine\n"
        "VID_12 PID_0001\n"          // too short
        "PID_0001 VID_FFFF\n"        // wrong order
        "VID_AAAA PID_BBBB extra\n"  // three words
        "\n"
        "vid_1234 pid_abcd\n");
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].vendor, "VID_0FE6");
    EXPECT_EQ(pairs[0].product, "PID_811E");
    EXPECT_EQ(pairs[1].vendor, "VID_1234");
    EXPECT_EQ(pairs[1].product, "PID_ABCD");
}

// The test environment points VORNIK_USB_IDS at the shipped table (VID_FFFF PID_0001).
TEST(MakerDevices, AreRecognisedInAnyCase) {
    // Matching ignores the case of the path. A different product id is not a match, and a null
    // path answers 0.
    EXPECT_EQ(isKaveloUsbDev("\\\\?\\usb#vid_ffff&pid_0001#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"), 1);
    EXPECT_EQ(isKaveloUsbDev("\\\\?\\USB#VID_FFFF&PID_0001#A1#{}"), 1);
    EXPECT_EQ(isKaveloUsbDev("\\\\?\\usb#vid_ffff&pid_0002#A1#{}"), 0);
    EXPECT_EQ(isKaveloUsbDev(nullptr), 0);
}

// Only ASCII '0' to '9' count. The neighbours '/' and ':' and the Arabic-Indic zero U+0660 are
// rejected.
TEST(Digits, WcharIsDigit) {
    for (char16_t c = u'0'; c <= u'9'; ++c) EXPECT_EQ(wcharIsDigit(c), 1);
    for (char16_t c : {u'/', u':', u'a', u'\x0660'}) EXPECT_EQ(wcharIsDigit(c), 0);
}

// The directory comes back in an allocated buffer that ReleasePointer frees. ReleasePointer
// reports 1 for a pointer and 0 for null.
TEST(DriverDirectory, IsAZeroFilledBufferTheCallerFrees) {
    char* dir = getPrinterDriverDir(1);
    ASSERT_NE(dir, nullptr);
    EXPECT_STREQ(dir, "/usr/lib/cups/driver");
    EXPECT_EQ(ReleasePointer(dir), 1);
    EXPECT_EQ(ReleasePointer(nullptr), 0);
}

// With no queues, the count is forced to 0 even though it started at 7, and the buffer stays
// empty.
TEST(PrintQueues, WithoutAPrintServerThereAreNone) {
    char buffer[64] = {};
    int count = 7;
    EXPECT_EQ(getLocalPrinters(buffer, &count), DISCOVERY_NO_QUEUES);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(buffer[0], 0);
    // A non-null starting value shows that enumLocalPrinters really writes nullptr into the
    // caller's pointer.
    PrinterInfo2A* queues = reinterpret_cast<PrinterInfo2A*>(1);
    EXPECT_EQ(enumLocalPrinters(&queues, &count), 0);
    EXPECT_EQ(queues, nullptr);
}

}  // namespace
