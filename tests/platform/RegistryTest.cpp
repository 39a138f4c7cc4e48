/*
 * Exercises the registry functions against a database file of their own per test. It covers
 * creating and opening key paths, where names ignore case and malformed paths are rejected, and
 * storing and reading strings and numbers in the A and W forms with size queries and short
 * buffers. It also covers listing subkeys and deleting keys and values. setRegistryPath picks the
 * file for the whole process, so SetUp points it at a fresh file and TearDown at an empty path
 * before the file is removed. The last two tests fork processes that write into the same file and
 * check that the change stamp moves with each committed write and that no write running alongside
 * another is lost.
 */
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

using namespace vornik::platform;

namespace {

class Registry : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name make the path unique; any file, -wal or -shm left under
        // that name is removed first so every test starts with no registry file.
        path = testing::TempDir() + "registry-" + std::to_string(::getpid()) + "-" +
               testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
        for (const char* suffix : {"", "-wal", "-shm"}) std::remove((path + suffix).c_str());
        setRegistryPath(path);
    }
    void TearDown() override {
        setRegistryPath("");
        for (const char* suffix : {"", "-journal"}) std::remove((path + suffix).c_str());
    }

    HKEY create(const char* sub) {
        HKEY k = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub, &k), ERROR_SUCCESS) << sub;
        return k;
    }
    // The UTF-16 bytes of text, without a NUL.
    static std::vector<std::uint8_t> wide(const std::u16string& text) {
        // Each character is stored low byte first, so u"COM" becomes 6 bytes.
        std::vector<std::uint8_t> b;
        for (char16_t c : text) {
            b.push_back(static_cast<std::uint8_t>(c & 0xFF));
            b.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        return b;
    }
    std::string path;
};

TEST_F(Registry, CreateMakesTheWholePathAndReportsWhetherItWasNew) {
    HKEY k = nullptr;
    DWORD disposition = 0;
    // A five-level path where no level exists yet is created in one call.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail\\ServiceOPOS\\POSPrinter\\Rcpt", &k,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegCloseKey(k);
    // The same path in other letter case must find the existing key and report
    // REG_OPENED_EXISTING_KEY.
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "software\\oleforretail\\serviceopos\\posprinter\\RCPT", &k,
                              &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegCloseKey(k);
}

