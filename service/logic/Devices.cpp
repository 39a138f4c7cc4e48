/*
 * Runs each OPOS printer or cash drawer on its own worker thread and turns print jobs into printer
 * calls. Callers queue tasks on a Device under its lock and wake the worker through an eventfd.
 * The worker opens, claims and enables the control on first use, runs each task, stores its result
 * as the last one, and answers both a callback and a shared future. It keeps the device held while
 * listeners exist and releases it after an idle interval otherwise. DeviceManager makes one Device
 * per kind and case-folded LDN, and rechecks that LDN against the registry whenever the registry
 * stamp changes.
 */
#include "Devices.h"

#include "Results.h"

#include <configtool/LdnRegistry.h>
#include <platform/CodePages.h>
#include <platform/Registry.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>

namespace vornik::posd {

using namespace vornik::opos;
using nlohmann::json;
using std::chrono::steady_clock;

// An empty systemReason falls back to the text for the extended code, and failedOperation is null
// when no operation failed.
json JobResult::toJson() const {
    return {{"result", result},
            {"resultExtended", resultExtended},
            {"resultName", resultName(result)},
            {"systemReason", !systemReason.empty() ? systemReason : transportReason(resultExtended)},
            {"failedOperation", failedOperation ? json(*failedOperation) : json(nullptr)},
            {"outputId", outputId}};
}

// Unknown optional fields, such as printer fields on a drawer or fields read while the device is
// not held, become JSON null.
json DeviceState::toJson() const {
    auto opt = [](const std::optional<bool>& b) { return b ? json(*b) : json(nullptr); };
    return {{"held", held},
            {"enabled", enabled},
            {"coverOpen", opt(coverOpen)},
            {"paperEmpty", opt(paperEmpty)},
            {"paperNearEnd", opt(paperNearEnd)},
            {"drawerOpened", opt(drawerOpened)},
            {"last", last ? last->toJson() : json(nullptr)}};
}

json DeviceEvent::toJson() const {
    json j = {{"device", device}, {"event", event}, {"value", value}};
    if (!name.empty()) j["name"] = name;
    return j;
}

// On a drawer, only the two drawer codes get names; any other code, or a printer code on a drawer,
// becomes "STATUS_" plus its number, e.g. "STATUS_42".
std::string statusName(DeviceKind kind, int status) {
    if (kind == DeviceKind::Drawer) {
        if (status == CASH_SUE_DRAWEROPEN) return "CASH_SUE_DRAWEROPEN";
        if (status == CASH_SUE_DRAWERCLOSED) return "CASH_SUE_DRAWERCLOSED";
    } else {
        switch (status) {
        case PTR_SUE_COVER_OPEN: return "PTR_SUE_COVER_OPEN";
        case PTR_SUE_COVER_OK: return "PTR_SUE_COVER_OK";
        case PTR_SUE_REC_EMPTY: return "PTR_SUE_REC_EMPTY";
        case PTR_SUE_REC_NEAREMPTY: return "PTR_SUE_REC_NEAREMPTY";
        case PTR_SUE_REC_PAPEROK: return "PTR_SUE_REC_PAPEROK";
        default: break;
        }
    }
    return "STATUS_" + std::to_string(status);
}

Device::Device(std::string ldn, DeviceKind kind, DeviceSettings settings)
    : m_ldn(std::move(ldn)), m_kind(kind), m_settings(settings), m_wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    // The worker starts in the body, after every member, the eventfd included, has been
    // initialised.
    m_worker = std::thread([this] { run(); });
}

// The stop flag is set under the lock and then the worker is woken out of poll. The join waits for
// run() to answer the queued tasks and release the device before the eventfd is closed.
Device::~Device() {
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    wake();
    m_worker.join();
    ::close(m_wakeFd);
}

void Device::wake() {
    const std::uint64_t one = 1;
    // Adds one to the eventfd counter, which makes it readable in the worker's poll; a failed
    // write is ignored.
    [[maybe_unused]] const auto n = ::write(m_wakeFd, &one, sizeof one);
}

