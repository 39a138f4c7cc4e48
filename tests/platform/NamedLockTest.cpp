/*
 * Checks a lock named by a string and shared across processes. Within one process every handle's
 * acquire succeeds and is counted, while another process, probed by a forked child, times out
 * until every claim is given back by release or by destroying the handle. Each test points
 * VORNIK_LOCK_DIR at a scratch folder named after the test process and builds the lock name from
 * the test name, so tests never share a lock file. The later tests check three things: a lock
 * folder or lock file that is a link, a special file, or a folder anyone may write without the
 * sticky bit is refused; new lock files get a fixed mode; and where the folder is looked up.
 */
#include "platform/NamedLock.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <thread>

using namespace vornik::platform;

namespace {

class NamedLocks : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps concurrent runs of this binary apart; TearDown removes the folder
        // again and ignores errors through the error_code overload.
        dir = testing::TempDir() + "vornik-locks-" + std::to_string(::getpid());
        ::setenv("VORNIK_LOCK_DIR", dir.c_str(), 1);
        // A name per test, so a lock left held by one failing test cannot make the next one time
        // out.
        name = std::string("Vornik_OposPrinter_") + testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // A child process that takes the lock with the time-out and reports: 0 acquired, 1 timed out, 2 failed.
    int otherProcessAcquires(int timeoutMs) {
        // The child builds its own handle, so its answer shows the lock between processes and not
        // this process's counted claims; _exit skips the test framework's exit handlers in the
        // child.
        pid_t pid = ::fork();
        if (pid == 0) {
            NamedLock lock(name);
            LockWait r = lock.acquire(timeoutMs);
            ::_exit(r == LockWait::Acquired ? 0 : r == LockWait::TimedOut ? 1 : 2);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal yields -1, which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dir, name;
};

// Two handles in one process both get the lock at once; the other process stays shut out until
// both have released, and a release with nothing held returns false.
TEST_F(NamedLocks, HeldPerProcessAndCounted) {
    NamedLock a(name), b(name);
    ASSERT_EQ(a.acquire(0), LockWait::Acquired);
    ASSERT_EQ(b.acquire(0), LockWait::Acquired) << "a second claim in the same process";
    EXPECT_EQ(otherProcessAcquires(100), 1) << "another process times out";
    EXPECT_TRUE(a.release());
    EXPECT_EQ(otherProcessAcquires(100), 1) << "still held once";
    EXPECT_TRUE(b.release());
    EXPECT_FALSE(b.release()) << "nothing left to release";
    EXPECT_EQ(otherProcessAcquires(100), 0);
}

TEST_F(NamedLocks, AWaiterGetsTheLockWhenItIsReleased) {
    NamedLock a(name);
    ASSERT_EQ(a.acquire(0), LockWait::Acquired);
    // The release comes from another thread 150 ms later while the child waits up to 5 s, so the
    // child's success shows that it is woken by the release and not by its time-out.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        a.release();
    });
    EXPECT_EQ(otherProcessAcquires(5000), 0);
    releaser.join();
}

// The holder writes to the pipe only once it has the lock, then sleeps for ever; after SIGKILL the
// lock must come free within 2 s without any release call.
TEST_F(NamedLocks, ADeadOwnerDoesNotLockOthersOut) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        NamedLock lock(name);
        if (lock.acquire(0) != LockWait::Acquired) ::_exit(2);
        char c = 1;
        [[maybe_unused]] auto w = ::write(ready[1], &c, 1);
        for (;;) ::pause();
    }
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    NamedLock mine(name);
    // A 50 ms wait first confirms the lock really is held before its holder dies.
    EXPECT_EQ(mine.acquire(50), LockWait::TimedOut);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(mine.acquire(2000), LockWait::Acquired);
    ::close(ready[0]);
    ::close(ready[1]);
}

// Two counted claims on one handle, then its destructor runs: the other process getting the lock
// shows both claims were given back.
TEST_F(NamedLocks, DestroyingAHandleGivesBackWhatItHolds) {
    {
        NamedLock a(name);
        ASSERT_EQ(a.acquire(0), LockWait::Acquired);
        ASSERT_EQ(a.acquire(0), LockWait::Acquired);
    }
    EXPECT_EQ(otherProcessAcquires(100), 0);
}

