// The registry layer of the configuration tool against a real registry file.
#include "RegistryFixture.h"
#include "platform/CodePages.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>

using namespace vornik::configtool;
using namespace vornik::platform;
using vornik::test::RegistryFixture;
using Values = std::map<std::string, std::string>;

namespace {

// Each case runs against the fixture's registry file.
class Writer : public RegistryFixture {};

// The serial block {port, 115200, 8, 2, 0, 1} is written as BaudRate, ByteSize, Parity, StopBits
// and FlowControl, in the order the expected values show.
PrinterEntry serialEntry() {
    PrinterEntry e;
    e.interfaceText = u"COM";
    e.port.serial = {u"ttyUSB0", 115200, 8, 2, 0, 1};
    e.paperIndex = 1;
    e.codePageByte = 255;
    return e;
}

// A save writes the common values (the ProgId as default value, Model, PaperType, CodePage) plus
// only the chosen interface's values. base fills every interface's fields, so a value leaking from
// another interface would show in the comparison.
TEST_F(Writer, EachInterfaceWritesExactlyItsRecord) {
    struct Case {
        std::u16string interfaceText;
        Values expected;
    };
    PrinterEntry base = serialEntry();
    base.port.lptPort = u"lp0:";
    base.port.ipAddress = u"192.0.2.10";
    base.port.usb = {true, u"VID_FFFF&PID_0001", u"\\\\?\\usb#vid_ffff&pid_0001#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"};
    const Values common = {{"@", "Vornik.Opos.Printer"}, {"Model", "80"}, {"PaperType", "1"}, {"CodePage", "255"}};
    const Case cases[] = {
        {u"COM",
         {{"IOType", "COM"}, {"Serial Port", "ttyUSB0"}, {"BaudRate", "115200"}, {"ByteSize", "8"}, {"Parity", "2"},
          {"StopBits", "0"}, {"FlowControl", "1"}}},
        {u"LPT", {{"IOType", "LPT"}, {"LPTPort", "lp0:"}}},
        {u"USB", {{"IOType", "USB"}, {"USBPort", "\\\\?\\usb#vid_ffff&pid_0001#A1#{a5dcbf10-6530-11d2-901f-00c04fb951ed}"}}},
        {u"ENet", {{"IOType", "ENet"}, {"EthIPAddr", "192.0.2.10"}}},
    };
    for (const auto& c : cases) {
        PrinterEntry e = base;
        e.interfaceText = c.interfaceText;
        // Saved over the COM entry each time: nothing of the earlier interface survives.
        ASSERT_EQ(SavePrinterEntry(u"Receipt", serialEntry()), ERROR_SUCCESS);
        ASSERT_EQ(SavePrinterEntry(u"Receipt", e), ERROR_SUCCESS);
        // insert adds the interface's values to the common ones; no key appears in both.
        Values expected = common;
        expected.insert(c.expected.begin(), c.expected.end());
        EXPECT_EQ(values(ldnKey(kPrinterClass, u"Receipt")), expected) << utf16ToUtf8(c.interfaceText);
    }
}

// Strings are stored as UTF-16 without a NUL: the 19-character ProgId takes 38 bytes, "COM" 6, and
// "115200" 12.
TEST_F(Writer, StringsAreStoredWithoutTheirNul) {
    ASSERT_EQ(SavePrinterEntry(u"Receipt", serialEntry()), ERROR_SUCCESS);
    const auto key = ldnKey(kPrinterClass, u"Receipt");
    EXPECT_EQ(dataSize(key, u""), 2 * 19);  // "Vornik.Opos.Printer"
    EXPECT_EQ(dataSize(key, u"IOType"), 2 * 3);
    EXPECT_EQ(dataSize(key, u"BaudRate"), 2 * 6);
}

// USB without an attached device is refused, and the earlier COM record stays exactly as it was.
TEST_F(Writer, UsbWithoutAChosenDeviceKeepsTheEarlierEntry) {
    ASSERT_EQ(SavePrinterEntry(u"Receipt", serialEntry()), ERROR_SUCCESS);
    const Values before = values(ldnKey(kPrinterClass, u"Receipt"));
    PrinterEntry usb = serialEntry();
    usb.interfaceText = u"USB";
    EXPECT_NE(SavePrinterEntry(u"Receipt", usb), ERROR_SUCCESS);
    EXPECT_EQ(values(ldnKey(kPrinterClass, u"Receipt")), before);
}

// ReadInt skips leading blanks, takes an optional sign and the digits that follow ("  12x" gives
// 12), gives 0 when no digits come first, and stops at INT_MAX for "99999999999". A value stored
// with its NUL reads back without it. A missing value reads as empty and 0.
TEST_F(Writer, ReadingValues) {
    const auto key = ldnKey(kPrinterClass, u"R");
    setRaw(key, u"", kPrinterProgId);
    setRaw(key, u"Plain", u"9600");
    setRaw(key, u"WithNul", u"COM", true);
    setRaw(key, u"Blanks", u"  12x");
    setRaw(key, u"Negative", u"-5");
    setRaw(key, u"Letters", u"abc");
    setRaw(key, u"Empty", u"");
    setRaw(key, u"Huge", u"99999999999");
    LdnRegistryEntry e(kPrinterClass, u"R");
    struct Case {
        std::u16string_view name;
        std::u16string text;
        int number;
    };
    const Case cases[] = {
        {u"Plain", u"9600", 9600}, {u"WithNul", u"COM", 0},  {u"Blanks", u"  12x", 12}, {u"Negative", u"-5", -5},
        {u"Letters", u"abc", 0},   {u"Empty", u"", 0},       {u"Missing", u"", 0},       {u"Huge", u"99999999999", INT_MAX},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(e.ReadString(c.name), c.text) << utf16ToUtf8(c.name);
        EXPECT_EQ(e.ReadInt(c.name), c.number) << utf16ToUtf8(c.name);
    }
    // A value that is not REG_SZ reads as nothing.
    HKEY k = nullptr;
    // The REG_DWORD value is written directly, since setRaw writes strings.
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, &k), ERROR_SUCCESS);
    const std::uint32_t dword = 7;
    RegSetValueExW(k, u"Dword", REG_DWORD, &dword, 4);
    RegCloseKey(k);
    EXPECT_EQ(e.ReadString(u"Dword"), u"");
    EXPECT_EQ(e.ReadInt(u"Dword"), 0);
    // A long value is read whole.
    const std::u16string longText(3000, u'x');
    setRaw(key, u"Long", longText);
    EXPECT_EQ(e.ReadString(u"Long"), longText);
    // A key that does not exist reads as empty rather than failing.
    EXPECT_EQ(LdnRegistryEntry(kPrinterClass, u"Nowhere").ReadString(u"Plain"), u"");
}