// Returns nothing while stopping or when the queue already holds queueLimit tasks. The future is
// taken while the entry is still in the deque under the lock, before the worker can pop it.
std::optional<std::shared_future<JobResult>> Device::submit(Task task, Done done) {
    std::shared_future<JobResult> future;
    {
        std::lock_guard lock(m_lock);
        if (m_stopping || m_queue.size() >= m_settings.queueLimit) return std::nullopt;
        m_queue.push_back(Pending{std::move(task), std::move(done), {}});
        future = m_queue.back().promise.get_future().share();
    }
    wake();
    return future;
}

DeviceState Device::state() const {
    std::lock_guard lock(m_lock);
    return m_state;
}

int Device::addListener(Listener listener) {
    int id;
    {
        std::lock_guard lock(m_lock);
        // Ids come from an increasing counter, so a removed id is never reused.
        id = m_nextListener++;
        m_listeners.emplace(id, std::move(listener));
    }
    wake();  // the worker holds the device while someone listens
    return id;
}

void Device::removeListener(int id) {
    {
        std::lock_guard lock(m_lock);
        m_listeners.erase(id);
    }
    wake();
}

// Copies the listeners under the lock and calls them outside it, so a listener may add or remove
// listeners without deadlock. A listener removed while a copy is in flight may still get that one
// event.
void Device::emit(const DeviceEvent& event) {
    std::vector<Listener> listeners;
    {
        std::lock_guard lock(m_lock);
        for (auto& [id, l] : m_listeners) listeners.push_back(l);
    }
    for (auto& l : listeners) l(event);
}

void Device::onStatus(int status) {
    {
        std::lock_guard lock(m_lock);
        switch (status) {
        case PTR_SUE_COVER_OPEN: m_state.coverOpen = true; break;
        case PTR_SUE_COVER_OK: m_state.coverOpen = false; break;
        case PTR_SUE_REC_EMPTY: m_state.paperEmpty = true; break;
        // Near-empty paper is no longer empty, and paper OK clears both flags.
        case PTR_SUE_REC_NEAREMPTY: m_state.paperNearEnd = true; m_state.paperEmpty = false; break;
        case PTR_SUE_REC_PAPEROK: m_state.paperNearEnd = false; m_state.paperEmpty = false; break;
        default: break;
        }
        // On a drawer, every status rewrites drawerOpened, which is true only for
        // CASH_SUE_DRAWEROPEN.
        if (m_kind == DeviceKind::Drawer) m_state.drawerOpened = status == CASH_SUE_DRAWEROPEN;
    }
    emit({m_ldn, "StatusUpdate", status, statusName(m_kind, status)});
}

// Rebuilds the state from the control's properties while held. When not held, held and enabled are
// false and every optional is empty. The last job result is carried over.
void Device::refreshState(OposControl& control) {
    DeviceState s;
    s.held = m_held;
    s.enabled = m_held && control.DeviceEnabled();
    if (m_held && m_kind == DeviceKind::Printer) {
        auto& p = static_cast<POSPrinter&>(control);
        s.coverOpen = p.CoverOpen();
        s.paperEmpty = p.RecEmpty();
        s.paperNearEnd = p.RecNearEnd();
    } else if (m_held) {
        s.drawerOpened = static_cast<CashDrawer&>(control).DrawerOpened();
    }
    std::lock_guard lock(m_lock);
    s.last = m_state.last;
    m_state = s;
}

// Open, claim and enable each run only when the step before returned 0. An enable that reports
// success but leaves DeviceEnabled false counts as OPOS_E_FAILURE. On any failure, the extended
// code is kept for the caller and the control is closed.
int holdDevice(OposControl& control, DeviceKind kind, const std::string& ldn, int claimTimeoutMs, int& extended) {
    int rc = control.Open(platform::utf8ToUtf16(ldn));
    if (rc == 0) rc = control.ClaimDevice(claimTimeoutMs);
    if (rc == 0) {
        control.SetDeviceEnabled(true);
        rc = control.ResultCode();
        if (rc == 0 && !control.DeviceEnabled()) rc = OPOS_E_FAILURE;
    }
    if (rc != 0) {
        extended = control.ResultCodeExtended();
        control.Close();
        return rc;
    }
    // Job parameters (bar-code heights, feeds) are in dots.
    if (kind == DeviceKind::Printer) static_cast<POSPrinter&>(control).SetMapMode(PTR_MM_DOTS);
    return 0;
}