TEST_F(Registry, OpenFindsExistingKeysOnly) {
    RegCloseKey(create("A\\B"));
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\B\\", &k), ERROR_SUCCESS) << "a trailing backslash is fine";
    RegCloseKey(k);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "a\\b", &k), ERROR_SUCCESS) << "names ignore case";
    RegCloseKey(k);
    // A failed open also sets the handle to nullptr.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\C", &k), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(k, nullptr);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "A", &k), ERROR_FILE_NOT_FOUND) << "the roots are separate trees";
    // A leading backslash, an empty name between two backslashes and a 256-character name are all
    // rejected as malformed rather than looked up.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "\\A", &k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A\\\\B", &k), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, std::string(256, 'x'), &k), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, StringsReadBackInEitherFormWithTheirNulExactlyWhenWrittenWithOne) {
    HKEY k = create("K");
    // "COM" is written as 6 UTF-16 bytes with no NUL, and "9600" as 5 ANSI bytes with one.
    const auto noNul = wide(u"COM");
    ASSERT_EQ(RegSetValueExW(k, u"Serial Port", REG_SZ, noNul.data(), static_cast<DWORD>(noNul.size())),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(k, "WithNul", REG_SZ, "9600", 5), ERROR_SUCCESS);

    char buf[16] = {};
    DWORD type = 0, size = sizeof buf;
    // The A read converts to 3 bytes and adds no NUL, since none was stored; the lookup by name
    // ignores case.
    ASSERT_EQ(RegQueryValueExA(k, "serial port", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::string(buf, size), "COM");

    size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(k, "WithNul", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string(buf, size), std::string("9600\0", 5));

    char16_t wbuf[8] = {};
    size = sizeof wbuf;
    // The W read of a value stored with its NUL gives 5 UTF-16 units, 10 bytes, the NUL included.
    ASSERT_EQ(RegQueryValueExW(k, u"WithNul", &type, wbuf, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(std::u16string(wbuf, 5), std::u16string(u"9600\0", 5));
    RegCloseKey(k);
}

TEST_F(Registry, SizeQueriesAndShortBuffers) {
    HKEY k = create("K");
    // 19 is the length of the text without a NUL; the empty name is the key's default value.
    ASSERT_EQ(RegSetValueExA(k, "", REG_SZ, "Vornik.Opos.Printer", 19), ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null buffer turns the call into a size query, answered in size.
    ASSERT_EQ(RegQueryValueExA(k, "", &type, nullptr, &size), ERROR_SUCCESS) << "the default value";
    EXPECT_EQ(size, 19u);
    char small[4];
    size = sizeof small;
    // A 4-byte buffer is too short, so the call answers ERROR_MORE_DATA and sets size to the 19
    // bytes needed.
    EXPECT_EQ(RegQueryValueExA(k, "", &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 19u);
    size = 0;
    EXPECT_EQ(RegQueryValueExA(k, "Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    const std::uint32_t dword = 7;
    // A REG_DWORD is passed as its 4 raw bytes and read back into a 4-byte integer.
    ASSERT_EQ(RegSetValueExA(k, "Count", REG_DWORD, &dword, 4), ERROR_SUCCESS);
    std::uint32_t back = 0;
    size = 4;
    ASSERT_EQ(RegQueryValueExA(k, "Count", &type, &back, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(back, 7u);
    // Deleting also ignores the case of the value name; the second delete finds nothing.
    EXPECT_EQ(RegDeleteValueA(k, "count"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(k, "count"), ERROR_FILE_NOT_FOUND);
    RegCloseKey(k);
}

TEST_F(Registry, AnsiFormFollowsTheSystemCodePage) {
    ::setenv("VORNIK_ACP", "936", 1);
    // VORNIK_ACP selects the code page of the A form. The two UTF-16 characters written in the W
    // form read back as the four bytes expected below, and the variable is cleared again
    // afterwards.
    HKEY k = create("K");
    const auto text = wide(u"\u6d4b\u8bd5");
    ASSERT_EQ(RegSetValueExW(k, u"Name", REG_SZ, text.data(), static_cast<DWORD>(text.size())), ERROR_SUCCESS);
    char buf[16];
    DWORD size = sizeof buf;
    ASSERT_EQ(RegQueryValueExA(k, "Name", nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::string(buf, size), "\xb2\xe2\xca\xd4");
    ::unsetenv("VORNIK_ACP");
    RegCloseKey(k);
}

TEST_F(Registry, SubkeysEnumerateInNameOrderKeepingTheirCase) {
    HKEY cls = create("ServiceOPOS\\POSPrinter");
    // Created out of order and in mixed case.
    for (const char* ldn : {"kitchen", "Receipt", "bar"}) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(cls, ldn, &k), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    std::vector<std::string> names;
    std::string name;
    DWORD i = 0;
    while (RegEnumKeyExA(cls, i++, &name) == ERROR_SUCCESS) names.push_back(name);
    // Sorted without regard to case (b, k, R) but returned as they were created.
    EXPECT_EQ(names, (std::vector<std::string>{"bar", "kitchen", "Receipt"}));
    // Index 3 is one past the last of three subkeys.
    EXPECT_EQ(RegEnumKeyExA(cls, 3, &name), ERROR_NO_MORE_ITEMS);
    RegCloseKey(cls);
}

TEST_F(Registry, OnlyKeysWithoutSubkeysCanBeDeleted) {
    HKEY leaf = create("Parent\\Leaf");
    ASSERT_EQ(RegSetValueExA(leaf, "V", REG_SZ, "x", 1), ERROR_SUCCESS);
    // Parent still has a subkey, so deleting it is refused with ERROR_ACCESS_DENIED.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Parent\\Leaf"), ERROR_SUCCESS);
    // The handle opened before the delete still exists, but every write through it answers
    // ERROR_KEY_DELETED.
    EXPECT_EQ(RegSetValueExA(leaf, "V", REG_SZ, "y", 1), ERROR_KEY_DELETED) << "a handle to a deleted key";
    RegCloseKey(leaf);
    // Creating the same path again yields a new, empty key.
    HKEY again = create("Parent\\Leaf");
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(again, "V", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND) << "values went with it";
    RegCloseKey(again);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Parent\\Leaf"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Parent"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Parent"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, AFileThatCannotBeOpenedFailsEveryCall) {
    // No file can be created under /proc, so writes and reads both answer ERROR_CANTOPEN.
    setRegistryPath("/proc/vornik/cannot/exist.db");
    HKEY k = nullptr;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "A", &k), ERROR_CANTOPEN);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "A", &k), ERROR_CANTOPEN);
}

// Two processes write into the same key at once; no write is lost.
// The stamp callers cache registry reads by: the same while nothing is
// committed, another after every write, however quick, and from any process.
TEST_F(Registry, StampChangesWithEveryCommittedWriteOnly) {
    // Writes alternate between this process (odd i) and a forked child (even i). After each write
    // the stamp must be a value never seen before, and a read must leave it unchanged. The stamp
    // is 0 with no file, both before the first create and for a path that cannot be opened.
    EXPECT_EQ(registryStamp(), 0u) << "no file yet";
    HKEY k = create("Stamped");
    std::set<std::uint64_t> seen;
    const std::uint64_t first = registryStamp();
    EXPECT_NE(first, 0u);
    seen.insert(first);
    for (int i = 0; i < 20; ++i) {
        const std::string value = std::to_string(i);
        if (i % 2) {
            ASSERT_EQ(RegSetValueExA(k, "v", REG_SZ, value.data(), static_cast<DWORD>(value.size())), ERROR_SUCCESS);
        } else {
            const pid_t child = ::fork();  // another process writes
            ASSERT_GE(child, 0);
            // The child points its registry at the same file and exits with 0 only if both its
            // create and its write succeed.
            if (child == 0) {
                setRegistryPath(path);
                HKEY c = nullptr;
                const bool ok = RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Stamped", &c) == ERROR_SUCCESS &&
                                RegSetValueExA(c, "v", REG_SZ, value.data(), static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
                ::_exit(ok ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const std::uint64_t now = registryStamp();
        EXPECT_TRUE(seen.insert(now).second) << "write " << i << " left the stamp as it was";
        char buf[8];
        DWORD size = sizeof buf;
        // Its result is not checked; only the stamp after the read matters.
        RegQueryValueExA(k, "v", nullptr, buf, &size);
        EXPECT_EQ(registryStamp(), now) << "a read changed the stamp";
    }
    RegCloseKey(k);
    setRegistryPath("/proc/vornik/cannot/exist.db");
    EXPECT_EQ(registryStamp(), 0u);
}

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kWrites = 150;
    setRegistryPath(path);  // nothing open across the fork
    pid_t children[2];
    for (int c = 0; c < 2; ++c) {
        children[c] = ::fork();
        ASSERT_GE(children[c], 0);
        if (children[c] == 0) {
            int failures = 0;
            // Each child makes 150 writes, and i % 10 picks one of ten subkeys. Writer0\3, for
            // example, receives v3, v13, v23 and so on, and v23 holds "161" (23 × 7).
            for (int i = 0; i < kWrites; ++i) {
                HKEY k = nullptr;
                std::string sub = "Shared\\Writer" + std::to_string(c) + "\\" + std::to_string(i % 10);
                if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub, &k) != ERROR_SUCCESS) {
                    ++failures;
                    continue;
                }
                std::string name = "v" + std::to_string(i), value = std::to_string(i * 7);
                if (RegSetValueExA(k, name, REG_SZ, value.data(), static_cast<DWORD>(value.size())) != ERROR_SUCCESS)
                    ++failures;
                RegCloseKey(k);
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    // Both children must exit with 0, meaning none of their 300 creates and writes failed.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kWrites; ++i) {
            // Every value from both writers must be present and hold i × 7, so a write overwritten
            // or dropped because of the other process would show up here.
            HKEY k = nullptr;
            std::string sub = "Shared\\Writer" + std::to_string(c) + "\\" + std::to_string(i % 10);
            ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub, &k), ERROR_SUCCESS);
            char buf[16];
            DWORD size = sizeof buf;
            ASSERT_EQ(RegQueryValueExA(k, "v" + std::to_string(i), nullptr, buf, &size), ERROR_SUCCESS);
            EXPECT_EQ(std::string(buf, size), std::to_string(i * 7));
            RegCloseKey(k);
        }
}

}  // namespace
