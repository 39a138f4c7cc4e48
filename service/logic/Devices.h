// The devices the service holds: one worker thread per LDN owns its control
// object (opos::POSPrinter or opos::CashDrawer) and makes every call into it,
// as an application's one thread does. Work for a device runs on its worker,
// one task at a time, in the order it was submitted; devices work in parallel.
//
// Life of a device: opened, claimed and enabled by the first task (or the
// first event listener); released and closed once it has been idle for the
// idle time while no listener is subscribed, so that a local OPOS application
// can claim it in between. A failed open, claim or enable closes it again and
// the next task tries anew. A claim held by another application answers
// OPOS_E_CLAIMED after the claim time-out.
//
// Data and owners: the control object, its callbacks and the held flag
// belong to the worker thread. The queue, the listener list and the state
// snapshot are guarded by the device's lock, which is never held while
// calling the control object or a listener.
#pragma once

#include "JobFormat.h"

#include <vornik/OposControl.h>

#include <chrono>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace vornik::posd {

enum class DeviceKind { Printer, Drawer };

// The answer of one task, from the control object.
struct JobResult {
    int result = 0;
    int resultExtended = 0;
    std::optional<int> failedOperation;  // index into the job's operations
    int outputId = 0;
    std::string systemReason;  // the printer's own words for a failed transport call (ErrorString)
    nlohmann::json toJson() const;  // {result, resultExtended, resultName, systemReason, failedOperation, outputId}
};

// What GET /devices/{ldn} reports. The status fields are known only while held.
struct DeviceState {
    bool held = false;
    bool enabled = false;
    std::optional<bool> coverOpen, paperEmpty, paperNearEnd, drawerOpened;
    std::optional<JobResult> last;
    nlohmann::json toJson() const;
};

struct DeviceEvent {
    std::string device;
    std::string event;  // "StatusUpdate", "OutputComplete", "Error"
    int value = 0;
    std::string name;   // the status or result code's name ("" for OutputComplete)
    nlohmann::json toJson() const;
};

struct DeviceSettings {
    std::chrono::milliseconds idleRelease{30000};
    int claimTimeoutMs = 1000;
    std::size_t queueLimit = 64;
    // While listeners wait for a device that could not be opened, how often it is tried again.
    std::chrono::milliseconds reopenInterval{5000};
};

class Device {
public:
    using Task = std::function<JobResult(opos::OposControl&)>;
    using Listener = std::function<void(const DeviceEvent&)>;

    Device(std::string ldn, DeviceKind kind, DeviceSettings settings);
    ~Device();  // finishes the task running, fails the queued ones, releases and closes
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const std::string& ldn() const { return m_ldn; }
    DeviceKind kind() const { return m_kind; }

    // Queues work for the worker; the task runs with the device held
    // (OPOS_E_* of the open, claim or enable is the answer otherwise).
    // Nothing when the queue is full. done, when given, is called on the
    // worker with the answer (whether the task ran or the hold failed),
    // before the future is ready.
    using Done = std::function<void(const JobResult&)>;
    std::optional<std::shared_future<JobResult>> submit(Task task, Done done = {});

    DeviceState state() const;

    // Listeners are called on the worker thread with no lock held; they must
    // not block. While one is subscribed the device stays held.
    int addListener(Listener listener);
    void removeListener(int id);

private:
    struct Pending {
        Task task;
        Done done;
        std::promise<JobResult> promise;
    };
    void run();
    int hold(opos::OposControl& control);                 // worker
    void release(opos::OposControl& control);             // worker
    void refreshState(opos::OposControl& control);        // worker
    void onStatus(int status);                            // worker
    void emit(const DeviceEvent& event);                  // worker
    void wake();

    const std::string m_ldn;
    const DeviceKind m_kind;
    const DeviceSettings m_settings;
    int m_wakeFd = -1;

    mutable std::mutex m_lock;
    std::deque<Pending> m_queue;
    bool m_stopping = false;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
    DeviceState m_state;

    bool m_held = false;     // worker only
    int m_holdExtended = 0;  // worker only: the extended result of the last failed hold
    std::thread m_worker;
};

// The LDNs of this package in the registry, and a Device for each one asked for.
class DeviceManager {
public:
    explicit DeviceManager(DeviceSettings settings = {});
    ~DeviceManager();

    struct Listed {
        std::string ldn;
        DeviceKind kind;
        std::string interfaceText;  // printers: "COM", "ENet", ...; drawers: the printer LDN they use
    };
    // Read from the registry now.
    static std::vector<Listed> list();
    // The device of that kind and LDN (LDN names compare without regard to
    // case, as the registry's keys do), made on first use; null when the
    // registry has no such LDN of this package.
    Device* find(DeviceKind kind, const std::string& ldn);
    // The devices made so far.
    std::vector<Device*> active() const;

private:
    const DeviceSettings m_settings;
    mutable std::mutex m_lock;
    std::map<std::pair<DeviceKind, std::string>, std::unique_ptr<Device>> m_devices;
    // The registry stamp at which each device's LDN was last found to be this package's.
    std::map<std::pair<DeviceKind, std::string>, std::uint64_t> m_verified;
};

// Runs a job on a held printer inside one TransactionPrint, so that it prints
// whole or not at all.
JobResult runPrintJob(opos::POSPrinter& printer, const Job& job);

// Opens, claims and enables an LDN as the service holds it (a printer in
// dots). On failure the control object is closed again, the result code is
// returned and its extended code left in extended.
int holdDevice(opos::OposControl& control, DeviceKind kind, const std::string& ldn, int claimTimeoutMs, int& extended);

// The status-update code's name ("PTR_SUE_COVER_OPEN").
std::string statusName(DeviceKind kind, int status);

}  // namespace vornik::posd
