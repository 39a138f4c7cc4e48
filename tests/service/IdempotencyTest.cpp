// The idempotency store: a repeat answers the first answer, a reused key with
// another body is refused, keys live their retention and at least the
// capacity, and a repeat that arrives while the first runs waits for it.
#include "IdempotencyStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace vornik::posd;
using Outcome = IdempotencyStore::Outcome;

namespace {

// The time lives in a field the test moves by hand. fn returns a lambda that captures this, so
// each call reads the current value of now, and the FakeClock must outlive any store given that
// lambda.
struct FakeClock {
    std::chrono::steady_clock::time_point now{};
    IdempotencyStore::Clock fn() {
        return [this] { return now; };
    }
};

TEST(Idempotency, RepeatAnswersTheFirstAnswerAndOtherUsesAreRefused) {
    FakeClock clock;
    // The store gets room for 100 keys, a 24-hour retention and the fake clock, which starts at
    // the clock's zero point.
    IdempotencyStore store(100, std::chrono::hours(24), clock.fn());
    EXPECT_EQ(store.begin("k1", "Receipt", "body-a").outcome, Outcome::Run);
    store.finish("k1", {200, {{"result", 0}, {"outputId", 7}}});
    const auto repeat = store.begin("k1", "Receipt", "body-a");
    EXPECT_EQ(repeat.outcome, Outcome::Repeat);
    EXPECT_EQ(repeat.answer.http, 200);
    EXPECT_EQ(repeat.answer.body.at("outputId"), 7);
    // A reused key is checked against both the printer name and the body it was first begun with,
    // and either difference gives Mismatch rather than the stored answer.
    EXPECT_EQ(store.begin("k1", "Receipt", "body-b").outcome, Outcome::Mismatch) << "another body";
    EXPECT_EQ(store.begin("k1", "Kitchen", "body-a").outcome, Outcome::Mismatch) << "another printer";

    // Both begin and finish ran at time zero. At 23 h the key is still inside its 24 h retention.
    // After 2 more hours, 25 h in total, begin treats it as unknown and answers Run.
    clock.now += std::chrono::hours(23);
    EXPECT_EQ(store.begin("k1", "Receipt", "body-a").outcome, Outcome::Repeat) << "kept 23 h later";
    clock.now += std::chrono::hours(2);
    EXPECT_EQ(store.begin("k1", "Receipt", "body-a").outcome, Outcome::Run) << "forgotten after its retention";
}

TEST(Idempotency, AbandonedKeyMayBeUsedAgain) {
    IdempotencyStore store;
    EXPECT_EQ(store.begin("k", "P", "bad body").outcome, Outcome::Run);
    // After abandon, the key is free again, so a different body gives Run instead of Mismatch.
    store.abandon("k");
    EXPECT_EQ(store.begin("k", "P", "good body").outcome, Outcome::Run);
}

TEST(Idempotency, KeepsTenThousandKeysAndDropsTheOldestBeyondItsCapacity) {
    FakeClock clock;
    IdempotencyStore store(10000, std::chrono::hours(24), clock.fn());
    // Each key is stamped one millisecond after the one before, so key0 is the oldest and key9999
    // the newest.
    for (int i = 0; i < 10000; ++i) {
        ASSERT_EQ(store.begin("key" + std::to_string(i), "P", "b").outcome, Outcome::Run);
        store.finish("key" + std::to_string(i), {200, {{"n", i}}});
        clock.now += std::chrono::milliseconds(1);
    }
    // Sampling every 999th key checks keys 0, 999, …, 9990, eleven of them, and each must still be
    // remembered at full capacity.
    for (int i = 0; i < 10000; i += 999) EXPECT_EQ(store.begin("key" + std::to_string(i), "P", "b").outcome, Outcome::Repeat) << i;
    // "new" would be key 10001, so the store drops one key to stay at 10000. key0 is repeated just
    // above, yet it is still the one expected to go, so a repeat does not make a key younger.
    EXPECT_EQ(store.begin("new", "P", "b").outcome, Outcome::Run);
    EXPECT_EQ(store.size(), 10000u);
    EXPECT_EQ(store.begin("key0", "P", "b").outcome, Outcome::Run) << "the oldest went";
}

TEST(Idempotency, RepeatWhileTheFirstRunsWaitsForItsAnswer) {
    IdempotencyStore store;
    ASSERT_EQ(store.begin("k", "P", "b").outcome, Outcome::Run);
    std::atomic<int> http{0};
    // The repeat blocks inside begin on another thread. http starts at 0, so until begin returns,
    // the main thread sees 0.
    std::thread repeat([&] { http = store.begin("k", "P", "b").answer.http; });
    // The 50 ms pause gives the thread time to reach begin. It only makes the "still waiting"
    // check meaningful and does not prove the thread is blocked there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(http.load(), 0) << "still waiting";
    // finish hands the 502 answer to the waiting begin, which returns it as its own answer.
    store.finish("k", {502, {{"result", 111}}});
    repeat.join();
    EXPECT_EQ(http.load(), 502);
}

}  // namespace
