/*
 * Reads and writes file descriptors within time bounds, where every wait is a poll that repeats
 * until a steady-clock deadline has passed. The write, read and poll calls all go through the one
 * table returned by fdIoCalls. writeAllBounded and readBounded try the transfer first and wait
 * through waitFor only when the descriptor has nothing ready. waitFor reduces poll's result to
 * ready, timed out or error. Each outcome notes its reason and returns how many bytes had moved,
 * even on error or time-out.
 */
#include "FdIo.h"
#include "SystemReason.h"

#include <cerrno>
#include <string>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace vornik::devio {

// A function-local static: one table for the process, built on first use and returned by
// reference, so replacing a member changes every later call here.
FdIoCalls& fdIoCalls() {
    static FdIoCalls calls{::write, ::read, ::poll};
    return calls;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// duration_cast truncates, so 0.9 ms left gives 0, which callers treat as already timed out.
int remainingMs(SteadyClock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// 1 ready, 0 timed out, -1 error (POLLERR/POLLNVAL or poll failure).
int waitFor(int fd, short events, int timeoutMs) {
    // The wait goes back through pollUntil so that interrupted or early-waking polls resume until
    // the full bound has passed.
    const int revents = pollUntil(fd, events, SteadyClock::now() + std::chrono::milliseconds(timeoutMs));
    if (revents < 0) {
        noteErrno(errno);
        return -1;
    }
    if (revents == 0) return 0;
    // POLLNVAL is checked before the requested events, so a closed descriptor counts as an error
    // even if other bits are set.
    if (revents & POLLNVAL) {
        noteSystemReason("the device was closed");
        return -1;
    }
    // POLLHUP/POLLERR with POLLIN still lets read() report end of file or the error.
    return (revents & (events | POLLHUP | POLLERR)) ? 1 : 0;
}

}  // namespace

int pollUntil(int fd, short events, SteadyClock::time_point deadline) {
    for (;;) {
        // Whole milliseconds, rounded up: a wait never ends just before its deadline only to wait again.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
        // Clamped into int range: a deadline further off than 0x7FFFFFFF ms polls for that long
        // and then loops.
        const int ms = left.count() < 0 ? 0 : left.count() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(left.count());
        pollfd p{fd, events, 0};
        const int rc = fdIoCalls().poll(&p, 1, ms);
        // Returns the revents bits, which are nonzero here, so callers can tell readiness from
        // hang-up or error.
        if (rc > 0) return p.revents;
        if (rc == 0) {
            if (SteadyClock::now() >= deadline) return 0;
            continue;  // woke a little early
        }
        if (errno != EINTR) return -1;
    }
}

bool setNonBlocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    flags = on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(fd, F_SETFL, flags) == 0;
}

IoResult writeAllBounded(int fd, const std::uint8_t* data, std::size_t n, int timeoutMs, Bound bound) {
    auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < n) {
        ssize_t w = fdIoCalls().write(fd, data + done, n - done);
        if (w > 0) {
            done += static_cast<std::size_t>(w);
            // With Bound::Stall each accepted chunk restarts the clock, so timeoutMs limits one
            // pause rather than the whole transfer.
            if (bound == Bound::Stall) deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
            continue;
        }
        if (w == 0) {  // the device takes no more: a short write
            noteSystemReason("the device took no more data");
            return {IoStatus::Ok, done};
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            noteErrno(errno);
            return {IoStatus::Error, done};
        }
        // With no time left the poll is skipped and the write reports TimedOut with the bytes done
        // so far.
        int left = remainingMs(deadline);
        int ready = left == 0 ? 0 : waitFor(fd, POLLOUT, left);
        if (ready < 0) return {IoStatus::Error, done};
        if (ready == 0) {
            noteTimeout("the device took no data for " + std::to_string(timeoutMs) + " ms");
            return {IoStatus::TimedOut, done};
        }
    }
    return {IoStatus::Ok, done};
}

IoResult readBounded(int fd, std::uint8_t* buffer, std::size_t capacity, int timeoutMs, int gapMs) {
    const auto deadline = SteadyClock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t got = 0;
    if (capacity == 0) return {IoStatus::Ok, 0};
    int ready = waitFor(fd, POLLIN, timeoutMs);
    if (ready < 0) return {IoStatus::Error, 0};
    if (ready == 0) {
        noteTimeout("no answer within " + std::to_string(timeoutMs) + " ms");
        return {IoStatus::TimedOut, 0};
    }
    for (;;) {
        ssize_t r = fdIoCalls().read(fd, buffer + got, capacity - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            if (got == 0) noteErrno(errno);
            // A tty whose other side went away reports EIO: what arrived before stays valid.
            return {got > 0 ? IoStatus::Ok : IoStatus::Error, got};
        }
        if (r == 0) {  // end of file
            if (got == 0) noteSystemReason("the device closed the connection");
            return {IoStatus::Ok, got};
        }
        if (r > 0) got += static_cast<std::size_t>(r);
        // Without a gap, the first read that brings bytes ends the call.
        if (got == capacity || gapMs <= 0) {
            if (r > 0 || got > 0) return {IoStatus::Ok, got};
        }
        int left = remainingMs(deadline);
        if (left == 0) return {IoStatus::Ok, got};
        // Once bytes have arrived, the wait shrinks to the gap: with gapMs 50 and 300 ms left it
        // waits 50 ms, and silence then ends the read as Ok.
        int wait = gapMs > 0 && got > 0 ? (gapMs < left ? gapMs : left) : left;
        ready = waitFor(fd, POLLIN, wait);
        if (ready <= 0) return {ready < 0 && got == 0 ? IoStatus::Error : IoStatus::Ok, got};
    }
}

}  // namespace vornik::devio
