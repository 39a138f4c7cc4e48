/*
 * Gives the process one replaceable clock: processClock returns whatever setProcessClock last
 * installed, starting with a SystemClock. Both clock types read milliseconds from the steady
 * clock, and ScaledClock divides each sleep by its divisor.
 */
#include "platform/Clock.h"

#include <atomic>
#include <thread>

namespace vornik::platform {

std::int64_t SystemClock::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepFor(std::chrono::milliseconds ms) {
    // Zero or negative durations return at once without sleeping.
    if (ms.count() > 0) std::this_thread::sleep_for(ms);
}

std::int64_t ScaledClock::nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void ScaledClock::sleepFor(std::chrono::milliseconds ms) {
    if (ms.count() > 0) std::this_thread::sleep_for(ms / m_divisor);
}

namespace {
SystemClock g_systemClock;
std::atomic<Clock*> g_clock{&g_systemClock};
}  // namespace

Clock& processClock() { return *g_clock.load(std::memory_order_acquire); }

Clock* setProcessClock(Clock* clock) {
    // Passing null reinstalls the system clock, and the previous clock is returned so a caller can
    // put it back.
    return g_clock.exchange(clock ? clock : &g_systemClock, std::memory_order_acq_rel);
}

}  // namespace vornik::platform
