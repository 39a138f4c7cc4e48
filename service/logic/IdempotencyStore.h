// Idempotency keys of print jobs: a till that retries after a lost answer
// gets the first job's answer and nothing prints twice.
//
// A key is bound to the printer and the body it first came with. The first
// request with a key reserves it and runs; a repeat while it runs waits for
// its answer; a repeat after it answers that answer; a repeat with another
// printer or body is refused (the client reused a key by mistake). Keys are
// kept for the retention time (at least 24 h) and at least `capacity` of
// them; beyond the capacity the oldest finished key is dropped first.
//
// Thread-safe: one lock guards the table; nothing is called out under it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace vornik::posd {

// A stored answer: HTTP status and body.
struct StoredAnswer {
    int http = 0;
    nlohmann::json body;
};

class IdempotencyStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    explicit IdempotencyStore(std::size_t capacity = 20000, std::chrono::seconds retention = std::chrono::hours(25),
                              Clock clock = [] { return std::chrono::steady_clock::now(); });

    enum class Outcome { Run, Repeat, Mismatch, Full };
    struct Claim {
        Outcome outcome;
        StoredAnswer answer;  // Repeat: the first job's answer
    };
    // Reserves the key for a request (scope: the printer; fingerprint: a
    // hash of the body), or answers what a repeat gets. A repeat of a key
    // whose job still runs waits for it. Full: every kept key is still
    // running (the caller answers 503).
    Claim begin(const std::string& key, const std::string& scope, const std::string& fingerprint);
    // The answer of a job begun with Run; wakes the repeats waiting for it.
    void finish(const std::string& key, StoredAnswer answer);
    // Drops a reservation whose job never ran (refused before any device saw
    // it), so that the client may send the key again with a corrected body.
    void abandon(const std::string& key);

    std::size_t size() const;

private:
    struct Entry {
        std::string scope;
        std::string fingerprint;
        bool done = false;
        StoredAnswer answer;
        std::chrono::steady_clock::time_point at;
        std::list<std::string>::iterator order;
    };
    void expire();  // under m_lock

    const std::size_t m_capacity;
    const std::chrono::seconds m_retention;
    const Clock m_clock;
    mutable std::mutex m_lock;
    std::condition_variable m_finished;
    std::unordered_map<std::string, Entry> m_entries;
    std::list<std::string> m_order;  // oldest first
};

}  // namespace vornik::posd
