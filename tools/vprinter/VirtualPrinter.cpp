/*
 * Emulates an ESC/POS printer. Bytes arrive over accepted TCP connections and a pseudo-terminal. A
 * scanner for each source picks out status requests (DLE EOT n) and drawer kicks (ESC p), and
 * skips raster image data (GS v 0). Status requests are answered from a PrinterStatus set through
 * the public setters. One I/O thread polls an eventfd, the listener and each source, and each
 * chunk it reads is recorded, appended to a received buffer and passed to an optional observer.
 * Status, the drawer timer, the buffer and the observer share one mutex, while the counters and
 * the silent, reading and drop-after switches are atomics. listenTcp or openPty must come before
 * start(), and stop() joins the thread and closes every descriptor.
 */
#include "VirtualPrinter.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace vornik::vprinter {

namespace {

// Bytes that open the three command families the scanner follows; EOT is the second byte of a
// status request.
constexpr std::uint8_t DLE = 0x10, EOT = 0x04, ESC = 0x1B, GS = 0x1D;

using Steady = std::chrono::steady_clock;

// Splits the incoming stream into the commands the printer reacts to. Only
// the commands that carry data are parsed far enough to skip their data, so
// that image bytes are never taken for a status request.
class CommandScanner {
public:
    // What one feed call found; status requests are kept in arrival order.
    struct Events {
        std::vector<int> statusRequests;  // n of each DLE EOT n
        int drawerKicks = 0;
    };

    // Scans byte by byte. m_pending and m_skip carry over between calls, so a command split across
    // two reads is still recognised.
    Events feed(const std::uint8_t* data, std::size_t n) {
        Events ev;
        for (std::size_t i = 0; i < n; ++i) step(data[i], ev);
        return ev;
    }

private:
    // While m_skip is nonzero, bytes are image data and are discarded. Otherwise a DLE, ESC or GS
    // starts a pending command, and every other byte outside a command is ignored. If a command's
    // second or third byte does not match, the command is dropped together with that byte, so a
    // DLE in that position does not start a new command.
    void step(std::uint8_t b, Events& ev) {
        if (m_skip > 0) {
            --m_skip;
            return;
        }
        if (m_pending.empty()) {
            if (b == DLE || b == ESC || b == GS) m_pending.push_back(b);
            return;
        }
        m_pending.push_back(b);
        const auto& p = m_pending;
        if (p[0] == DLE) {
            if (p.size() == 2 && p[1] != EOT) return reset();
            if (p.size() == 3) {
                // Only n from 1 to 4 is reported; other values of n are consumed without a reply.
                if (p[2] >= 1 && p[2] <= 4) ev.statusRequests.push_back(p[2]);
                reset();
            }
        } else if (p[0] == ESC) {
            if (p.size() == 2 && p[1] != 'p') return reset();
            // ESC p takes three parameter bytes, which are not inspected, so every ESC p counts as
            // one kick.
            if (p.size() == 5) {
                ++ev.drawerKicks;
                reset();
            }
        } else {  // GS
            if (p.size() == 2 && p[1] != 'v') return reset();
            if (p.size() == 3 && p[2] != '0') return reset();
            if (p.size() == 8) {  // GS v 0 m xL xH yL yH, then xL+xH*256 times yL+yH*256 bytes
                // Width in bytes times height in dots: xL=48, xH=0, yL=16, yH=0 skips 48*16=768
                // bytes. The mode byte p[3] is ignored, and a zero size skips nothing.
                m_skip = static_cast<std::size_t>(p[4] | (p[5] << 8)) * static_cast<std::size_t>(p[6] | (p[7] << 8));
                reset();
            }
        }
    }
    void reset() { m_pending.clear(); }

