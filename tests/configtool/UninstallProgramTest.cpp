// The program run with -Uninstall: no window (no display is needed), this
// system's LDNs gone, every other vendor's LDN and the vendor key kept.
#include "RegistryFixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/wait.h>

extern char** environ;

using namespace vornik;
using namespace vornik::configtool;

namespace {

class Uninstall : public vornik::test::RegistryFixture {
protected:
    // Runs the program on this test's registry with no display; its exit status.
    int run(const std::vector<std::string>& args, std::string* errors = nullptr) {
        platform::setRegistryPath("");  // let the program have the file
        std::vector<std::string> env = {"VORNIK_REGISTRY=" + path, "QT_QPA_PLATFORM=", "PATH=/usr/bin:/bin"};
        std::vector<char*> envp, argv{const_cast<char*>(CONFIGTOOL_PATH)};
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string errFile = path + ".stderr";
        posix_spawn_file_actions_t actions;
        ::posix_spawn_file_actions_init(&actions);
        ::posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int spawned = ::posix_spawn(&pid, CONFIGTOOL_PATH, &actions, nullptr, argv.data(), envp.data());
        ::posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (errors) {
            std::ifstream in(errFile);
            errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::remove(errFile.c_str());
        platform::setRegistryPath(path);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(Uninstall, RemovesOnlyThisSystemsLdnsWithoutAWindow) {
    ASSERT_EQ(EnsureVendorKey(), platform::ERROR_SUCCESS);
    PrinterEntry e;
    e.interfaceText = u"ENet";
    e.port.ipAddress = u"192.0.2.1";
    ASSERT_EQ(SavePrinterEntry(u"Receipt", e), platform::ERROR_SUCCESS);
    ASSERT_EQ(SaveDrawerEntry(u"Till", u"Receipt", 2, 50, 50), platform::ERROR_SUCCESS);
    setRaw(ldnKey(kPrinterClass, u"Theirs"), u"", u"Other.Vendor.Printer");
    setRaw(ldnKey(kDrawerClass, u"TheirDrawer"), u"", u"Other.Vendor.Drawer");

    EXPECT_EQ(run({"-UNINSTALL"}), 0);
    std::vector<std::u16string> printers, drawers;
    EnumPrinterLdns(printers);
    EnumDrawerLdns(drawers);
    EXPECT_EQ(printers, std::vector<std::u16string>{u"Theirs"});
    EXPECT_EQ(drawers, std::vector<std::u16string>{u"TheirDrawer"});
    EXPECT_EQ(values(std::u16string(kVendorKey)).count("PrimaryConfig"), 1u);
}

// Without a display the window is not tried: a plain error that names what
// is needed, not Qt's abort.
TEST_F(Uninstall, WithoutADisplayTheProgramSaysSoAndExits) {
    std::string errors;
    EXPECT_EQ(run({}, &errors), 1);
    EXPECT_NE(errors.find("no display"), std::string::npos) << errors;
    EXPECT_NE(errors.find("-Uninstall needs no display"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Reinstalling"), std::string::npos) << errors;
}

}  // namespace