// WriteInt needs an existing key and does not create it. WriteString creates the key with the
// drawer ProgId as its default value, after which WriteInt succeeds. An entry with empty class and
// name has no LDN key path, and writing through it fails.
TEST_F(Writer, WriteIntNeedsTheKeyAndWriteStringCreatesIt) {
    LdnRegistryEntry e(kDrawerClass, u"D");
    EXPECT_NE(e.WriteInt(u"PulseOnTime", 5), ERROR_SUCCESS);
    EXPECT_FALSE(e.Exists());
    EXPECT_EQ(e.WriteString(u"Uses", u"P"), ERROR_SUCCESS);
    EXPECT_EQ(e.WriteInt(u"PulseOnTime", 5), ERROR_SUCCESS);
    EXPECT_EQ(values(ldnKey(kDrawerClass, u"D")), (Values{{"@", "Vornik.OPOS.CashDrawer"}, {"Uses", "P"}, {"PulseOnTime", "5"}}));
    LdnRegistryEntry vendorOnly(u"", u"");
    EXPECT_TRUE(vendorOnly.ldnKeyPath().empty());
    EXPECT_NE(vendorOnly.WriteString(u"X", u"y"), ERROR_SUCCESS);
}

// A key is listed only when its default value equals the ProgId exactly, letter case included.
// EnumPrinterLdns appends all five subkeys, whatever their ProgId, after "kept": 1 + 5 gives 6.
TEST_F(Writer, ListingShowsOnlyThisSystemsLdns) {
    ASSERT_EQ(SavePrinterEntry(u"Ours", serialEntry()), ERROR_SUCCESS);
    setRaw(ldnKey(kPrinterClass, u"Theirs"), u"", u"Other.Vendor.Printer");
    setRaw(ldnKey(kPrinterClass, u"NoProgId"), u"Model", u"80");
    setRaw(ldnKey(kPrinterClass, u"WrongCase"), u"", u"vornik.opos.printer");
    setRaw(ldnKey(kPrinterClass, u"Another"), u"", kPrinterProgId);
    EXPECT_EQ(ListVendorLdns(kPrinterClass), (std::vector<std::u16string>{u"Another", u"Ours"}));
    EXPECT_TRUE(ListVendorLdns(kDrawerClass).empty());
    std::vector<std::u16string> all{u"kept"};
    EXPECT_EQ(EnumPrinterLdns(all), ERROR_SUCCESS);
    EXPECT_EQ(all.size(), 6u);
}

