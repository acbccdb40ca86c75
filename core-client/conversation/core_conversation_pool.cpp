/*
 * Lends conversation states to feeds and lets a residency policy decide which of them the pool
 * keeps. feed() asks the policy for a token, finds or creates the state under the token's entry,
 * and wraps the token in a lease that gives it back once, through release() or from its
 * destructor. One mutex guards the policy, the entries and the counters, and each plan goes
 * through applyPlan() so that entries_ follows the policy's decisions. purge() ends the lending
 * for good: it marks the pool retired, waits for pending releases and then retires the states.
 */
#include "core-client/conversation/core_conversation_pool.h"

#include "core-client/conversation/core_conversation_feed.h"
#include "core-client/session_actor/core_session.h"
#include "core/async/uncancelled.h"
#include "core/bytes/byte_helpers.h"
#include "core/diagnostics/pelko_log.h"

#include <cstring>

namespace pelko {

using async::Awaitable;

namespace {

[[noreturn]] void refuse(CoreResidencyError::Case reason) {
    throw CoreResidencyError(reason);
}

// A planner's lifetime is never 0.
std::uint64_t randomLifetime() {
    while (true) {
        const Bytes bytes = coreRandomBytes(sizeof(std::uint64_t));
        std::uint64_t lifetime = 0;
        std::memcpy(&lifetime, bytes.data(), sizeof lifetime);
        if (lifetime != 0)
            return lifetime;
    }
}

} // namespace

// ---- The lease ----------------------------------------------------------------------------------

CoreConversationLease::~CoreConversationLease() {
    // The pool's release() can throw and a destructor must not, so the token goes back in a task
    // that logs a failure. The exchange lets only the first of release() and the destructor
    // through.
    if (!released_.exchange(true))
        pool_->releaseLater(token_);
}

// Tells whether the pool still keeps the entry, not whether this lease was released: it stays true
// after release() while the entry is kept, and is false once an eviction or purge() has removed
// it.
bool CoreConversationLease::isCurrent() const {
    return pool_->holds(token_);
}

void CoreConversationLease::release() {
    if (!released_.exchange(true))
        pool_->release(token_);
}

// ---- The pool -----------------------------------------------------------------------------------

std::shared_ptr<CoreConversationPool>
CoreConversationPool::make(const async::asio::any_io_executor& executor,
                           CoreResidency::Profile profile, std::shared_ptr<async::Clock> clock,
                           CoreResidency::Step step) {
    return std::shared_ptr<CoreConversationPool>(
        new CoreConversationPool(executor, profile, std::move(clock), step));
}

CoreConversationPool::CoreConversationPool(const async::asio::any_io_executor& executor,
                                           CoreResidency::Profile profile,
                                           std::shared_ptr<async::Clock> clock,
                                           CoreResidency::Step step)
    : Actor(executor), executor_(executor), clock_(std::move(clock)),
      policy_(profile, randomLifetime(), step) {}

// Callers hold mutex_. Erasing drops only the pool's reference, so a feed that still has the state
// keeps it alive. Evictions add up while the other figures are replaced: with 5 so far, a plan
// that evicts entries 3 and 7 makes it 7.
void CoreConversationPool::applyPlan(const CoreResidency::Plan& plan) {
    for (const std::uint64_t evicted : plan.evicted)
        entries_.erase(evicted);
    counters_.evictions += plan.evicted.size();
    counters_.active = plan.activeCount;
    counters_.warm = plan.warmCount;
    counters_.leases = plan.leaseCount;
    counters_.ownedBytes = plan.ownedBytes;
}

std::shared_ptr<CoreConversationFeed>
CoreConversationPool::feed(const std::shared_ptr<CoreSession>& session) {
    std::shared_ptr<CoreConversationState> state;
    CoreResidency::Token token;
    {
        std::lock_guard lock(mutex_);
        if (retired_)
            refuse(CoreResidencyError::Case::retired);
        const auto& database = session->database();
        // The first call binds the pool to its session's database; after that, a session with a
        // different database object is refused.
        if (database_ && database_ != database)
            refuse(CoreResidencyError::Case::differentStore);
        database_ = database;

        const CoreResidency::Plan plan = policy_.plan(
            CoreResidency::Operation::acquire, session->target(), std::nullopt, kConversationBytes);
        // Applied before the outcome is checked, so the evictions and totals a plan carries take
        // effect even when the acquire is refused.
        applyPlan(plan);
        if (plan.outcome != CoreResidency::Outcome::applied) {
            ++counters_.refusals;
            refuse(CoreResidencyError::Case::capacity);
        }
        token = plan.token;
        if (auto held = entries_.find(token.entry); held != entries_.end()) {
            ++counters_.reuses;
            state = held->second;
        } else {
            try {
                state =
                    CoreConversationState::make(executor_, session->target(), database_, clock_);
            } catch (...) {
                // The admission goes back; a refusal of that is what is reported then.
                applyPlan(policy_.plan(CoreResidency::Operation::release, std::nullopt, token, 0));
                throw;
            }
            // Stored only once created, so a failed creation leaves no entry and counts as neither
            // an admission nor a reuse.
            entries_.emplace(token.entry, state);
            ++counters_.admissions;
        }
    }
    // Made outside the lock: a lease that ends gives its token back through the lock.
    auto lease = std::make_shared<CoreConversationLease>(shared_from_this(), token);
    return CoreConversationFeed::pooled(executor_, session, std::move(state), std::move(lease),
                                        CoreConversationFeed::kControllerInterval, clock_);
}

CoreConversationPoolStatistics CoreConversationPool::statistics() const {
    std::lock_guard lock(mutex_);
    return counters_;
}

void CoreConversationPool::pressure() {
    std::lock_guard lock(mutex_);
    applyPlan(policy_.plan(CoreResidency::Operation::pressure, std::nullopt, std::nullopt, 0));
}

void CoreConversationPool::release(const CoreResidency::Token& token) {
    std::lock_guard lock(mutex_);
    applyPlan(policy_.plan(CoreResidency::Operation::release, std::nullopt, token, 0));
}

bool CoreConversationPool::holds(const CoreResidency::Token& token) const {
    std::lock_guard lock(mutex_);
    return !retired_ && entries_.contains(token.entry);
}

void CoreConversationPool::releaseLater(const CoreResidency::Token& token) {
    // The task holds its own reference to the pool, and being in releases_ it is among those
    // purge() waits for.
    auto self = shared_from_this();
    auto give = [self, token]() -> Awaitable<void> {
        try {
            self->release(token);
        } catch (...) {
            pelko_log::logFailure(pelko_log::storage(), "Release saved conversation demand",
                                  std::current_exception());
        }
        co_return;
    };
    releases_.spawn(strand(), async::emptyContext(), give);
}

Awaitable<void> CoreConversationPool::purge() {
    auto self = shared_from_this();
    std::vector<std::shared_ptr<CoreConversationState>> states;
    {
        std::lock_guard lock(mutex_);
        // Set under the same lock that copies the states, so no feed() can add one after the copy.
        // The copies keep the states alive past clear() for retire(), which is awaited without the
        // mutex. A second purge() finds no states to retire.
        retired_ = true;
        for (const auto& [entry, state] : entries_)
            states.push_back(state);
        applyPlan(
            policy_.plan(CoreResidency::Operation::invalidateAll, std::nullopt, std::nullopt, 0));
        entries_.clear();
    }
    // The releases log their own failures; they end before the states retire, whatever
    // becomes of the caller meanwhile.
    auto released = [self]() { return self->releases_.ended(); };
    co_await async::uncancelled(released);
    for (const auto& state : states)
        co_await state->retire();
}

} // namespace pelko