    std::vector<std::uint8_t> m_pending;
    std::size_t m_skip = 0;
};

// One input, either the pty master or an accepted socket. bytes counts what has been taken from
// it, for setDropAfter. Each source has its own scanner, so commands from different connections
// never mix.
struct Source {
    int fd = -1;
    bool isSocket = false;
    std::size_t bytes = 0;
    CommandScanner scanner;
};

// Closes fd if it is open and marks it closed, so repeated calls do nothing more.
void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

// Builds the reply to DLE EOT n from s. Every reply starts from 0x12, which statusMeaning treats
// as always present, and n outside 1 to 4 gives 0. Status 3 never reports an error. Example: n=1
// with the drawer closed and on line gives 0x16.
std::uint8_t statusByte(const PrinterStatus& s, int n) {
    std::uint8_t b = 0x12;
    switch (n) {
    case 1:
        if (!s.drawerOpen) b |= 0x04;  // the drawer switch holds pin 3 high while the drawer is closed
        if (s.offline) b |= 0x08;
        return b;
    case 2:
        if (s.coverOpen) b |= 0x04;
        if (s.paperEnd) b |= 0x20;
        return b;
    case 3: return b;
    case 4:
        // Near end and end each set two bits, matching the two-bit masks statusMeaning reads;
        // paper end alone gives 0x72.
        if (s.paperNearEnd) b |= 0x0C;
        if (s.paperEnd) b |= 0x60;
        return b;
    default: return 0;
    }
}

// Describes reply byte b to DLE EOT n. Each known bit is named when set, and when clear only if it
// has a clear text. Any set bit not covered by a mask or by 0x12 is then listed by value, and a
// missing 0x12 pattern is flagged. Example: n=1, b=0x16 gives "drawer closed (0x04 set), on line
// (0x08 clear)".
std::string statusMeaning(int n, std::uint8_t b) {
    struct Bit {
        std::uint8_t mask;
        const char* set;    // the condition while the bit is set
        const char* clear;  // while it is clear; null: not worth a word
    };
    static const Bit printer[] = {{0x04, "drawer closed", "drawer open"},
                                  {0x08, "off line", "on line"},
                                  {0x20, "waiting for on-line recovery", nullptr},
                                  {0x40, "feed button pressed", nullptr}};
    static const Bit offline[] = {{0x04, "cover open", "cover closed"},
                                  {0x08, "paper fed by the feed button", nullptr},
                                  {0x20, "stopped: paper end", nullptr},
                                  {0x40, "error", nullptr}};
    static const Bit error[] = {{0x08, "cutter error", nullptr},
                                {0x20, "unrecoverable error", nullptr},
                                {0x40, "auto-recoverable error", nullptr}};
    // A two-bit mask counts as set when either of its bits is set.
    static const Bit paper[] = {{0x0C, "roll near end", nullptr}, {0x60, "roll end", nullptr}};
    const Bit* bits = nullptr;
    std::size_t count = 0;
    switch (n) {
    case 1: bits = printer, count = std::size(printer); break;
    case 2: bits = offline, count = std::size(offline); break;
    case 3: bits = error, count = std::size(error); break;
    case 4: bits = paper, count = std::size(paper); break;
    default: return "no such status";
    }
    char hex[8];
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    std::uint8_t named = 0x12;  // the bits every reply has
    for (std::size_t i = 0; i < count; ++i) {
        named |= bits[i].mask;
        std::snprintf(hex, sizeof hex, "0x%02X", bits[i].mask);
        if ((b & bits[i].mask) != 0) add(std::string(bits[i].set) + " (" + hex + " set)");
        else if (bits[i].clear) add(std::string(bits[i].clear) + " (" + hex + " clear)");
    }
    // mask runs from 0x01 to 0x80 and ends when the shift wraps to 0.
    for (std::uint8_t mask = 1; mask != 0; mask = static_cast<std::uint8_t>(mask << 1))
        if ((b & mask) != 0 && (named & mask) == 0) {
            std::snprintf(hex, sizeof hex, "0x%02X", mask);
            add(std::string("bit ") + hex + " set");
        }
    if ((b & 0x12) != 0x12) add("not a status byte (0x12 clear)");
    // The text can be empty only for n 3 or 4, because statuses 1 and 2 each have masks with clear
    // texts.
    if (text.empty()) text = n == 3 ? "no error" : "paper present";
    return text;
}

// Holds all printer state. run() on the I/O thread does the reading, and public methods reach
// state only through lock or the atomics.
struct VirtualPrinter::Impl {
    Options options;

    // Owned by the I/O thread once started.
    int listenFd = -1;
    int ptyMaster = -1;
    int ptySlaveKeepAlive = -1;  // keeps the line up while no driver has it open
    // eventfd that interrupts poll, so run() sees stop() and setReading changes at once.
    int wakeFd = -1;
    std::vector<Source> sources;
    std::thread thread;
    // Append-mode file of every byte taken, opened in start() when recordPath is set; if the open
    // fails it stays null and nothing is recorded.
    FILE* record = nullptr;

    // Shared with other threads, under lock.
    mutable std::mutex lock;
    mutable std::condition_variable receivedCv;
    PrinterStatus status;
    // While drawerTimed is set, the moment the kicked drawer reports closed again.
    Steady::time_point drawerCloseAt{};
    bool drawerTimed = false;
    std::vector<std::uint8_t> received;
    Observer observer;

