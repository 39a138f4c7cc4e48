/*
 * Tests the text import and export of the registry emulation against a temporary database: a .reg
 * backup is imported, read back through the Reg* calls and exported again. Each test gets its own
 * database file, set with setRegistryPath in SetUp and reset in TearDown, so keys written by one
 * test do not reach the next. importText returns how many values it wrote and appends one message
 * per refused line, while exportKey fills a string and reports failure through its error pointer.
 */
#include "RegFile.h"

#include "platform/CodePages.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

using namespace vornik;
using namespace vornik::platform;

namespace {

class RegFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that share TempDir from opening the same database
        // file.
        path = testing::TempDir() + "regfile-" + std::to_string(::getpid()) + ".db";
        // Files left by an earlier run with the same pid would carry its keys into this test, so
        // the side files are removed along with the database.
        for (const char* s : {"", "-wal", "-shm"}) std::remove((path + s).c_str());
        setRegistryPath(path);
    }
    void TearDown() override {
        // The path is reset before the files are removed, so the registry no longer points at
        // them.
        setRegistryPath("");
        for (const char* s : {"", "-journal"}) std::remove((path + s).c_str());
    }
    std::string path;
};

// A backup in the form the registry editor writes: CRLF line ends, a default value (@), a string
// with an escaped quote and backslash, a dword, and a hex value continued onto the next line by a
// trailing backslash. It holds six values in two keys.
const char kBackup[] =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Rcpt]\r\n"
    "@=\"Vornik.Opos.Printer\"\r\n"
    "\"IOType\"=\"ENet\"\r\n"
    "\"Quoted\"=\"a \\\"b\\\" c\\\\d\"\r\n"
    "\"Count\"=dword:0000002a\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  ff\r\n"
    "\r\n"
    "[HKEY_CLASSES_ROOT\\Vornik.Opos.Printer\\CLSID]\r\n"
    "@=\"{00000000-0000-0000-0000-000000000001}\"\r\n";

TEST_F(RegFile, ImportThenExportGivesTheSameKeysAndValues) {
    std::vector<std::string> errors;
    // Six values: the default plus four named ones under the printer key, and the default under
    // the CLSID key.
    EXPECT_EQ(regtool::importText(kBackup, errors), 6);
    EXPECT_TRUE(errors.empty());
    std::string text, error;
    ASSERT_TRUE(regtool::exportKey("HKLM\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Rcpt", text, &error)) << error;
    // Export writes LF line ends, joins the continued hex line, puts the default value first and
    // the named values in name order, and escapes quote and backslash again.
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\n"
              "\n"
              "[HKEY_LOCAL_MACHINE\\SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Rcpt]\n"
              "@=\"Vornik.Opos.Printer\"\n"
              "\"Blob\"=hex:01,02,ff\n"
              "\"Count\"=dword:0000002a\n"
              "\"IOType\"=\"ENet\"\n"
              "\"Quoted\"=\"a \\\"b\\\" c\\\\d\"\n");
    // Strings are written without a NUL, as the configuration tool writes them.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Rcpt", &k),
              ERROR_SUCCESS);
    DWORD size = 0;
    // A null data pointer asks only for the size; "ENet" gives 4, not 5.
    ASSERT_EQ(RegQueryValueExA(k, "IOType", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 4u);
    RegCloseKey(k);
}

TEST_F(RegFile, MalformedLinesAreReportedAndTheRestApplies) {
    std::vector<std::string> errors;
    int written = regtool::importText(
        "\"Orphan\"=\"x\"\n"
        "[HKEY_CURRENT_USER\\X]\n"
        "[HKEY_LOCAL_MACHINE\\T]\n"
        "\"Bad=\"x\"\n"
        "\"NoEquals\"\n"
        "\"Dw\"=dword:xyz\n"
        "\"Hx\"=hex:1,2,3\n"
        "\"Good\"=\"yes\"\n",
        errors);
    EXPECT_EQ(written, 1);
    // The refused lines are the orphan value, the unknown root, the broken name quote, the line
    // without '=', the non-hex dword and the one-digit hex bytes.
    ASSERT_EQ(errors.size(), 6u);
    EXPECT_EQ(errors[0], "line 1: value outside a key");
    // rfind at position 0 checks only that the message starts with this prefix.
    EXPECT_EQ(errors[1].rfind("line 2: unknown root", 0), 0u);
}

