// Who may read and write the registry file, and what a call answers when the
// file itself cannot be used.
#include "platform/Registry.h"

#include "ScratchDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>

using namespace vornik::platform;
using vornik::test::ScratchDir;

namespace {

// Used as both the user id and the group id of the child that plays an ordinary user.
constexpr uid_t kNobody = 65534;

class RegistryAccess : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.ok());
        ::chmod(dir.path().c_str(), 0755);  // readable by everyone, writable by its owner only
        // Each test works on registry.db in its own scratch folder; setRegistryPath points every
        // registry call of this process there, and TearDown's empty path lets go of it.
        path = dir / "registry.db";
        setRegistryPath(path);
    }
    void TearDown() override { setRegistryPath(""); }

    // Creates the key path if needed and stores the value as REG_SZ with its terminating NUL,
    // hence size() + 1 bytes.
    void writeValue(const char* sub, const char* name, const std::string& value) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub, &k), ERROR_SUCCESS) << registryFailure();
        ASSERT_EQ(RegSetValueExA(k, name, REG_SZ, value.c_str(), static_cast<DWORD>(value.size() + 1)), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // The name of every entry in the scratch folder, used to catch journal or log files left
    // beside the database.
    std::set<std::string> filesInDir() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.insert(e.path().filename());
        return names;
    }

    ScratchDir dir{"vornik-regaccess"};
    std::string path;
};

// Runs fn in a child process as user nobody; the child's exit status is fn's
// result (0: every check held).
template <typename Fn>
int asNobody(Fn fn) {
    // Supplementary groups and the group are dropped before the user id, because once the process
    // runs as an ordinary user it can no longer change its groups. The child exits with 100 if
    // dropping them fails, and the parent reports 200 for a child that did not exit normally. Only
    // the low 8 bits of fn's result reach the parent.
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(100);
        ::_exit(fn());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 200;
}

TEST_F(RegistryAccess, AnOrdinaryUserReadsAFileOnlyRootMayWriteAndIsRefusedWrites) {
    // Only root can switch the child to another user, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    writeValue("SOFTWARE\\Shop\\Printer", "Model", "TM-1");
    setRegistryPath("");  // close it: the child opens its own
    setRegistryPath(path);
    struct stat st {};
    // The file written by root must be mode 0644, readable by others and writable by its owner
    // only, so the child's reads are expected to work and its writes to be refused.
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    ASSERT_EQ(st.st_mode & 0777, 0644u);

    // Each failed check returns its own code. Codes 1 to 5 are reads and an enumeration that must
    // work, 6, 8 and 9 are writes that must answer ERROR_ACCESS_DENIED, and 7 checks that the
    // failure text names the file.
    const int result = asNobody([&] {
        setRegistryPath(path);
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\Printer", &k) != ERROR_SUCCESS) return 1;
        char buf[16] = {};
        DWORD size = sizeof buf;
        if (RegQueryValueExA(k, "Model", nullptr, buf, &size) != ERROR_SUCCESS) return 2;
        if (std::string(buf) != "TM-1") return 3;
        std::string name;
        HKEY shop = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", &shop) != ERROR_SUCCESS) return 4;
        if (RegEnumKeyExA(shop, 0, &name) != ERROR_SUCCESS || name != "Printer") return 5;
        RegCloseKey(shop);
        if (RegSetValueExA(k, "Model", REG_SZ, "X", 2) != ERROR_ACCESS_DENIED) return 6;
        if (registryFailure().find(path) == std::string::npos) return 7;
        HKEY created = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Other", &created) != ERROR_ACCESS_DENIED) return 8;
        if (RegDeleteValueA(k, "Model") != ERROR_ACCESS_DENIED) return 9;
        RegCloseKey(k);
        return 0;
    });
    EXPECT_EQ(result, 0) << "the check that failed in the child (100: could not become nobody)";

    // Back in the root process, the value must still read TM-1.
    HKEY k = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop\\Printer", &k), ERROR_SUCCESS);
    char buf[16] = {};
    DWORD size = sizeof buf;
    EXPECT_EQ(RegQueryValueExA(k, "Model", nullptr, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "TM-1") << "the refused writes changed nothing";
    RegCloseKey(k);
}

TEST_F(RegistryAccess, AFileTheUserMayNotReadIsUnusableNotEmpty) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand the file to another user";
    writeValue("SOFTWARE\\Shop", "A", "1");
    setRegistryPath("");
    // With mode 0600 the child cannot read the file at all; its open must answer a store failure
    // naming the file, not an empty registry or a missing key.
    ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
    const int result = asNobody([&] {
        setRegistryPath(path);
        HKEY k = nullptr;
        const LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", &k);
        if (!isStoreFailure(rc)) return 1;
        return registryFailure().find(path) == std::string::npos ? 2 : 0;
    });
    EXPECT_EQ(result, 0);
}

TEST_F(RegistryAccess, NothingStaysBesideTheFileAfterWrites) {
    // Five writes, then the folder is checked twice, once while the registry still has the file
    // open and once after it is closed; only registry.db may be there.
    for (int i = 0; i < 5; ++i) writeValue("SOFTWARE\\Shop", ("v" + std::to_string(i)).c_str(), "x");
    EXPECT_EQ(filesInDir(), std::set<std::string>{"registry.db"}) << "while the file is still open";
    setRegistryPath("");
    EXPECT_EQ(filesInDir(), std::set<std::string>{"registry.db"});
}