    std::atomic<bool> running{false};
    std::atomic<bool> silent{false};
    std::atomic<bool> reading{true};
    // 0 means never drop; otherwise a socket is reset once it has sent that many bytes.
    std::atomic<std::size_t> dropAfter{0};
    std::atomic<int> accepted{0};
    std::atomic<int> kicks{0};
    std::atomic<int> statusRequests{0};

    void wake() {
        if (wakeFd >= 0) {
            std::uint64_t one = 1;
            [[maybe_unused]] auto r = ::write(wakeFd, &one, sizeof one);
        }
    }

    // Poll timeout: -1 (no limit) without a drawer timer, otherwise the milliseconds until it is
    // due, and 0 once it has passed.
    int pollTimeoutMs() {
        std::lock_guard<std::mutex> g(lock);
        if (!drawerTimed) return -1;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(drawerCloseAt - Steady::now()).count();
        return left > 0 ? static_cast<int>(left) : 0;
    }

    void closeDrawerIfDue() {
        std::lock_guard<std::mutex> g(lock);
        if (drawerTimed && Steady::now() >= drawerCloseAt) {
            status.drawerOpen = false;
            drawerTimed = false;
        }
    }

    // Counts every request, even while silent. The status is copied under the lock and the reply
    // built from the copy. With fourByteOfflineReply, a DLE EOT 2 gets all four status bytes, n 1
    // to 4 in order.
    void reply(int fd, int n) {
        statusRequests.fetch_add(1);
        if (silent.load()) return;
        PrinterStatus s;
        {
            std::lock_guard<std::mutex> g(lock);
            s = status;
        }
        std::uint8_t out[4];
        std::size_t len = 0;
        if (n == 2 && options.fourByteOfflineReply) {
            for (int i = 1; i <= 4; ++i) out[len++] = statusByte(s, i);
        } else {
            out[len++] = statusByte(s, n);
        }
        // The reply is tiny; a peer that does not read it loses it, as with a real printer.
        [[maybe_unused]] auto w = ::send(fd, out, len, MSG_NOSIGNAL | MSG_DONTWAIT);
        // The pty master is not a socket, so send fails there with ENOTSOCK and the bytes go out
        // through write instead.
        if (w < 0 && errno == ENOTSOCK) [[maybe_unused]] auto w2 = ::write(fd, out, len);
    }

    // Reacts to the commands in the data first, then makes the bytes visible,
    // so that a caller who saw the bytes arrive also sees their effect.
    void take(Source& src, const std::uint8_t* data, std::size_t n) {
        // Replies go back on the descriptor the request came from, before the data is recorded.
        auto ev = src.scanner.feed(data, n);
        for (int req : ev.statusRequests) reply(src.fd, req);
        if (ev.drawerKicks > 0) {
            kicks.fetch_add(ev.drawerKicks);
            std::lock_guard<std::mutex> g(lock);
            status.drawerOpen = true;
            drawerTimed = options.drawerOpenMs > 0;  // 0: open until told otherwise
            // A new kick restarts the timer from now.
            drawerCloseAt = Steady::now() + std::chrono::milliseconds(options.drawerOpenMs);
        }
        if (record) {
            std::fwrite(data, 1, n, record);
            std::fflush(record);
        }
        // The observer is copied under the lock and called after the lock is released, so it runs
        // without the lock held.
        Observer obs;
        {
            std::lock_guard<std::mutex> g(lock);
            received.insert(received.end(), data, data + n);
            obs = observer;
        }
        receivedCv.notify_all();
        if (obs) obs(data, n);
    }

