#include "platform/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vornik::platform;

namespace {

struct Recorder {
    std::mutex lock;
    std::vector<std::pair<unsigned, std::uintptr_t>> messages;
    std::vector<std::thread::id> threads;
    void operator()(unsigned m, std::uintptr_t w, std::intptr_t) {
        std::lock_guard<std::mutex> g(lock);
        messages.emplace_back(m, w);
        threads.push_back(std::this_thread::get_id());
    }
    std::size_t count(unsigned message) {
        std::lock_guard<std::mutex> g(lock);
        std::size_t n = 0;
        for (auto& m : messages) n += m.first == message;
        return n;
    }
};

TEST(MessageLoop, SendWaitsForTheHandlerOnTheLoopThread) {
    Recorder r;
    MessageLoop loop("CPrinterWindow", [&](unsigned m, std::uintptr_t w, std::intptr_t l) { r(m, w, l); });
    ASSERT_TRUE(loop.SendMessage(1125, 7));
    ASSERT_EQ(r.messages.size(), 1u) << "handled before SendMessage returned";
    EXPECT_NE(r.threads[0], std::this_thread::get_id());
    EXPECT_FALSE(loop.isLoopThread());
}

TEST(MessageLoop, PostedMessagesKeepTheirOrder) {
    Recorder r;
    MessageLoop loop("W", [&](unsigned m, std::uintptr_t w, std::intptr_t l) { r(m, w, l); });
    for (std::uintptr_t i = 0; i < 50; ++i) loop.PostMessage(1128, i);
    loop.SendMessage(1126);  // queued behind the posts
    ASSERT_EQ(r.messages.size(), 51u);
    for (std::uintptr_t i = 0; i < 50; ++i) EXPECT_EQ(r.messages[i].second, i);
}

TEST(MessageLoop, SendFromTheLoopThreadIsADirectCall) {
    std::atomic<int> depth{0}, maxDepth{0};
    MessageLoop* self = nullptr;
    MessageLoop loop("W", [&](unsigned m, std::uintptr_t, std::intptr_t) {
        int d = ++depth;
        maxDepth = std::max(maxDepth.load(), d);
        if (m == 1) self->SendMessage(2);
        --depth;
    });
    self = &loop;
    ASSERT_TRUE(loop.SendMessage(1));
    EXPECT_EQ(maxDepth.load(), 2) << "the inner message ran inside the outer one";
    bool onLoop = false;
    loop.invoke([&] { onLoop = loop.isLoopThread(); });
    EXPECT_TRUE(onLoop);
}

TEST(MessageLoop, TimersTickWithoutPumpingAndStopWhenKilled) {
    Recorder r;
    MessageLoop loop("W", [&](unsigned m, std::uintptr_t w, std::intptr_t l) { r(m, w, l); });
    loop.SetTimer(10, 20);
    loop.SetTimer(11, 25);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (r.count(WM_TIMER_MESSAGE) < 6 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(r.count(WM_TIMER_MESSAGE), 6u);
    {
        std::lock_guard<std::mutex> g(r.lock);
        bool saw10 = false, saw11 = false;
        for (auto& m : r.messages) {
            saw10 |= m.second == 10;
            saw11 |= m.second == 11;
        }
        EXPECT_TRUE(saw10 && saw11) << "WM_TIMER carries the timer id";
    }
    loop.KillTimer(10);
    loop.KillTimer(11);
    EXPECT_FALSE(loop.hasTimer(10));
    loop.SendMessage(0);  // let a tick in flight finish
    const std::size_t after = r.count(WM_TIMER_MESSAGE);
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
    EXPECT_EQ(r.count(WM_TIMER_MESSAGE), after);
}

TEST(MessageLoop, AnExceptionInTheHandlerDoesNotStopTheLoop) {
    std::atomic<int> handled{0};
    MessageLoop loop("W", [&](unsigned m, std::uintptr_t, std::intptr_t) {
        ++handled;
        if (m == 1) throw std::runtime_error("handler failed");
    });
    loop.PostMessage(1);
    EXPECT_TRUE(loop.SendMessage(2));
    EXPECT_EQ(handled.load(), 2);
}

// An idle loop lets the invoking thread run the function itself (no hand-off
// to the loop thread and back); inside it the loop counts as its own thread,
// so the function's own SendMessage and invoke run directly instead of
// waiting for a loop thread that waits for them.
TEST(MessageLoop, InvokeOnAnIdleLoopRunsOnTheCallerAndItsNestedCallsDirectly) {
    Recorder r;
    MessageLoop loop("W", [&](unsigned m, std::uintptr_t w, std::intptr_t l) { r(m, w, l); });
    std::thread::id caller, ranOn;
    bool loopThreadInside = false;
    auto done = std::async(std::launch::async, [&] {
        caller = std::this_thread::get_id();
        return loop.invoke([&] {
            ranOn = std::this_thread::get_id();
            loopThreadInside = loop.isLoopThread();
            loop.SendMessage(1130);
            loop.invoke([&] { loop.SendMessage(1131); });
        });
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "a nested call waited for itself";
    EXPECT_TRUE(done.get());
    EXPECT_EQ(ranOn, caller);
    EXPECT_TRUE(loopThreadInside);
    ASSERT_EQ(r.messages.size(), 2u);
    EXPECT_EQ(r.threads[0], ranOn);
    EXPECT_EQ(r.threads[1], ranOn);
    EXPECT_FALSE(loop.isLoopThread()) << "only while the function runs";
}

// Whichever thread runs it, the loop runs one thing at a time: functions
// invoked from several threads, posted messages and a fast timer all change
// one plain counter (ThreadSanitizer sees any overlap; the overlap count sees
// it without), and none is lost.
TEST(MessageLoop, InvokedFunctionsMessagesAndTimersRunOneAtATime) {
    std::atomic<int> inside{0}, overlaps{0};
    long counter = 0;  // guarded by the loop's one-at-a-time rule only
    auto step = [&] {
        if (++inside != 1) ++overlaps;
        ++counter;
        --inside;
    };
    std::atomic<int> messages{0}, ticks{0};
    MessageLoop loop("W", [&](unsigned m, std::uintptr_t, std::intptr_t) {
        step();
        ++(m == WM_TIMER_MESSAGE ? ticks : messages);
    });
    loop.SetTimer(1, 1);
    constexpr int kThreads = 4, kCalls = 2000;
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t)
        callers.emplace_back([&, t] {
            for (int i = 0; i < kCalls; ++i) {
                if (i % 50 == 0 && t == 0) loop.PostMessage(1128);
                EXPECT_TRUE(loop.invoke(step));
            }
        });
    for (auto& c : callers) c.join();
    loop.KillTimer(1);
    loop.SendMessage(1126);  // behind the posts
    EXPECT_EQ(overlaps.load(), 0);
    long expected = 0;
    loop.invoke([&] { expected = counter; });
    EXPECT_EQ(expected, static_cast<long>(kThreads) * kCalls + messages.load() + ticks.load());
    EXPECT_EQ(messages.load(), kCalls / 50 + 1);
}

// A function invoked while the loop is busy or has work queued waits its
// turn: it runs after a handler that is running, and after a message posted
// before it, never in between.
TEST(MessageLoop, InvokeWaitsForARunningHandlerAndForQueuedMessages) {
    std::mutex lock;
    std::vector<std::string> order;
    auto note = [&](std::string what) {
        std::lock_guard<std::mutex> g(lock);
        order.push_back(std::move(what));
    };
    std::promise<void> handlerStarted;
    std::atomic<bool> release{false};
    MessageLoop loop("W", [&](unsigned m, std::uintptr_t, std::intptr_t) {
        if (m == 1) {
            handlerStarted.set_value();
            while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            note("slow handler");
        } else {
            note("posted");
        }
    });
    loop.PostMessage(1);
    handlerStarted.get_future().wait();
    loop.PostMessage(2);  // queued while the slow handler runs
    auto invoked = std::async(std::launch::async, [&] { return loop.invoke([&] { note("invoked"); }); });
    EXPECT_EQ(invoked.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout)
        << "ran beside the running handler";
    release = true;
    ASSERT_EQ(invoked.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(invoked.get());
    EXPECT_EQ(order, (std::vector<std::string>{"slow handler", "posted", "invoked"}));
}

// A thread that invokes without a pause does not keep the loop's own work
// from running: a due timer goes first at the next call.
TEST(MessageLoop, TimersTickWhileAThreadInvokesWithoutPause) {
    std::atomic<int> ticks{0};
    MessageLoop loop("W", [&](unsigned m, std::uintptr_t, std::intptr_t) { ticks += m == WM_TIMER_MESSAGE; });
    loop.SetTimer(1, 10);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    // Each call is busy for a millisecond and the next follows at once: a
    // loop thread woken at the end of one finds the next already running
    // unless the caller lets it go first.
    while (std::chrono::steady_clock::now() < end)
        loop.invoke([] {
            const auto busyUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
            while (std::chrono::steady_clock::now() < busyUntil) {
            }
        });
    loop.KillTimer(1);
    EXPECT_GE(ticks.load(), 10) << "the timer (about 30 ticks due) was starved by the invoking thread";
}

// A loop destroyed while another thread runs a call on it itself goes only
// after that call has ended: the call still takes the loop's lock when it
// ends, which must not be freed memory by then.
TEST(MessageLoop, DestroyingWaitsForACallRunningOnAnotherThread) {
    auto loop = std::make_unique<MessageLoop>("W", [](unsigned, std::uintptr_t, std::intptr_t) {});
    std::promise<void> started;
    std::atomic<bool> finished{false};
    std::thread caller([&] {
        loop->invoke([&] {
            started.set_value();
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            finished = true;
        });
    });
    started.get_future().wait();
    loop.reset();
    EXPECT_TRUE(finished.load()) << "the loop went while its call was still running";
    caller.join();
}

}  // namespace