// What another user may have put in a shared lock folder is not trusted: the
// acquisition fails (and says why) rather than following or using it.
TEST_F(NamedLocks, APlantedLinkOrSpecialFileIsRefusedNotFollowed) {
    // The target sits beside the lock folder, not in it, so remove_all(dir) does not clear it; it
    // is removed on its own at the end of each case.
    const std::string target = dir + "-target";
    struct Case {
        const char* what;
        void (*plant)(const std::string& lockFile, const std::string& target);
        const char* reason;
    };
    const Case cases[] = {
        {"a symbolic link to a file that does not exist yet",
         [](const std::string& f, const std::string& t) { std::filesystem::create_symlink(t, f); }, "symbolic link"},
        {"a symbolic link to an existing file",
         [](const std::string& f, const std::string& t) {
             std::ofstream(t) << "precious";
             std::filesystem::create_symlink(t, f);
         },
         "symbolic link"},
        {"a hard link to another file",
         [](const std::string& f, const std::string& t) {
             std::ofstream(t) << "precious";
             std::filesystem::create_hard_link(t, f);
         },
         "not a plain file"},
        {"a folder", [](const std::string& f, const std::string&) { std::filesystem::create_directory(f); },
         "not a plain file"},
        {"a named pipe", [](const std::string& f, const std::string&) { ::mkfifo(f.c_str(), 0666); },
         "not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::create_directories(dir);
        // Each case plants its object at the exact path the lock would use, as given by pathFor.
        c.plant(NamedLock::pathFor(name), target);
        NamedLock lock(name);
        // -1 asks for an endless wait, so a hang here would mean the refusal was retried as if the
        // lock were merely busy.
        EXPECT_EQ(lock.acquire(-1), LockWait::Failed) << "at once, even when told to wait for ever";
        EXPECT_NE(lock.failureReason().find(c.reason), std::string::npos) << lock.failureReason();
        std::error_code ec;
        // Where the target exists it must still hold its 8 bytes of text and must not have been
        // made writable by other users.
        if (std::filesystem::exists(target, ec)) {
            EXPECT_EQ(std::filesystem::file_size(target), 8u) << "the target was changed";
            const auto perms = std::filesystem::status(target).permissions();
            EXPECT_EQ(perms & std::filesystem::perms::others_write, std::filesystem::perms::none);
        } else {
            EXPECT_FALSE(std::filesystem::is_symlink(NamedLock::pathFor(name)) &&
                         std::filesystem::exists(target, ec))
                << "the link's target was created";
        }
        std::filesystem::remove_all(dir, ec);
        std::filesystem::remove(target, ec);
    }
}

TEST_F(NamedLocks, AnUnusableFolderFailsAtOnceWithItsReason) {
    // Each case puts something unusable in place of the lock folder and expects an immediate
    // failure whose reason names the problem.
    const std::string elsewhere = dir + "-elsewhere";
    struct Case {
        const char* what;
        void (*make)(const std::string& dir, const std::string& elsewhere);
        const char* reason;
    };
    const Case cases[] = {
        {"a symbolic link in place of the folder",
         [](const std::string& d, const std::string& e) {
             std::filesystem::create_directory(e);
             std::filesystem::create_symlink(e, d);
         },
         "not a folder"},
        {"a plain file in place of the folder", [](const std::string& d, const std::string&) { std::ofstream(d) << "x"; },
         "not a folder"},
        {"a folder everyone may write that is not sticky",
         [](const std::string& d, const std::string&) {
             std::filesystem::create_directory(d);
             ::chmod(d.c_str(), 0777);
         },
         "not sticky"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make(dir, elsewhere);
        NamedLock lock(name);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(lock.acquire(-1), LockWait::Failed);
        // At once rather than never (the wait is endless); the bound leaves room for a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
        EXPECT_NE(lock.failureReason().find(c.reason), std::string::npos) << lock.failureReason();
        // For the link case, a lock file inside the folder the link points to would mean the link
        // was followed.
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/" + std::filesystem::path(NamedLock::pathFor(name)).filename().string()))
            << "a lock file was made where the link points";
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        std::filesystem::remove_all(elsewhere, ec);
    }
    ::setenv("VORNIK_LOCK_DIR", "/proc/vornik-no-such/locks", 1);
    // A folder under /proc cannot be created, so the reason must carry that folder's path; the
    // variable is set back afterwards for TearDown.
    NamedLock lock(name);
    EXPECT_EQ(lock.acquire(-1), LockWait::Failed);
    EXPECT_NE(lock.failureReason().find("/proc/vornik-no-such/locks"), std::string::npos) << lock.failureReason();
    ::setenv("VORNIK_LOCK_DIR", dir.c_str(), 1);
}

TEST_F(NamedLocks, ANewLockFileIsOpenToEveryUserWhateverTheUmask) {
    std::filesystem::create_directories(dir);
    // umask 077 would leave a new file readable by its owner only, so 0644 shows the mode is set
    // explicitly; the umask is restored before any assertion can return early.
    const mode_t old = ::umask(077);
    NamedLock lock(name);
    const LockWait r = lock.acquire(0);
    ::umask(old);
    ASSERT_EQ(r, LockWait::Acquired);
    struct stat st {};
    // lstat, not stat, so a link at that path cannot pass as a plain file.
    ASSERT_EQ(::lstat(NamedLock::pathFor(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(NamedLocks, TheFolderComesFromTheEnvironmentFirst) {
    EXPECT_EQ(NamedLock::directory(), dir);
    ::unsetenv("VORNIK_LOCK_DIR");
    // With the variable unset the folder is /run/vornik when that is a directory, otherwise
    // /tmp/vornik-locks; the variable is put back afterwards.
    const bool run = std::filesystem::is_directory("/run/vornik");
    EXPECT_EQ(NamedLock::directory(), run ? "/run/vornik" : "/tmp/vornik-locks");
    ::setenv("VORNIK_LOCK_DIR", dir.c_str(), 1);
}

}  // namespace
