#pragma once

// The conversation states of the conversations a device has open, kept within the device's
// memory budget by a residency planner, so that a conversation opened again finds its state
// warm. Every open asks the planner for a token, hands out a lease that holds it, and drops the
// states of the entries the planner evicts.
//
//   auto pool = CoreConversationPool::make(executor, CoreResidency::Profile::desktop, clock);
//   std::shared_ptr<CoreConversationFeed> feed = pool->feed(session);   // capacity, retired...
//   co_await feed->release(anchor);        // gives the lease back; the state may stay warm
//   co_await pool->purge();                // retires every state; later opens fail
//
// The pool's state sits under its own mutex, held only for the synchronous part of each
// operation, so opens, checks and releases may come from any thread. A lease that is dropped
// without being released gives its token back from a task of the pool; purge() waits for those.

#include "core-client/conversation/core_conversation_state.h"
#include "core/async/actor.h"
#include "core/async/clock.h"
#include "core/async/task_group.h"
#include "core/conversation/core_residency.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace pelko {

class CoreConversationFeed;
class CoreConversationPool;
class CoreSession;

struct CoreConversationPoolStatistics {
    std::uint64_t admissions = 0; // states created
    std::uint64_t reuses = 0;     // opens that found a held state
    std::uint64_t refusals = 0;   // opens the planner refused
    std::uint64_t evictions = 0;  // entries the planner evicted
    // As the latest plan left them.
    std::uint32_t active = 0;
    std::uint32_t warm = 0;
    std::uint32_t leases = 0;
    std::uint64_t ownedBytes = 0;
    friend bool operator==(const CoreConversationPoolStatistics&,
                           const CoreConversationPoolStatistics&) = default;
};

// One token of a pool. Its end gives the token back once, unless release() already did.
class CoreConversationLease {
  public:
    CoreConversationLease(std::shared_ptr<CoreConversationPool> pool, CoreResidency::Token token)
        : pool_(std::move(pool)), token_(token) {}
    ~CoreConversationLease();
    CoreConversationLease(const CoreConversationLease&) = delete;
    CoreConversationLease& operator=(const CoreConversationLease&) = delete;

    const std::shared_ptr<CoreConversationPool>& pool() const { return pool_; }
    const CoreResidency::Token& token() const { return token_; }
    // Whether the pool still holds the token's entry.
    bool isCurrent() const;
    // Gives the token back now; throws the planner's error. Later calls and the lease's end do
    // nothing.
    void release();

  private:
    const std::shared_ptr<CoreConversationPool> pool_;
    const CoreResidency::Token token_;
    std::atomic<bool> released_{false};
};

class CoreConversationPool : public async::Actor<CoreConversationPool> {
  public:
    // What every open asks of the budget.
    static constexpr std::uint64_t kConversationBytes = 41'943'040;

    // CoreResidencyError invalid when the planner cannot be made.
    static std::shared_ptr<CoreConversationPool>
    make(const async::asio::any_io_executor& executor, CoreResidency::Profile profile,
         std::shared_ptr<async::Clock> clock, CoreResidency::Step step = pelko_residency_step);

    // A feed of `session` on the state held for its target, or on a new one, with a new lease
    // and a minimum interval of 16 ms. CoreResidencyError retired once purged, differentStore for
    // a session of another client database than the first one, capacity when the planner
    // refuses; the state's creation error.
    std::shared_ptr<CoreConversationFeed> feed(const std::shared_ptr<CoreSession>& session);
    CoreConversationPoolStatistics statistics() const;
    // Evicts every warm entry.
    void pressure();
    // Gives a token back; the planner's error.
    void release(const CoreResidency::Token& token);
    // True while the pool is not purged and still holds the token's entry.
    bool holds(const CoreResidency::Token& token) const;
    // Retires the pool and then every state it held, in turn; the first state's failure ends the
    // walk. Waits for the lease releases still running.
    async::Awaitable<void> purge();

  private:
    friend class CoreConversationLease;

    CoreConversationPool(const async::asio::any_io_executor& executor,
                         CoreResidency::Profile profile, std::shared_ptr<async::Clock> clock,
                         CoreResidency::Step step);

    // Under the lock.
    void applyPlan(const CoreResidency::Plan& plan);
    // A dropped lease's release, run as a task of the pool.
    void releaseLater(const CoreResidency::Token& token);

    const async::asio::any_io_executor executor_;
    const std::shared_ptr<async::Clock> clock_;

    mutable std::mutex mutex_;
    CoreResidency policy_;
    std::shared_ptr<storage::CoreConversationDatabase> database_;
    std::map<std::uint64_t, std::shared_ptr<CoreConversationState>> entries_;
    CoreConversationPoolStatistics counters_;
    bool retired_ = false;
    async::TaskGroup releases_;
};

} // namespace pelko