int Device::hold(OposControl& control) {
    if (m_held) return 0;
    const int rc = holdDevice(control, m_kind, m_ldn, m_settings.claimTimeoutMs, m_holdExtended);
    if (rc != 0) return rc;  // closed again: the next task tries anew
    m_held = true;
    refreshState(control);
    return 0;
}

void Device::release(OposControl& control) {
    if (!m_held) return;
    // Disable, release and close run in the reverse order of holdDevice.
    control.SetDeviceEnabled(false);
    control.ReleaseDevice();
    control.Close();
    control.dispatchEvents();  // events still queued have no one to go to now
    m_held = false;
    refreshState(control);
}

void Device::run() {
    std::unique_ptr<OposControl> control;
    if (m_kind == DeviceKind::Printer) control = std::make_unique<POSPrinter>();
    else control = std::make_unique<CashDrawer>();
    control->onStatusUpdate = [this](int status) { onStatus(status); };
    control->onOutputComplete = [this](int id) { emit({m_ldn, "OutputComplete", id, ""}); };
    control->onError = [this](int rc) { emit({m_ldn, "Error", rc, resultName(rc)}); };

    auto lastUse = steady_clock::now();
    auto lastOpenTry = steady_clock::time_point{};
    // Each pass takes at most one task. With no task, it handles reopening and idle release, then
    // sleeps in poll.
    for (;;) {
        std::optional<Pending> next;
        bool listened = false;
        {
            std::lock_guard lock(m_lock);
            if (m_stopping) break;
            if (!m_queue.empty()) {
                next.emplace(std::move(m_queue.front()));
                m_queue.pop_front();
            }
            listened = !m_listeners.empty();
        }
        if (next) {
            JobResult result;
            const int rc = hold(*control);
            // A failed hold answers the task with the hold's codes, and the task never runs.
            if (rc != 0) {
                result.result = rc;
                result.resultExtended = m_holdExtended;
            } else {
                result = next->task(*control);
            }
            // The status fields follow the status events; no property is asked again here.
            control->dispatchEvents();
            {
                std::lock_guard lock(m_lock);
                m_state.last = result;
            }
            // The callback runs on the worker thread before the future is fulfilled.
            if (next->done) next->done(result);
            next->promise.set_value(result);
            lastUse = steady_clock::now();
            continue;
        }
        const auto now = steady_clock::now();
        // While someone listens and the device is not held, a hold is tried at most once per
        // reopenInterval. lastOpenTry starts at the clock's epoch, so the first try is immediate.
        if (listened && !m_held && now - lastOpenTry >= m_settings.reopenInterval) {
            lastOpenTry = now;
            hold(*control);
            lastUse = now;
        }
        // The idle release applies only when no one listens.
        if (m_held && !listened && now - lastUse >= m_settings.idleRelease) release(*control);

        // Sleep until work, an event of the control, the idle time-out or the next open try.
        auto waitFor = std::chrono::milliseconds(1000);
        // Shortens the sleep to the idle deadline plus 1 ms. For example, with idleRelease at 30 s
        // and 29.5 s since the last use, the wait is 501 ms instead of 1000.
        if (m_held && !listened)
            waitFor = std::min(waitFor, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            m_settings.idleRelease - (now - lastUse)) + std::chrono::milliseconds(1));
        pollfd fds[2] = {{m_wakeFd, POLLIN, 0}, {control->eventFd(), POLLIN, 0}};
        // A control without an event descriptor (negative eventFd) polls only the wake fd. The
        // timeout is at least 1 ms even when the deadline has passed.
        const int n = ::poll(fds, control->eventFd() >= 0 ? 2 : 1, static_cast<int>(std::max<long>(1, waitFor.count())));
        if (n > 0 && (fds[0].revents & POLLIN)) {
            std::uint64_t count;
            // Reading resets the eventfd counter, so the descriptor is not reported readable again
            // for the same wakes.
            [[maybe_unused]] const auto r = ::read(m_wakeFd, &count, sizeof count);
        }
        // Runs on every pass, whether the wake came from a task, an event or the timeout.
        control->dispatchEvents();
    }

    // Stopping: queued tasks are answered, not dropped silently.
    std::deque<Pending> left;
    {
        std::lock_guard lock(m_lock);
        // The queue is swapped out under the lock, and the tasks are answered outside it.
        left.swap(m_queue);
    }
    for (auto& p : left) {
        const JobResult closed{OPOS_E_CLOSED, 0, std::nullopt, 0, {}};
        if (p.done) p.done(closed);
        p.promise.set_value(closed);
    }
    // The device is released only after every left task has had its answer.
    release(*control);
}

