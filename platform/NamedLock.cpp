#include "platform/NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace vornik::platform {

namespace {

constexpr int kPollMs = 5;
const char kRunDir[] = "/run/vornik";
const char kTmpDir[] = "/tmp/vornik-locks";

struct ProcessHold {
    int fd = -1;
    int count = 0;
    pid_t pid = 0;  // the process that took it: a forked child does not hold its parent's lock
};

std::mutex g_lock;
std::map<std::string, ProcessHold> g_holds;  // name -> this process's hold

std::string systemError(const std::string& what, int err) { return what + ": " + std::strerror(err); }

bool isDirectory(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The lock directory, opened without following a symbolic link; -1 with the
// reason when it cannot be used. A missing one is made, shared by every user.
int openDirectory(const std::string& dir, std::string* why) {
    if (::mkdir(dir.c_str(), 0700) == 0) {
        const int made = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (made >= 0) {
            ::fchmod(made, 01777);  // every user shares it; sticky: no one removes another's file
            ::close(made);
        }
    }
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = errno == ELOOP || errno == ENOTDIR ? "lock folder " + dir + ": not a folder (a symbolic link?)"
                                                  : systemError("lock folder " + dir, errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        *why = "lock folder " + dir + ": not a folder";
        ::close(fd);
        return -1;
    }
    if ((st.st_mode & S_IWOTH) && !(st.st_mode & S_ISVTX)) {
        *why = "lock folder " + dir + ": writable by everyone but not sticky";
        ::close(fd);
        return -1;
    }
    return fd;
}

std::string fileName(const std::string& name) {
    std::string safe;
    for (char c : name) safe += (c == '/' || c == '\0') ? '_' : c;
    return safe + ".lock";
}

// Opens (making it when missing) the lock file of name for flock; -1 with the
// reason when the folder or the file may not be trusted.
int openLockFile(const std::string& name, std::string* why) {
    const std::string dir = NamedLock::directory();
    const int dfd = openDirectory(dir, why);
    if (dfd < 0) return -1;
    const std::string file = fileName(name);
    const std::string where = dir + "/" + file;
    bool made = true;
    int fd = ::openat(dfd, file.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
        made = false;
        fd = ::openat(dfd, file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    }
    const int err = errno;
    ::close(dfd);
    if (fd < 0) {
        *why = err == ELOOP ? "lock file " + where + ": a symbolic link" : systemError("lock file " + where, err);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
        *why = "lock file " + where + ": not a plain file";
        ::close(fd);
        return -1;
    }
    if (made) ::fchmod(fd, 0644);  // whatever the umask: every user must be able to open it
    return fd;
}

}  // namespace

NamedLock::NamedLock(std::string name) : m_name(std::move(name)) {}

NamedLock::~NamedLock() {
    while (m_held > 0) release();
}

std::string NamedLock::directory() {
    if (const char* env = std::getenv("VORNIK_LOCK_DIR"); env && *env) return env;
    if (isDirectory(kRunDir)) return kRunDir;
    return kTmpDir;
}

std::string NamedLock::pathFor(const std::string& name) { return directory() + "/" + fileName(name); }

LockWait NamedLock::acquire(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    m_failure.clear();
    int fd = -1;
    for (;;) {
        {
            std::lock_guard<std::mutex> g(g_lock);
            ProcessHold& hold = g_holds[m_name];
            if (hold.count > 0 && hold.pid != ::getpid()) {
                ::close(hold.fd);  // the parent's descriptor: closing this copy leaves its lock alone
                hold = ProcessHold{};
            }
            if (hold.count > 0) {  // this process holds it already: count once more
                ++hold.count;
                ++m_held;
                if (fd >= 0) ::close(fd);
                return LockWait::Acquired;
            }
            if (fd < 0) {
                fd = openLockFile(m_name, &m_failure);
                if (fd < 0) return LockWait::Failed;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                hold.fd = fd;
                hold.count = 1;
                hold.pid = ::getpid();
                ++m_held;
                return LockWait::Acquired;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                m_failure = systemError("lock file " + pathFor(m_name), errno);
                ::close(fd);
                return LockWait::Failed;
            }
        }
        if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
            ::close(fd);
            return LockWait::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

bool NamedLock::release() {
    std::lock_guard<std::mutex> g(g_lock);
    if (m_held == 0) return false;
    auto it = g_holds.find(m_name);
    if (it == g_holds.end() || it->second.count == 0 || it->second.pid != ::getpid()) return false;
    --m_held;
    if (--it->second.count == 0) {
        ::close(it->second.fd);  // closing the descriptor frees the flock
        it->second.fd = -1;
    }
    return true;
}

}  // namespace vornik::platform