// A missing class key is an error, and the vector keeps its earlier contents.
TEST_F(Writer, EnumeratingAMissingClassKeyFailsAndChangesNothing) {
    std::vector<std::u16string> list{u"kept"};
    EXPECT_NE(EnumDrawerLdns(list), ERROR_SUCCESS);
    EXPECT_EQ(list, std::vector<std::u16string>{u"kept"});
}

// A key whose default value is another ProgId is refused with ERROR_ACCESS_DENIED. Key names match
// regardless of case, so "receipt" hits "Receipt". Deleting a name that does not exist gives
// ERROR_FILE_NOT_FOUND instead.
TEST_F(Writer, AnotherVendorsLdnIsNeverChangedOrDeleted) {
    const auto theirs = ldnKey(kPrinterClass, u"Receipt");
    setRaw(theirs, u"", u"Other.Vendor.Printer");
    setRaw(theirs, u"Port", u"COM9");
    const Values before = values(theirs);
    EXPECT_EQ(SavePrinterEntry(u"receipt", serialEntry()), ERROR_ACCESS_DENIED) << "key names ignore case";
    EXPECT_EQ(DeletePrinterLdn(u"Receipt"), ERROR_ACCESS_DENIED);
    const auto drawer = ldnKey(kDrawerClass, u"Till");
    setRaw(drawer, u"", u"Other.Vendor.Drawer");
    EXPECT_EQ(SaveDrawerEntry(u"Till", u"Receipt", 2, 50, 50), ERROR_ACCESS_DENIED);
    EXPECT_EQ(values(theirs), before);
    EXPECT_EQ(values(drawer), (Values{{"@", "Other.Vendor.Drawer"}}));
    EXPECT_EQ(DeletePrinterLdn(u"Missing"), ERROR_FILE_NOT_FOUND);
}

// The drawer save writes Uses, PulseOffTime (200) and PulseOnTime (300) and keeps every other
// value. A nullopt pin leaves ConnectPin as it was, while a given pin overwrites it.
TEST_F(Writer, DrawerSaveKeepsValuesItDoesNotWrite) {
    const auto key = ldnKey(kDrawerClass, u"Till");
    setRaw(key, u"", kDrawerProgId);
    setRaw(key, u"Comment", u"by hand");
    setRaw(key, u"ConnectPin", u"5");
    ASSERT_EQ(SaveDrawerEntry(u"Till", u"Receipt", std::nullopt, 200, 300), ERROR_SUCCESS);
    EXPECT_EQ(values(key), (Values{{"@", "Vornik.OPOS.CashDrawer"},
                                   {"Comment", "by hand"},
                                   {"ConnectPin", "5"},
                                   {"Uses", "Receipt"},
                                   {"PulseOffTime", "200"},
                                   {"PulseOnTime", "300"}}));
    ASSERT_EQ(SaveDrawerEntry(u"Till", u"Receipt", 2, 0, 0), ERROR_SUCCESS);
    EXPECT_EQ(LdnRegistryEntry(kDrawerClass, u"Till").ReadInt(u"ConnectPin"), 2);
}

