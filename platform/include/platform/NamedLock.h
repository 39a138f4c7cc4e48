// A machine-wide named lock: the stand-in for the named mutex that guards
// exclusive claims ("Vornik_OposPrinter", "QuorvaneOposCashDrawer").
//
// Held per process and counted, as a Windows mutex is re-entrant for the
// thread that owns it: one application may claim several printers, while
// another process waits and gets a time-out. The lock is a file under the
// lock directory held with flock, so the kernel frees it when its owner
// process dies: a dead owner never locks a device out. The directory is
// VORNIK_LOCK_DIR, else /run/vornik when it exists (the package makes it),
// else /tmp/vornik-locks (made with mode 1777 so that every user shares it).
//
// The directory may be writable by everyone, so nothing in it is trusted: the
// directory must be a real directory (not a symbolic link; sticky when
// writable by everyone), the lock file is opened without following a symbolic
// link and must be a regular file with one link, it is opened for reading only
// (flock needs no more) and only a file made by this call has its mode set
// (0644, so that every user can open it). Anything else fails the acquisition
// (LockWait::Failed) with the reason in failureReason().
#pragma once

#include <string>

namespace vornik::platform {

enum class LockWait { Acquired, TimedOut, Failed };

class NamedLock {
public:
    explicit NamedLock(std::string name);
    ~NamedLock();  // releases what this handle still holds
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Waits up to timeoutMs (-1: for ever, 0: just try) for the lock. Each
    // success must be matched by one release().
    LockWait acquire(int timeoutMs);
    // Gives back one acquisition of this handle; false when it holds none.
    bool release();
    // Acquisitions this handle holds.
    int held() const { return m_held; }
    const std::string& name() const { return m_name; }

    // Why the last acquire() of this handle failed (LockWait::Failed).
    const std::string& failureReason() const { return m_failure; }

    // The lock file of a name.
    static std::string pathFor(const std::string& name);
    // The directory lock files are made in.
    static std::string directory();

private:
    std::string m_name;
    int m_held = 0;
    std::string m_failure;
};

}  // namespace vornik::platform