TEST_F(RegistryAccess, AFileMadeWithAWriteAheadLogIsConvertedByTheNextWriter) {
    {
        // Plain SQLite first makes the file in write-ahead-log mode; after one registry write and
        // a close, no -wal or -shm file may remain.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    writeValue("SOFTWARE\\Shop", "A", "1");
    setRegistryPath("");
    EXPECT_EQ(filesInDir(), std::set<std::string>{"registry.db"});
}

TEST_F(RegistryAccess, ReadingAMissingFileCreatesNothing) {
    // Two folder levels are missing. Reads must report ERROR_CANTOPEN naming the path rather than
    // an empty registry, while the first create builds both the folders and the file.
    const std::string missing = dir / "not/yet/registry.db";
    setRegistryPath(missing);
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", &k), ERROR_CANTOPEN);
    EXPECT_NE(registryFailure().find(missing), std::string::npos);
    std::string name;
    EXPECT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, &name), ERROR_CANTOPEN);
    EXPECT_FALSE(std::filesystem::exists(dir / "not")) << "a read made a folder";
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", &k), ERROR_SUCCESS) << "a write makes both";
    RegCloseKey(k);
    EXPECT_TRUE(std::filesystem::exists(missing));
}

TEST_F(RegistryAccess, AFileNotMadeYetInItsFolderReadsAsAnEmptyRegistry) {
    // Here the folder exists and only the file is missing. Reads answer as for an empty registry,
    // with not found and no more items, and nothing is created until the first write.
    HKEY k = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", &k), ERROR_FILE_NOT_FOUND);
    std::string name;
    EXPECT_EQ(RegEnumKeyExA(HKEY_LOCAL_MACHINE, 0, &name), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(filesInDir().empty()) << "a read made the file";
    writeValue("SOFTWARE\\Shop", "A", "1");
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", &k), ERROR_SUCCESS) << "the file, once made, is read";
    RegCloseKey(k);
}

// Files that are there but are no registry: each read answers a store code
// naming the file, never "key not found".
TEST_F(RegistryAccess, AnUnusableFileIsNeverReportedAsAMissingKey) {
    // Each case makes a file or folder at its own path and gives the code every read must answer;
    // a regular file must also keep its size, so a read may not write to it.
    struct Case {
        const char* what;
        void (*make)(const std::string& path);
        LONG expected;
    };
    const Case cases[] = {
        {"random bytes",
         [](const std::string& p) {
             std::ofstream out(p, std::ios::binary);
             // A fixed seed makes the random file the same on every run.
             std::mt19937 rng(7);
             for (int i = 0; i < 8192; ++i) out.put(static_cast<char>(rng()));
         },
         ERROR_BADDB},
        {"an empty file", [](const std::string& p) { std::ofstream out(p); }, ERROR_BADDB},
        {"another program's database",
         [](const std::string& p) {
             sqlite3* db = nullptr;
             sqlite3_open(p.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE songs(title TEXT)", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         },
         ERROR_BADDB},
        {"a folder", [](const std::string& p) { std::filesystem::create_directory(p); }, ERROR_CANTOPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case's index in the array, &c - cases, gives each case its own file name.
        const std::string file = dir / (std::string("case-") + std::to_string(&c - cases) + ".db");
        c.make(file);
        // Only a regular file is measured; for the folder case the size check below is skipped.
        const auto sizeBefore = std::filesystem::is_regular_file(file) ? std::filesystem::file_size(file) : 0;
        setRegistryPath(file);
        HKEY k = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\OLEforRetail", &k), c.expected);
        EXPECT_NE(registryFailure().find(file), std::string::npos) << registryFailure();
        DWORD size = 0;
        // A value query on the root itself must fail the same way as the key open, so no call path
        // reads an unusable file as empty.
        EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "", nullptr, nullptr, &size), c.expected);
        EXPECT_TRUE(isStoreFailure(c.expected));
        setRegistryPath("");
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(std::filesystem::file_size(file), sizeBefore) << "a read changed the file";
        }
    }
}

TEST_F(RegistryAccess, AFileLockedByAWriterFailsAReadAfterABoundedWait) {
    writeValue("SOFTWARE\\Shop", "A", "1");
    setRegistryPath("");
    setRegistryPath(path);
    // A second, plain SQLite connection holds an exclusive transaction, so the registry cannot
    // read until it ends.
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &writer), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    HKEY k = nullptr;
    // The read gives up with ERROR_CANTREAD in under 5 s, with "locked" in the failure text,
    // instead of waiting for the writer.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", &k), ERROR_CANTREAD);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_LT(waited, std::chrono::seconds(5));
    EXPECT_NE(registryFailure().find("locked"), std::string::npos) << registryFailure();
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // After the rollback the same call succeeds and the failure text is empty, so the text
    // reflects only the latest call.
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Shop", &k), ERROR_SUCCESS) << "usable again";
    RegCloseKey(k);
    EXPECT_TRUE(registryFailure().empty());
}

}  // namespace