TEST_F(RegFile, DeletionLinesRemoveKeysAndValues) {
    std::vector<std::string> errors;
    // HKLM is accepted for HKEY_LOCAL_MACHINE; A\B\C gets value v and A gets value w.
    regtool::importText("[HKLM\\A\\B\\C]\n\"v\"=\"1\"\n[HKLM\\A]\n\"w\"=\"2\"\n", errors);
    // A minus inside the brackets deletes the key with its subkeys; =- deletes one value of the
    // key the line before selected.
    regtool::importText("[-HKLM\\A\\B]\n[HKLM\\A]\n\"w\"=-\n", errors);
    EXPECT_TRUE(errors.empty());
    HKEY k = nullptr;
    // Deleting A\B also removed A\B\C beneath it, while A stays.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\B", &k), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", &k), ERROR_SUCCESS);
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "w", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST_F(RegFile, Utf16FilesAreRead) {
    // A byte order mark and one character outside ASCII, so the import has to recognise and decode
    // UTF-16.
    std::u16string text = u"\uFEFFWindows Registry Editor Version 5.00\r\n[HKEY_LOCAL_MACHINE\\U]\r\n\"N\"=\"\u6d4b\"\r\n";
    std::string raw;
    // Low byte first, giving little-endian UTF-16.
    for (char16_t c : text) {
        raw += static_cast<char>(c & 0xFF);
        raw += static_cast<char>(c >> 8);
    }
    std::vector<std::string> errors;
    EXPECT_EQ(regtool::importText(raw, errors), 1);
    std::string out, error;
    ASSERT_TRUE(regtool::exportKey("HKLM\\U", out, &error));
    EXPECT_NE(out.find("\"N\"=\"\xe6\xb5\x8b\""), std::string::npos);
}

}  // namespace

namespace {

// Values a quoted string cannot carry go out as hex(1) and come back the same;
// names with a NUL in them are refused rather than stored half.
TEST_F(RegFile, TextThatAQuotedStringCannotCarryRoundTripsAsHex) {
    struct Case {
        const char* what;
        std::u16string text;
        bool quoted;
    };
    const Case cases[] = {
        {"plain text", u"ENet", true},
        {"a NUL inside", std::u16string(u"EN\0et", 5), false},
        {"a line break", u"two\r\nlines", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Trip", &k), ERROR_SUCCESS);
        // The REG_SZ data is the UTF-16LE text with no terminating NUL, so the read-back must
        // return exactly these bytes.
        std::vector<std::uint8_t> bytes;
        for (char16_t ch : c.text) {
            bytes.push_back(static_cast<std::uint8_t>(ch & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(ch >> 8));
        }
        ASSERT_EQ(RegSetValueExW(k, u"V", REG_SZ, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
        RegCloseKey(k);
        std::string text, error;
        ASSERT_TRUE(regtool::exportKey("HKLM\\SOFTWARE\\Trip", text, &error)) << error;
        // Plain text must stay a quoted string, while the NUL and the line break must force
        // hex(1).
        EXPECT_EQ(text.find("\"V\"=hex(1):") == std::string::npos, c.quoted) << text;
        // Removing the key first means the value read back can only come from the exported text.
        ASSERT_EQ(regtool::deleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Trip"), ERROR_SUCCESS);
        std::vector<std::string> errors;
        regtool::importText(text, errors);
        EXPECT_TRUE(errors.empty()) << errors.front();
        ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Trip", &k), ERROR_SUCCESS);
        // 64 bytes exceeds the longest case (10 UTF-16 units, 20 bytes); size returns the stored
        // length for the resize.
        std::vector<std::uint8_t> back(64);
        DWORD size = static_cast<DWORD>(back.size());
        ASSERT_EQ(RegQueryValueExW(k, u"V", nullptr, back.data(), &size), ERROR_SUCCESS);
        back.resize(size);
        EXPECT_EQ(back, bytes);
        RegCloseKey(k);
        ASSERT_EQ(regtool::deleteTree(HKEY_LOCAL_MACHINE, "SOFTWARE\\Trip"), ERROR_SUCCESS);
    }
    std::vector<std::string> errors;
    // hex(b) is type 11, REG_QWORD; hex(37) is type 0x37, which has no named type and must be kept
    // as given.
    regtool::importText("[HKLM\\SOFTWARE\\Types]\n\"Q\"=hex(b):01,00,00,00,00,00,00,00\n\"Odd\"=hex(37):05\n", errors);
    std::string text, error;
    ASSERT_TRUE(regtool::exportKey("HKLM\\SOFTWARE\\Types", text, &error)) << error;
    EXPECT_NE(text.find("\"Q\"=hex(b):01,00,00,00,00,00,00,00"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Odd\"=hex(37):05"), std::string::npos) << "type numbers are hexadecimal both ways";

    HKEY k = nullptr;
    // The explicit length 5 keeps a NUL inside the key name; the call is refused rather than
    // creating "SOF".
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, std::u16string(u"SOF\0T", 5), &k), ERROR_INVALID_PARAMETER);
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", &k), ERROR_SUCCESS);
    // The value name "a\0b" has length 3; the data length 2 counts the terminator of "x".
    EXPECT_EQ(RegSetValueExA(k, std::string("a\0b", 3), REG_SZ, "x", 2), ERROR_INVALID_PARAMETER);
    RegCloseKey(k);
}

}  // namespace