// ---------------------------------------------------------------------------

namespace {
// Lower-cases ASCII letters only; bytes of multi-byte UTF-8 characters pass unchanged.
std::string lowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}
}  // namespace

DeviceManager::DeviceManager(DeviceSettings settings) : m_settings(settings) {}

DeviceManager::~DeviceManager() = default;

// Lists printers first, then drawers, each with the IOType value for printers or the Uses value
// for drawers, read from its registry entry.
std::vector<DeviceManager::Listed> DeviceManager::list() {
    using namespace vornik::configtool;
    std::vector<Listed> out;
    for (const auto& ldn : ListVendorLdns(kPrinterClass)) {
        const LdnRegistryEntry e(kPrinterClass, ldn);
        out.push_back({platform::utf16ToUtf8(ldn), DeviceKind::Printer, platform::utf16ToUtf8(e.ReadString(value::IOType))});
    }
    for (const auto& ldn : ListVendorLdns(kDrawerClass)) {
        const LdnRegistryEntry e(kDrawerClass, ldn);
        out.push_back({platform::utf16ToUtf8(ldn), DeviceKind::Drawer, platform::utf16ToUtf8(e.ReadString(value::Uses))});
    }
    return out;
}

Device* DeviceManager::find(DeviceKind kind, const std::string& ldn) {
    using namespace vornik::configtool;
    const std::u16string_view cls = kind == DeviceKind::Printer ? kPrinterClass : kDrawerClass;
    const auto key = std::make_pair(kind, lowerAscii(ldn));
    // Taken before the registry is read: a change committed after it gives another stamp.
    const std::uint64_t stamp = platform::registryStamp();
    {
        // A device made before: one registry read tells that its LDN is still
        // this package's, unless the registry has not changed since the last.
        std::unique_lock lock(m_lock);
        const auto it = m_devices.find(key);
        if (it != m_devices.end()) {
            Device* d = it->second.get();
            const auto verified = m_verified.find(key);
            // Fast path: a nonzero stamp equal to the one recorded at the last check means the
            // registry is unchanged.
            if (stamp != 0 && verified != m_verified.end() && verified->second == stamp) return d;
            // The registry is read without the lock, so other lookups are not held up; the verdict
            // is recorded after relocking.
            lock.unlock();
            const LdnRegistryEntry entry(cls, platform::utf8ToUtf16(d->ldn()));
            // The LDN is still this package's when its entry's default value equals the vendor
            // ProgID of the class.
            const bool ours = entry.ReadString(u"") == vendorProgId(cls);
            lock.lock();
            if (ours) m_verified[key] = stamp;
            else m_verified.erase(key);
            // A device whose LDN is no longer ours stays in the map, and only this lookup answers
            // null.
            return ours ? d : nullptr;
        }
    }
    // The registry's spelling, so that "receipt" and "Receipt" are one device with one worker.
    std::string canonical;
    // When several registry names differ only in case, the last one listed wins.
    for (const auto& name : ListVendorLdns(cls)) {
        const std::string utf8 = platform::utf16ToUtf8(name);
        if (lowerAscii(utf8) == key.second) canonical = utf8;
    }
    if (canonical.empty()) return nullptr;
    std::lock_guard lock(m_lock);
    // Another thread may have made this device between the lock releases, so one is made only for
    // an empty slot.
    auto& slot = m_devices[key];
    if (!slot) slot = std::make_unique<Device>(canonical, kind, m_settings);
    m_verified[key] = stamp;
    return slot.get();
}