    // Reads what src has; false when the source is finished (peer closed, error, dropped).
    bool service(Source& src) {
        // A 64 KiB stack buffer; a larger burst is read over several poll rounds.
        std::uint8_t buf[65536];
        ssize_t r = ::read(src.fd, buf, sizeof buf);
        // EAGAIN and EINTR mean there is nothing to read now, not an end. A zero read or any other
        // error ends the source, but run() keeps the pty master anyway.
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (r <= 0) return false;
        std::size_t n = static_cast<std::size_t>(r);
        std::size_t limit = dropAfter.load();
        bool drop = false;
        // Example: limit 100, 90 bytes already taken, 30 just read. Only 10 are taken and the
        // socket is reset, and the rest of the read is discarded.
        if (src.isSocket && limit > 0 && src.bytes + n >= limit) {
            n = limit - src.bytes;
            drop = true;
        }
        src.bytes += n;
        take(src, buf, n);
        if (drop) {
            // The zero linger takes effect when run() closes the socket.
            linger l{1, 0};  // reset, so that the sender sees the connection fail
            ::setsockopt(src.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
            return false;
        }
        return true;
    }

    // Each round rebuilds the poll set, so sources, listenFd and the reading switch are read
    // afresh. Index 0 is always wakeFd, then the listener if there is one, then the sources in
    // order. The drawer timer is checked after every wake, the timeout included.
    void run() {
        while (running.load()) {
            std::vector<pollfd> fds;
            fds.push_back({wakeFd, POLLIN, 0});
            if (listenFd >= 0) fds.push_back({listenFd, POLLIN, 0});
            // A printer that stops reading lets the line fill up: its sources are not polled.
            const short events = reading.load() ? POLLIN : 0;
            for (auto& s : sources) fds.push_back({s.fd, events, 0});
            int r = ::poll(fds.data(), fds.size(), pollTimeoutMs());
            closeDrawerIfDue();
            // A result of 0 is the drawer timeout, already handled; an error such as EINTR just
            // starts a new round.
            if (r <= 0) continue;
            if (fds[0].revents & POLLIN) {
                std::uint64_t v;
                // Reading the eventfd clears its count, so poll does not wake again at once.
                [[maybe_unused]] auto rr = ::read(wakeFd, &v, sizeof v);
            }
            std::size_t first = 1;
            if (listenFd >= 0) {
                first = 2;
                if (fds[1].revents & POLLIN) {
                    // A failed accept is ignored, and the listener stays in the next round's poll
                    // set.
                    int c = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (c >= 0) {
                        accepted.fetch_add(1);
                        Source s;
                        s.fd = c;
                        s.isSocket = true;
                        sources.push_back(std::move(s));
                    }
                }
            }
            // Service the sources that were polled (new ones wait for the next round).
            std::size_t polled = fds.size() - first;
            std::vector<std::size_t> finished;
            for (std::size_t i = 0; i < polled; ++i) {
                if (!(fds[first + i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                // fds[first + i] was built from sources[i]. Sources appended by accept in this
                // round lie beyond polled and are not touched.
                Source& s = sources[i];
                if (!service(s)) {
                    if (s.isSocket) finished.push_back(i);
                    else if (fds[first + i].revents & POLLHUP) {
                        // The driver closed the line: wait a little instead of spinning on the hang-up.
                        ::poll(nullptr, 0, 5);
                    }
                }
            }
            // Erased from the back so the earlier indices stay valid.
            for (auto it = finished.rbegin(); it != finished.rend(); ++it) {
                ::close(sources[*it].fd);
                sources.erase(sources.begin() + static_cast<long>(*it));
            }
        }
    }
};

VirtualPrinter::VirtualPrinter() : VirtualPrinter(Options{}) {}

// Only stores the options; nothing is opened until listenTcp, openPty and start.
VirtualPrinter::VirtualPrinter(Options options) : m(std::make_unique<Impl>()) { m->options = std::move(options); }

// Destroying a running printer stops its thread and closes everything.
VirtualPrinter::~VirtualPrinter() { stop(); }

// Binds a non-blocking IPv4 listener on ip:port with SO_REUSEADDR and a backlog of 16; connections
// are accepted only once start() runs. Refused while running or when already listening. On
// failure, error gets the failing step and the errno text, and the listener is closed so a later
// call can retry.
bool VirtualPrinter::listenTcp(const std::string& ip, std::uint16_t port, std::string* error) {
    auto fail = [&](const char* what) {
        if (error) *error = std::string(what) + ": " + std::strerror(errno);
        closeFd(m->listenFd);
        return false;
    };
    if (m->running.load() || m->listenFd >= 0) {
        if (error) *error = "already listening or running";
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // inet_pton does not set errno for text it cannot parse, so EINVAL is set here for fail's
    // message.
    if (::inet_pton(AF_INET, ip.c_str(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        return fail("address");
    }
    m->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m->listenFd < 0) return fail("socket");
    int one = 1;
    ::setsockopt(m->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(m->listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return fail("bind");
    if (::listen(m->listenFd, 16) != 0) return fail("listen");
    return true;
}

// Opens a raw-mode pseudo-terminal and returns the slave's device name for a driver to open, or an
// empty string on error. The master is made non-blocking for run(), and the slave stays open here
// until stop().
std::string VirtualPrinter::openPty(std::string* error) {
    if (m->running.load() || m->ptyMaster >= 0) {
        if (error) *error = "already has a line or running";
        return {};
    }
    int master = -1, slave = -1;
    char name[256] = {};
    termios raw{};
    ::cfmakeraw(&raw);
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0) {
        if (error) *error = std::string("openpty: ") + std::strerror(errno);
        return {};
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    m->ptyMaster = master;
    m->ptySlaveKeepAlive = slave;
    return name;
}

// Needs a listener or a pty first and refuses a second start. The pty master is added as a source
// that is not a socket, so it is never dropped or removed while running.
bool VirtualPrinter::start() {
    if (m->running.load() || (m->listenFd < 0 && m->ptyMaster < 0)) return false;
    m->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m->wakeFd < 0) return false;
    if (!m->options.recordPath.empty()) m->record = std::fopen(m->options.recordPath.c_str(), "ab");
    if (m->ptyMaster >= 0) {
        Source s;
        s.fd = m->ptyMaster;
        m->sources.push_back(std::move(s));
    }
    m->running.store(true);
    m->thread = std::thread([this] { m->run(); });
    return true;
}

void VirtualPrinter::stop() {
    // exchange makes stop idempotent and lets only one caller join. wake() makes the thread check
    // running at once and exit.
    if (m->running.exchange(false)) {
        m->wake();
        m->thread.join();
    }
    // The pty master is skipped here because closeFd below closes it once.
    for (auto& s : m->sources)
        if (s.fd != m->ptyMaster) ::close(s.fd);
    m->sources.clear();
    closeFd(m->ptyMaster);
    closeFd(m->ptySlaveKeepAlive);
    closeFd(m->listenFd);
    closeFd(m->wakeFd);
    if (m->record) std::fclose(m->record);
    m->record = nullptr;
}

// Each setter takes the lock, so the I/O thread never copies a half-written status; replies use
// the new value from the next request on.
#define VP_SETTER(fn, field)                           \
    void VirtualPrinter::fn(bool on) {                 \
        std::lock_guard<std::mutex> g(m->lock);        \
        m->status.field = on;                          \
    }
VP_SETTER(setCoverOpen, coverOpen)
VP_SETTER(setPaperNearEnd, paperNearEnd)
VP_SETTER(setPaperEnd, paperEnd)
VP_SETTER(setOffline, offline)
#undef VP_SETTER

void VirtualPrinter::setDrawerOpen(bool on) {
    // Setting the drawer by hand cancels any kick timer, so the drawer stays as set.
    std::lock_guard<std::mutex> g(m->lock);
    m->status.drawerOpen = on;
    m->drawerTimed = false;
}

PrinterStatus VirtualPrinter::status() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->status;
}

void VirtualPrinter::setSilent(bool on) { m->silent.store(on); }
// Wakes the thread so the poll set is rebuilt at once, with or without POLLIN.
void VirtualPrinter::setReading(bool on) {
    m->reading.store(on);
    m->wake();
}
// Read at each socket read; 0 turns dropping off.
void VirtualPrinter::setDropAfter(std::size_t bytes) { m->dropAfter.store(bytes); }

std::vector<std::uint8_t> VirtualPrinter::received() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->received;
}

std::size_t VirtualPrinter::receivedCount() const {
    std::lock_guard<std::mutex> g(m->lock);
    return m->received.size();
}

// Only the buffer is cleared; the counters keep their totals.
void VirtualPrinter::clearReceived() {
    std::lock_guard<std::mutex> g(m->lock);
    m->received.clear();
}

// Waits until at least n bytes have arrived since the last clearReceived, or until timeoutMs
// passes, and returns whether the count was reached. If n bytes are already there it returns true
// at once.
bool VirtualPrinter::waitForReceived(std::size_t n, int timeoutMs) const {
    std::unique_lock<std::mutex> g(m->lock);
    return m->receivedCv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return m->received.size() >= n; });
}

int VirtualPrinter::connectionsAccepted() const { return m->accepted.load(); }
int VirtualPrinter::drawerKicks() const { return m->kicks.load(); }
int VirtualPrinter::statusRequests() const { return m->statusRequests.load(); }

// Called on the I/O thread with each chunk after it has been added to received; a null observer is
// not called.
void VirtualPrinter::setObserver(Observer observer) {
    std::lock_guard<std::mutex> g(m->lock);
    m->observer = std::move(observer);
}

}  // namespace vornik::vprinter
