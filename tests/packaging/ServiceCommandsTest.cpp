// vornik-pos allow-origin / deny-origin / show-service / add-client: what
// they store is what the print service reads, and bad values store nothing.
#include "AdminCommands.h"
#include "Security.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace vornik;

namespace {

class ServiceCommands : public testing::Test {
protected:
    // Each test gets a fresh folder from mkdtemp, which rewrites the XXXXXX in the string it is
    // given. The registry path and VORNIK_POSD_CLIENTS both point into that folder, so the
    // commands and the posd readers work on the same files and no other test's files.
    void SetUp() override {
        std::string pattern = testing::TempDir() + "vornik-svc-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        platform::setRegistryPath(dir + "/registry.db");
        ::setenv("VORNIK_POSD_CLIENTS", (dir + "/posd-clients").c_str(), 1);
    }
    // Clearing the registry path keeps later tests off this folder. remove_all takes an
    // error_code, so a failed clean-up does not throw from TearDown.
    void TearDown() override {
        platform::setRegistryPath("");
        ::unsetenv("VORNIK_POSD_CLIENTS");
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    struct Run {
        int rc;
        std::string out, err;
    };
    // Runs a command in-process and keeps its exit code, standard output and standard error for
    // the checks.
    Run cli(std::vector<std::string> args) {
        std::ostringstream out, err;
        const int rc = cli::runCli(args, out, err);
        return {rc, out.str(), err.str()};
    }
    std::string dir;
};

TEST_F(ServiceCommands, AllowedOriginsAreWhatTheServiceReads) {
    EXPECT_EQ(cli({"allow-origin", "HTTPS://POS.example.com:443/"}).rc, 0);
    EXPECT_EQ(cli({"allow-origin", "http://localhost:8080"}).rc, 0);
    EXPECT_EQ(cli({"allow-origin", "https://pos.example.com"}).rc, 0) << "again: no second entry";
    EXPECT_EQ(posd::readAllowedOrigins(), (std::vector<std::string>{"https://pos.example.com", "http://localhost:8080"}));
    EXPECT_NE(cli({"show-service"}).out.find("  https://pos.example.com\n"), std::string::npos);

    // Refused forms: no scheme, a path, a non-http scheme, the literal "null" and an empty string.
    // Each gives exit code 2 and "not an origin", and the size check below shows none was stored.
    for (const char* bad : {"pos.example.com", "https://pos.example.com/till", "javascript:alert(1)", "null", ""}) {
        const Run r = cli({"allow-origin", bad});
        EXPECT_EQ(r.rc, 2) << bad;
        EXPECT_NE(r.err.find("not an origin"), std::string::npos) << bad;
    }
    EXPECT_EQ(posd::readAllowedOrigins().size(), 2u);

    EXPECT_EQ(cli({"deny-origin", "https://pos.example.com"}).rc, 0);
    // Exit code 1 means a valid origin that is not on the list. Exit code 2 is kept for malformed
    // input.
    EXPECT_EQ(cli({"deny-origin", "https://pos.example.com"}).rc, 1) << "not on the list any more";
    EXPECT_EQ(posd::readAllowedOrigins(), (std::vector<std::string>{"http://localhost:8080"}));
}

TEST_F(ServiceCommands, AddClientShowsTheTokenOnceAndStoresOnlyItsHash) {
    const Run r = cli({"add-client", "till-1"});
    ASSERT_EQ(r.rc, 0) << r.err;
    const auto at = r.out.find("Bearer ");
    ASSERT_NE(at, std::string::npos);
    // The 64 characters right after the 7-character "Bearer " prefix are taken as the token.
    const std::string token = r.out.substr(at + 7, 64);
    const std::string path = dir + "/posd-clients";
    const posd::TokenStore store = posd::TokenStore::load(path);
    // check takes the whole header value, prefix included, and returns the client name it belongs
    // to.
    EXPECT_EQ(store.check("Bearer " + token).value_or(""), "till-1");
    std::stringstream file;
    file << std::ifstream(path).rdbuf();
    EXPECT_EQ(file.str().find(token), std::string::npos) << "the token itself is not stored";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Only the permission bits are compared, and they must be 0640.
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // A repeated name is a conflict (exit code 1). A name with a space and a semicolon is bad
    // input (exit code 2).
    EXPECT_EQ(cli({"add-client", "till-1"}).rc, 1) << "a name once";
    EXPECT_EQ(cli({"add-client", "till 2; rm"}).rc, 2);
    const Run second = cli({"add-client", "till-2"});
    ASSERT_EQ(second.rc, 0);
    EXPECT_NE(second.out.substr(second.out.find("Bearer ") + 7, 64), token) << "every token its own";
    EXPECT_NE(cli({"show-service"}).out.find("  till-2\n"), std::string::npos);
}

}  // namespace