// Returns every device made so far, including those whose LDN failed a later check.
std::vector<Device*> DeviceManager::active() const {
    std::lock_guard lock(m_lock);
    std::vector<Device*> out;
    for (auto& [key, d] : m_devices) out.push_back(d.get());
    return out;
}

// ---------------------------------------------------------------------------

namespace {
// Writes each byte as two characters 0x30 plus a nibble, high nibble first; for example, 0xA7
// becomes ':' then '7'.
std::u16string nibbles(const std::vector<std::uint8_t>& bytes) {
    std::u16string out;
    out.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        out += static_cast<char16_t>(0x30 + (b >> 4));
        out += static_cast<char16_t>(0x30 + (b & 15));
    }
    return out;
}

int callOperation(POSPrinter& printer, const Operation& op) {
    switch (op.kind) {
    case Operation::Kind::PrintNormal: return printer.PrintNormal(PTR_S_RECEIPT, op.data);
    case Operation::Kind::PrintBarCode:
        return printer.PrintBarCode(PTR_S_RECEIPT, op.data, op.symbology, op.height, op.width, op.alignment,
                                    op.textPosition);
    case Operation::Kind::PrintImage: return printer.PrintMemoryBitmap(PTR_S_RECEIPT, nibbles(op.bmp), 1, op.width, op.alignment);
    case Operation::Kind::CutPaper: return printer.CutPaper(op.percentage);
    case Operation::Kind::MarkFeed: return printer.MarkFeed(op.type);
    // A feed is an escape sequence of ESC, '|', the line count and "lF"; for example, 3 lines send
    // ESC|3lF.
    case Operation::Kind::Feed: return printer.PrintNormal(PTR_S_RECEIPT, u"\x1b|" + platform::utf8ToUtf16(std::to_string(op.lines)) + u"lF");
    }
    return OPOS_E_ILLEGAL;
}

// The operation's result and extended result, read before anything else touches the control.
int runOperation(POSPrinter& printer, const Operation& op, int& extended) {
    // A memory image's bytes travel nibble-encoded; BinaryConversion is none again afterwards.
    const bool image = op.kind == Operation::Kind::PrintImage;
    if (image) printer.SetBinaryConversion(OPOS_BC_NIBBLE);
    const int rc = callOperation(printer, op);
    // The extended code is read before BinaryConversion is reset, because that set call would
    // replace the control's result codes.
    extended = printer.ResultCodeExtended();
    if (image) printer.SetBinaryConversion(OPOS_BC_NONE);
    return rc;
}
}  // namespace

// The system's reason of a failed transport call, while the printer still holds it.
static std::string failureReason(POSPrinter& printer, int extended) {
    // Gives an empty reason unless the extended code is one that transportReason knows.
    if (transportReason(extended).empty()) return {};
    return platform::utf16ToUtf8(printer.ErrorString());
}

JobResult runPrintJob(POSPrinter& printer, const Job& job) {
    JobResult r;
    // A transaction that fails to start stops the job before any operation runs.
    int rc = printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_TRANSACTION);
    if (rc != 0) {
        r.result = rc;
        r.resultExtended = printer.ResultCodeExtended();
        return r;
    }
    for (std::size_t i = 0; i < job.operations.size(); ++i) {
        int extended = 0;
        rc = runOperation(printer, job.operations[i], extended);
        if (rc != 0) {
            r.result = rc;
            r.resultExtended = extended;
            r.systemReason = failureReason(printer, extended);
            r.failedOperation = static_cast<int>(i);
            // Nothing of a failed job prints: what the transaction holds is dropped.
            printer.ClearOutput();
            // Ends the transaction that ClearOutput emptied; its result is not kept, so the failed
            // operation's codes stay the job's answer.
            printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);
            return r;
        }
    }
    // Ending the transaction sends everything it holds, so its result is the job's result; the
    // output id is read afterwards.
    r.result = printer.TransactionPrint(PTR_S_RECEIPT, PTR_TP_NORMAL);
    r.resultExtended = printer.ResultCodeExtended();
    if (r.result != 0) r.systemReason = failureReason(printer, r.resultExtended);
    r.outputId = printer.OutputID();
    return r;
}

}  // namespace vornik::posd
