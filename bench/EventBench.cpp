// Event delivery: from PushEvent on a service object's queue to the
// application's handler (delivery thread -> "SOStatusUpdate" on the control
// object -> event fd -> dispatchEvents on the application's thread), next to
// a bare blocking hand-off of the same shape in the same run: a queue under a
// mutex and condition variable to a relay thread, which signals an eventfd
// per item that the application's thread waits for in poll and then takes
// every item pending. Both sides block (neither spins), both pass two thread
// wake-ups per event when events come one at a time, and both count the
// application thread's wake-ups, printed per event, so that a burst is
// compared at the same batching. Prints the median and 99th percentile
// latency, the events per second, and the ratios with their goal.
#include "status/ControlObjectEvents.h"
#include "status/EventQueue.h"
#include "vornik/OposControl.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace vornik;
using Clock = std::chrono::steady_clock;

namespace {

struct Stats {
    double medianUs, p99Us, perSecond, wakeupsPerEvent;  // wake-ups of the application thread in the burst
};

void report(const char* what, const Stats& s) {
    std::printf("%-34s median %7.1f us   p99 %7.1f us   %10.0f events/s   %.3f wake-ups/event in the burst\n", what,
                s.medianUs, s.p99Us, s.perSecond, s.wakeupsPerEvent);
}

Stats summarize(std::vector<double>& us, double perSecond, double wakeupsPerEvent) {
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100], perSecond, wakeupsPerEvent};
}

Stats throughEventPath(int latencyRounds, int burst) {
    opos::POSPrinter control;  // never opened: only its event path is used
    so::EventQueue queue;
    so::ControlObjectEvents events;
    events.Attach(control.dispatch());
    queue.SetCallback([&](const so::OposEvent& e) { events.FireStatusUpdateEvent(e.value1); });
    queue.SetAllowableEvents(31);
    queue.SetEnabledEvents(16);

    long handled = 0;
    control.onStatusUpdate = [&](int) { ++handled; };
    std::vector<double> us;
    for (int i = 0; i < latencyRounds; ++i) {
        const long before = handled;
        const auto t0 = Clock::now();
        queue.PushEvent(so::OposEvent{16, i});
        while (handled == before) {
            control.waitForEvent(1000);
            control.dispatchEvents();
        }
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    // Throughput: a producer pushes a burst while the application dispatches.
    handled = 0;
    const auto t0 = Clock::now();
    std::thread producer([&] {
        for (int i = 0; i < burst; ++i) queue.PushEvent(so::OposEvent{16, i});
    });
    long wakeups = 0;
    while (handled < burst) {
        if (control.waitForEvent(1000)) ++wakeups;
        control.dispatchEvents();
    }
    producer.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    events.Attach(nullptr);
    return summarize(us, burst / seconds, static_cast<double>(wakeups) / burst);
}

Stats bareHandoff(int latencyRounds, int burst) {
    std::mutex m;
    std::condition_variable cv;
    std::deque<long> queue;  // pushed, not yet taken by the relay
    bool stop = false;
    const int fd = ::eventfd(0, EFD_CLOEXEC);
    std::vector<long> handedOver;  // items the relay signalled, taken by the application thread
    std::mutex handedLock;
    // The relay: takes each item and signals the eventfd for it, as the
    // delivery thread fires one event at a time.
    std::thread relay([&] {
        std::unique_lock<std::mutex> g(m);
        for (;;) {
            cv.wait(g, [&] { return !queue.empty() || stop; });
            if (queue.empty()) return;
            const long item = queue.front();
            queue.pop_front();
            g.unlock();
            {
                std::lock_guard<std::mutex> h(handedLock);
                handedOver.push_back(item);
            }
            const std::uint64_t one = 1;
            [[maybe_unused]] auto w = ::write(fd, &one, sizeof one);
            g.lock();
        }
    });
    auto push = [&](long item) {
        {
            std::lock_guard<std::mutex> g(m);
            queue.push_back(item);
        }
        cv.notify_one();
    };
    long handled = 0, wakeups = 0;
    // The application thread: blocks in poll, then takes every item handed over.
    auto waitAndTake = [&] {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 1000) == 1) {
            ++wakeups;
            std::uint64_t n;
            [[maybe_unused]] auto r = ::read(fd, &n, sizeof n);
        }
        std::lock_guard<std::mutex> h(handedLock);
        handled += static_cast<long>(handedOver.size());
        handedOver.clear();
    };
    std::vector<double> us;
    for (int i = 0; i < latencyRounds; ++i) {
        const long before = handled;
        const auto t0 = Clock::now();
        push(i);
        while (handled == before) waitAndTake();
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    handled = 0;
    wakeups = 0;
    const auto t0 = Clock::now();
    std::thread producer([&] {
        for (int i = 0; i < burst; ++i) push(i);
    });
    while (handled < burst) waitAndTake();
    producer.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    {
        std::lock_guard<std::mutex> g(m);
        stop = true;
    }
    cv.notify_one();
    relay.join();
    ::close(fd);
    return summarize(us, burst / seconds, static_cast<double>(wakeups) / burst);
}

}  // namespace

int main() {
    const int rounds = 5000, burst = 200000;
    const Stats path = throughEventPath(rounds, burst);
    const Stats bare = bareHandoff(rounds, burst);
    report("PushEvent -> application handler", path);
    report("blocking hand-off of the same shape", bare);
    // No goal is set for events; the figures say what the event path adds.
    std::printf("ratio event path / blocking hand-off: median latency %.2f, p99 %.2f, throughput %.2f (no goal set)\n",
                path.medianUs / bare.medianUs, path.p99Us / bare.p99Us, path.perSecond / bare.perSecond);
    return 0;
}
