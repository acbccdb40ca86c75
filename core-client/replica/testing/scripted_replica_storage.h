#pragma once

// A replica storage for tests: pages persist into memory by the client database's rules (a stale
// previous cursor is a conflict, an event stored already rolls the page back), or into another
// storage it wraps; each persist may instead answer with a scripted outcome or error, written or
// not, and may wait at a gate the test opens. Pages handed to persist are recorded.

#include "core-client/replica/core_replica_storage.h"
#include "core/async/one_shot.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <unordered_map>
#include <variant>
#include <vector>

namespace pelko::test_support {

class ScriptedReplicaStorage final : public CoreReplicaStorage {
  public:
    using Outcome = storage::CoreStorageOutcome;
    using Page = storage::CoreReplicaPage;

    // What one persist does: answer `outcome` (none: what the store answers), or throw
    // `error`; `write` says whether the page reaches the store first.
    struct Script {
        std::optional<Outcome> outcome;
        std::exception_ptr error;
        bool write = true;
    };

    explicit ScriptedReplicaStorage(std::shared_ptr<CoreReplicaStorage> inner = nullptr)
        : inner_(std::move(inner)) {}

    void script(Script next) {
        std::lock_guard lock(mutex_);
        scripts_.push_back(std::move(next));
    }
    // The next `count` cursor reads throw.
    void failCursorReads(int count) { cursorFailures_ = count; }
    // Persists wait until openGate() once this is called.
    void closeGate() {
        std::lock_guard lock(mutex_);
        gate_ = std::make_shared<async::OneShot<int>>();
    }
    void openGate() {
        std::shared_ptr<async::OneShot<int>> gate;
        {
            std::lock_guard lock(mutex_);
            gate = std::exchange(gate_, nullptr);
        }
        if (gate)
            gate->resume(0);
    }
    // Persists that have begun.
    int persistsStarted() const { return started_; }
    std::vector<Page> persisted() const {
        std::lock_guard lock(mutex_);
        return persisted_;
    }
    // The events in the memory store, in the order they were written.
    std::vector<storage::CoreSessionEvent> stored() const {
        std::lock_guard lock(mutex_);
        return events_;
    }

    // Writes straight into the store, as another writer of the file would.
    async::Awaitable<Outcome> write(const Page& page) {
        if (inner_)
            co_return co_await inner_->persist(page);
        co_return writeToMemory(page);
    }

    async::Awaitable<std::uint64_t> cursor(CoreSessionTarget target) override {
        if (cursorFailures_ > 0) {
            --cursorFailures_;
            throw std::runtime_error("the cursor could not be read");
        }
        if (inner_)
            co_return co_await inner_->cursor(target);
        std::lock_guard lock(mutex_);
        auto found = cursors_.find(target);
        co_return found == cursors_.end() ? 0 : found->second;
    }

    async::Awaitable<Outcome> persist(const Page& page) override {
        std::shared_ptr<async::OneShot<int>> gate;
        Script next;
        {
            std::lock_guard lock(mutex_);
            persisted_.push_back(page);
            gate = gate_;
            if (!scripts_.empty()) {
                next = std::move(scripts_.front());
                scripts_.pop_front();
            }
        }
        ++started_;
        if (gate)
            (void)co_await gate->wait();
        Outcome written = Outcome::rolledBack;
        if (next.write)
            written = co_await write(page);
        if (next.error)
            std::rethrow_exception(next.error);
        co_return next.outcome.value_or(written);
    }

    async::Awaitable<Outcome> reconcile(const Page& page) override {
        if (inner_)
            co_return co_await inner_->reconcile(page);
        std::lock_guard lock(mutex_);
        bool allPresent = true, nonePresent = true, allAdvanced = true, allPrevious = true;
        for (const auto& event : page.events) {
            const bool present = std::find(events_.begin(), events_.end(), event) != events_.end();
            allPresent = allPresent && present;
            nonePresent = nonePresent && !present;
        }
        for (const auto& change : page.cursors) {
            const std::uint64_t saved = cursors_[change.target];
            allAdvanced = allAdvanced && saved >= change.next;
            allPrevious = allPrevious && saved == change.previous;
        }
        if (allPresent && allAdvanced)
            co_return Outcome::committed;
        co_return nonePresent&& allPrevious ? Outcome::rolledBack : Outcome::uncertain;
    }

  private:
    Outcome writeToMemory(const Page& page) {
        std::lock_guard lock(mutex_);
        for (const auto& change : page.cursors) {
            if (cursors_[change.target] != change.previous)
                return Outcome::conflict;
        }
        for (const auto& event : page.events) {
            for (const auto& saved : events_) {
                if (saved.target == event.target && saved.sequence == event.sequence)
                    return Outcome::rolledBack;
            }
        }
        events_.insert(events_.end(), page.events.begin(), page.events.end());
        for (const auto& change : page.cursors)
            cursors_[change.target] = change.next;
        return Outcome::committed;
    }

    std::shared_ptr<CoreReplicaStorage> inner_;
    mutable std::mutex mutex_;
    std::deque<Script> scripts_;
    std::shared_ptr<async::OneShot<int>> gate_;
    std::atomic<int> cursorFailures_ = 0;
    std::atomic<int> started_ = 0;
    std::vector<Page> persisted_;
    std::vector<storage::CoreSessionEvent> events_;
    std::unordered_map<CoreSessionTarget, std::uint64_t> cursors_;
};

} // namespace pelko::test_support
