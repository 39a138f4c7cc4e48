#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vornik::posd {

namespace {

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Writes to a pipe whose reader may have gone: the SIGPIPE that would end
// this whole process is blocked for the call and taken off again, so the
// write just fails with EPIPE.
ssize_t writeNoSignal(int fd, const char* data, std::size_t size) {
    sigset_t pipeSet, old;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
    const ssize_t w = ::write(fd, data, size);
    const int saved = errno;
    if (w < 0 && saved == EPIPE) {
        const timespec none{0, 0};
        while (::sigtimedwait(&pipeSet, nullptr, &none) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = saved;
    return w;
}

}  // namespace

ChildOutcome runChild(const std::vector<std::string>& argv, const std::string& input, int timeoutMs,
                      std::size_t outputLimit) {
    ChildOutcome out;
    if (argv.empty()) {
        out.error = "no program";
        return out;
    }
    // Close-on-exec on our ends, so that a child started by another thread at
    // the same time does not keep them open.
    int in[2], res[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        out.error = std::strerror(errno);
        return out;
    }
    if (::pipe2(res, O_CLOEXEC) != 0) {
        out.error = std::strerror(errno);
        ::close(in[0]);
        ::close(in[1]);
        return out;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, res[1], STDOUT_FILENO);
    // The child starts with no signal blocked and the default actions: the
    // calling thread may block every signal (Asio's pool threads do), and a
    // mask is inherited across exec.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0].c_str(), &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(res[1]);
    int toChild = in[1], fromChild = res[0];
    if (spawned != 0) {
        out.error = argv[0] + ": " + std::strerror(spawned);
        closeFd(toChild);
        closeFd(fromChild);
        return out;
    }
    ::fcntl(toChild, F_SETFL, O_NONBLOCK);
    ::fcntl(fromChild, F_SETFL, O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t written = 0;
    if (input.empty()) closeFd(toChild);
    bool killed = false;
    while (fromChild >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            out.end = ChildOutcome::End::TimedOut;
            killed = true;
            break;
        }
        pollfd fds[2];
        nfds_t n = 0;
        fds[n++] = {fromChild, POLLIN, 0};
        if (toChild >= 0) fds[n++] = {toChild, POLLOUT, 0};
        const int r = ::poll(fds, n, static_cast<int>(left.count()));
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        if (n == 2 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t w = writeNoSignal(toChild, input.data() + written, input.size() - written);
            if (w > 0) written += static_cast<std::size_t>(w);
            // A child that stops reading (it has what it needs, or it ended) gets no more.
            if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) closeFd(toChild);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            char buf[65536];
            const ssize_t got = ::read(fromChild, buf, sizeof buf);
            if (got > 0) {
                out.output.append(buf, static_cast<std::size_t>(got));
                if (out.output.size() > outputLimit) {
                    out.end = ChildOutcome::End::OutputTooLarge;
                    killed = true;
                    break;
                }
            } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
                closeFd(fromChild);
            }
        }
    }
    closeFd(toChild);
    closeFd(fromChild);
    if (killed) ::kill(pid, SIGKILL);
    int status = 0;
    // The child closed its output: it is ending. Bounded all the same: a child
    // that closed its output and lingers is killed after the deadline.
    while (true) {
        const pid_t w = ::waitpid(pid, &status, killed ? 0 : WNOHANG);
        if (w == pid) break;
        if (w < 0 && errno != EINTR) return out;
        if (w == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::kill(pid, SIGKILL);
                out.end = ChildOutcome::End::TimedOut;
                killed = true;
                continue;
            }
            ::usleep(2000);
        }
    }
    if (out.end == ChildOutcome::End::TimedOut || out.end == ChildOutcome::End::OutputTooLarge) return out;
    if (WIFEXITED(status)) {
        out.end = ChildOutcome::End::Exited;
        out.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        out.end = ChildOutcome::End::Signalled;
        out.code = WTERMSIG(status);
    }
    return out;
}

}  // namespace vornik::posd