// The first call creates LogVerbosity 0 and PrimaryConfig and no default value. A second call
// keeps values already present rather than resetting them.
TEST_F(Writer, VendorKeyKeepsTheLogLevelAndHasNoDefaultValue) {
    ASSERT_EQ(EnsureVendorKey(), ERROR_SUCCESS);
    const std::u16string vendor(kVendorKey);
    EXPECT_EQ(values(vendor), (Values{{"LogVerbosity", "0"}, {"PrimaryConfig", "Vornik"}}));
    setRaw(vendor, u"LogVerbosity", u"3");
    setRaw(vendor, u"LogLocation", u"2");
    ASSERT_EQ(EnsureVendorKey(), ERROR_SUCCESS);
    EXPECT_EQ(values(vendor), (Values{{"LogLocation", "2"}, {"LogVerbosity", "3"}, {"PrimaryConfig", "Vornik"}}));
}

// Only keys with this system's ProgId are deleted, and the count returned is 3 (two printers, one
// drawer). The foreign printer, the drawer without a ProgId and the vendor key all remain.
TEST_F(Writer, UninstallRemovesOnlyThisSystemsLdns) {
    ASSERT_EQ(EnsureVendorKey(), ERROR_SUCCESS);
    ASSERT_EQ(SavePrinterEntry(u"P1", serialEntry()), ERROR_SUCCESS);
    ASSERT_EQ(SavePrinterEntry(u"P2", serialEntry()), ERROR_SUCCESS);
    ASSERT_EQ(SaveDrawerEntry(u"D1", u"P1", 2, 50, 50), ERROR_SUCCESS);
    setRaw(ldnKey(kPrinterClass, u"Theirs"), u"", u"Other.Vendor.Printer");
    setRaw(ldnKey(kDrawerClass, u"NoProgId"), u"Uses", u"P1");
    EXPECT_EQ(RemoveVendorLdns(), 3);
    std::vector<std::u16string> printers, drawers;
    EnumPrinterLdns(printers);
    EnumDrawerLdns(drawers);
    EXPECT_EQ(printers, std::vector<std::u16string>{u"Theirs"});
    EXPECT_EQ(drawers, std::vector<std::u16string>{u"NoProgId"});
    EXPECT_FALSE(values(std::u16string(kVendorKey)).empty());
}

// A registry file that cannot be written: every write reports it.
TEST_F(Writer, AnUnreachableRegistryFileFailsEveryWrite) {
    // No file can be created under /proc, so the store cannot open. Every write returns an error,
    // listing yields nothing, and removal counts 0.
    setRegistryPath("/proc/vornik-configtool/registry.db");
    EXPECT_NE(SavePrinterEntry(u"Receipt", serialEntry()), ERROR_SUCCESS);
    EXPECT_NE(SaveDrawerEntry(u"Till", u"Receipt", 2, 50, 50), ERROR_SUCCESS);
    EXPECT_NE(EnsureVendorKey(), ERROR_SUCCESS);
    EXPECT_NE(DeletePrinterLdn(u"Receipt"), ERROR_SUCCESS);
    EXPECT_TRUE(ListVendorLdns(kPrinterClass).empty());
    EXPECT_EQ(RemoveVendorLdns(), 0);
}

