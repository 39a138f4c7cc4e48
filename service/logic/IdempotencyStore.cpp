/*
 * Keeps each idempotency key's entry in a hash table and its place in a list that is ordered by
 * when a key was begun and, once finished, by when it finished, so that expiry reads from the
 * list's front. begin reserves a key or hands back its stored answer, waiting on the condition
 * variable while the first request with that key still runs. Every begin that answers Run must be
 * followed by finish or abandon, or its repeats wait on. expire runs only from begin, under the
 * lock.
 */
#include "IdempotencyStore.h"

namespace vornik::posd {

IdempotencyStore::IdempotencyStore(std::size_t capacity, std::chrono::seconds retention, Clock clock)
    : m_capacity(capacity), m_retention(retention), m_clock(std::move(clock)) {}

// The first loop stops at the first entry that is still running or still within retention, so it
// removes only a leading run of expired finished keys; the capacity loop below walks the whole
// list.
void IdempotencyStore::expire() {
    const auto now = m_clock();
    while (!m_order.empty()) {
        auto it = m_entries.find(m_order.front());
        if (!it->second.done || now - it->second.at < m_retention) break;
        m_entries.erase(it);
        m_order.pop_front();
    }
    // Over capacity: the oldest finished keys go first; running ones stay.
    for (auto o = m_order.begin(); m_entries.size() >= m_capacity && o != m_order.end();) {
        auto it = m_entries.find(*o);
        if (it->second.done) {
            m_entries.erase(it);
            o = m_order.erase(o);
        } else {
            ++o;
        }
    }
}

IdempotencyStore::Claim IdempotencyStore::begin(const std::string& key, const std::string& scope,
                                                const std::string& fingerprint) {
    std::unique_lock lock(m_lock);
    // The key is looked up again after each wake, because while waiting its entry may have been
    // finished, abandoned or expired and begun anew.
    for (;;) {
        auto it = m_entries.find(key);
        if (it == m_entries.end()) break;
        Entry& e = it->second;
        // A different printer or body is refused at once, even while the first request still runs,
        // without waiting for it.
        if (e.scope != scope || e.fingerprint != fingerprint) return Claim{Outcome::Mismatch, StoredAnswer{}};
        if (e.done) {
            // A finished key past its retention is removed here and then reserved again as a new
            // one.
            if (m_clock() - e.at < m_retention) return {Outcome::Repeat, e.answer};
            m_order.erase(e.order);
            m_entries.erase(it);
            break;
        }
        m_finished.wait(lock);  // the first request with this key is still running
    }
    expire();
    // Past expire, the table can still be at capacity only when no finished key is left to drop.
    if (m_entries.size() >= m_capacity) return Claim{Outcome::Full, StoredAnswer{}};
    m_order.push_back(key);
    Entry& e = m_entries[key];
    e.scope = scope;
    e.fingerprint = fingerprint;
    e.at = m_clock();
    e.order = std::prev(m_order.end());
    return Claim{Outcome::Run, StoredAnswer{}};
}

void IdempotencyStore::finish(const std::string& key, StoredAnswer answer) {
    {
        std::lock_guard lock(m_lock);
        auto it = m_entries.find(key);
        // A key that is not in the table is ignored.
        if (it == m_entries.end()) return;
        it->second.done = true;
        it->second.answer = std::move(answer);
        it->second.at = m_clock();
        // Keep the order by finishing time, so expiry looks at the front only.
        m_order.erase(it->second.order);
        m_order.push_back(key);
        it->second.order = std::prev(m_order.end());
    }
    m_finished.notify_all();
}

void IdempotencyStore::abandon(const std::string& key) {
    {
        std::lock_guard lock(m_lock);
        auto it = m_entries.find(key);
        // A finished entry is kept, so its answer still reaches later repeats.
        if (it == m_entries.end() || it->second.done) return;
        m_order.erase(it->second.order);
        m_entries.erase(it);
    }
    // Notified outside the lock; the waiters look the key up again and, finding none, reserve it
    // themselves.
    m_finished.notify_all();
}

std::size_t IdempotencyStore::size() const {
    std::lock_guard lock(m_lock);
    return m_entries.size();
}

}  // namespace vornik::posd