// A user without write access to the registry file (an installer who is not
// root): the save is refused and the saved entry is left whole.
TEST_F(Writer, AReadOnlyRegistryKeepsTheEntry) {
    // The file is created by this process and later made 0644, so another user may read it but not
    // write it.
    const std::string dir = testing::TempDir() + "configtool-ro-" + std::to_string(::getpid());
    ::mkdir(dir.c_str(), 0755);
    const std::string file = dir + "/registry.db";
    setRegistryPath(file);
    ASSERT_EQ(SavePrinterEntry(u"Receipt", serialEntry()), ERROR_SUCCESS);
    const Values before = values(ldnKey(kPrinterClass, u"Receipt"));
    setRegistryPath("");  // closes the file
    ::chmod(file.c_str(), 0644);

    // The child reports 0 only when it could switch to id 65534 and all three writes were refused.
    // _exit skips the atexit handlers and static destructors the child copied from the parent.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int refused = 0;
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
            setRegistryPath(file);
            PrinterEntry e = serialEntry();
            e.interfaceText = u"ENet";
            refused = SavePrinterEntry(u"Receipt", e) != ERROR_SUCCESS &&
                      DeletePrinterLdn(u"Receipt") != ERROR_SUCCESS && RemoveVendorLdns() == 0;
        }
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the unprivileged writes were refused";
    // Reopening as the owner shows the record unchanged by the refused attempts.
    setRegistryPath(file);
    EXPECT_EQ(values(ldnKey(kPrinterClass, u"Receipt")), before);
    setRegistryPath("");
    // The file is removed together with its -wal and -shm companions.
    for (const char* s : {"", "-wal", "-shm"}) std::remove((file + s).c_str());
    ::rmdir(dir.c_str());
}

// The words for a failure name its real cause and the file: a user who may
// read but not write it, a file that is not a registry, another vendor's entry.
TEST_F(Writer, AFailureSaysItsRealCauseWithTheFile) {
    // A refusal over a foreign LDN names another vendor's service object as the cause.
    setRaw(ldnKey(kPrinterClass, u"Theirs"), u"", u"Other.Vendor.Printer");
    EXPECT_EQ(DeletePrinterLdn(u"Theirs"), ERROR_ACCESS_DENIED);
    const std::string theirs = vornik::platform::utf16ToUtf8(registryFailureText(u"x", ERROR_ACCESS_DENIED));
    EXPECT_NE(theirs.find("another vendor's service object"), std::string::npos) << theirs;

    // This case runs only as root, since it must switch to id 65534. path is the fixture's own
    // registry file.
    if (::geteuid() == 0) {
        ASSERT_EQ(SavePrinterEntry(u"Receipt", serialEntry()), ERROR_SUCCESS);
        setRegistryPath("");
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            int failed = 1;
            if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
                setRegistryPath(path);
                const LONG rc = SavePrinterEntry(u"Receipt", serialEntry());
                const std::string text = vornik::platform::utf16ToUtf8(registryFailureText(u"not saved", rc));
                // The child exits 0 only for ERROR_ACCESS_DENIED with a text that names the file
                // and the missing write permission and not another vendor. Otherwise it exits 2
                // and prints the text.
                failed = rc == ERROR_ACCESS_DENIED && text.find(path + ": no permission to write") != std::string::npos &&
                                 text.find("another vendor") == std::string::npos
                             ? 0
                             : 2;
                if (failed) std::fprintf(stderr, "%s\n", text.c_str());
            }
            ::_exit(failed);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "an ordinary user was told another cause";
        setRegistryPath(path);
    }

    // The file is closed first and then overwritten with plain text. Opening it gives ERROR_BADDB,
    // and the text names the file without blaming root. The listing form that returns a code also
    // reports ERROR_BADDB, and lastStoreFailure keeps the reason.
    setRegistryPath("");
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a database, only text long enough to look like one page of something", f);
        std::fclose(f);
    }
    setRegistryPath(path);
    const LONG rc = EnsureVendorKey();
    EXPECT_EQ(rc, ERROR_BADDB);
    const std::string corrupt = vornik::platform::utf16ToUtf8(registryFailureText(u"not saved", rc));
    EXPECT_NE(corrupt.find(path + ": not a registry file"), std::string::npos) << corrupt;
    EXPECT_EQ(corrupt.find("root"), std::string::npos) << corrupt;
    std::vector<std::u16string> names;
    EXPECT_EQ(ListVendorLdns(kPrinterClass, names), ERROR_BADDB) << "the listing says it could not read";
    EXPECT_NE(lastStoreFailure().find("not a registry file"), std::string::npos);
}

}  // namespace
