/*
 * Serves reads of one session's conversation state and ends them in an ordered release. Calls hop
 * onto the feed's strand, take the state through guardedState, run the read as a tracked task, and
 * check for cancellation, a lost lease and a release before handing out the result. The release
 * first sets released_, which turns new reads away, then waits for running work, stores the anchor
 * and a checkpoint, and drops the state and lease. Afterwards, guarded calls throw a retired
 * error, while statistics still answers with the last numbers.
 */
#include "core-client/conversation/core_conversation_feed.h"

#include "core-client/conversation/core_conversation_feed_tasks.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/session_actor/core_session.h"
#include "core-client/sessions/core_session_error.h"
#include "core/async/cancellation.h"
#include "core/async/uncancelled.h"
#include "core/diagnostics/core_timing_span.h"

namespace pelko {

using async::Awaitable;
using conversation_feed::join;
namespace asio = boost::asio;

namespace {

[[noreturn]] void retired() {
    throw CoreResidencyError(CoreResidencyError::Case::retired);
}

// Removes a read's entry however its caller leaves.
CoreConversationUpdate required(std::optional<CoreConversationUpdate> update) {
    // A read that ends without an update becomes an unavailable error for callers that must return
    // one.
    if (!update)
        throw CoreSessionError(CoreSessionError::Case::unavailable);
    return std::move(*update);
}

} // namespace

std::shared_ptr<CoreConversationFeed> CoreConversationFeed::make(
    const asio::any_io_executor& executor, std::shared_ptr<CoreSession> session,
    async::Clock::Duration minimumInterval, std::shared_ptr<async::Clock> clock) {
    // The state must be made before the next statement, which moves the session and the clock
    // away.
    auto state =
        CoreConversationState::make(executor, session->target(), session->database(), clock);
    auto feed = std::shared_ptr<CoreConversationFeed>(
        new CoreConversationFeed(executor, std::move(session), minimumInterval, std::move(clock)));
    feed->state_ = std::move(state);
    return feed;
}

// Takes a state made elsewhere together with its lease. A feed from make has no lease, so its
// reads skip the lease check and its token is absent.
std::shared_ptr<CoreConversationFeed> CoreConversationFeed::pooled(
    const asio::any_io_executor& executor, std::shared_ptr<CoreSession> session,
    std::shared_ptr<CoreConversationState> state, std::shared_ptr<CoreConversationLease> lease,
    async::Clock::Duration minimumInterval, std::shared_ptr<async::Clock> clock) {
    auto feed = std::shared_ptr<CoreConversationFeed>(
        new CoreConversationFeed(executor, std::move(session), minimumInterval, std::move(clock)));
    feed->state_ = std::move(state);
    feed->lease_ = std::move(lease);
    return feed;
}

// Leaves state_ empty; both factories must set it before handing out the feed, or each guarded
// call would throw as retired.
CoreConversationFeed::CoreConversationFeed(const asio::any_io_executor& executor,
                                           std::shared_ptr<CoreSession> session,
                                           async::Clock::Duration interval,
                                           std::shared_ptr<async::Clock> clock)
    : Actor(executor), session_(std::move(session)), minimumInterval_(interval),
      clock_(std::move(clock)) {}

const CoreSessionTarget& CoreConversationFeed::target() const {
    return session_->target();
}

// Callers copy the returned pointer before they await, because the release resets state_ and would
// otherwise take the state from under them.
const std::shared_ptr<CoreConversationState>& CoreConversationFeed::guardedState() const {
    assertOnStrand();
    if (released_ || !state_)
        retired();
    return state_;
}

// ---- Statistics and the anchor ------------------------------------------------------------------

Awaitable<std::shared_ptr<CoreConversationState>> CoreConversationFeed::state() {
    // Not guarded: after the release this yields a null pointer instead of throwing.
    return turn([](CoreConversationFeed& feed) { return feed.state_; });
}

Awaitable<CoreConversationStatistics> CoreConversationFeed::statistics() {
    auto body = [this]() -> Awaitable<CoreConversationStatistics> {
        // The local copy keeps the state alive across the await. Once the release has dropped it,
        // the numbers saved at the end are returned.
        if (auto state = state_)
            co_return co_await state->statistics();
        co_return finalStatistics_;
    };
    co_return co_await hop(body);
}

Awaitable<std::optional<CoreConversationAnchor>> CoreConversationFeed::anchor() {
    auto body = [this]() -> Awaitable<std::optional<CoreConversationAnchor>> {
        auto state = guardedState();
        auto anchor = co_await state->anchor();
        // Called for its check alone: a release during the await above makes the call fail instead
        // of returning an anchor from a retired feed.
        guardedState();
        co_return anchor;
    };
    co_return co_await hop(body);
}

Awaitable<void> CoreConversationFeed::setAnchor(std::optional<CoreConversationAnchor> anchor) {
    // The anchor can be captured by reference because this coroutine's frame holds it until the
    // hop has finished.
    auto body = [this, &anchor]() -> Awaitable<void> {
        auto state = guardedState();
        co_await state->setAnchor(anchor);
        // A release meanwhile fails the call even though the anchor was replaced.
        guardedState();
    };
    co_await hop(body);
}

// ---- Tracked reads ------------------------------------------------------------------------------

template <class T>
Awaitable<T> CoreConversationFeed::trackRead(const async::TaskHandle<T>& awaited) {
    assertOnStrand();
    // Taken before the wait so that a cancellation arriving during it can be seen afterwards.
    const auto cancellation = co_await asio::this_coro::cancellation_state;
    std::function<void()> cancel = [awaited]() { awaited.cancel(); };
    T value = co_await join(awaited, cancel);
    // A finished value is still discarded if the caller was cancelled, the lease was lost or the
    // feed was released meanwhile. Cancellation is checked first, so it wins over the retired
    // error.
    if (async::cancellationRequested(cancellation))
        throw Cancelled();
    if (lease_ && !lease_->isCurrent())
        retired();
    guardedState();
    co_return value;
}

// The common path of reads that yield an update. The task goes into reads_, which the release
// cancels and then waits for.
Awaitable<std::optional<CoreConversationUpdate>> CoreConversationFeed::withState(StateRead read) {
    auto body = [this, &read]() -> Awaitable<std::optional<CoreConversationUpdate>> {
        // Turns off the automatic throw at each await, so cancellation is acted on at the explicit
        // checks and cannot cut in between starting a task and tracking it.
        co_await asio::this_coro::throw_if_cancelled(false);
        auto state = guardedState();
        co_await async::throwIfCancelled();
        // The task gets its own copies of the read and the state pointer, so it does not depend on
        // this frame.
        auto run = [read, state]() { return read(state); };
        ReadTask task = co_await reads_.spawn(strand(), run);
        co_return co_await trackRead(task);
    };
    co_return co_await hop(body);
}

Awaitable<std::optional<CoreTailResult>> CoreConversationFeed::readTail(std::uint64_t limit) {
    auto body = [this, limit]() -> Awaitable<std::optional<CoreTailResult>> {
        co_await asio::this_coro::throw_if_cancelled(false);
        auto state = guardedState();
        co_await async::throwIfCancelled();
        auto tail = [state, limit]() { return state->tail(limit); };
        // Started outside reads_, so the release's cancelAll does not reach it. Its result also
        // carries a flag that an update lacks, hence the wrapper below for the tail group.
        auto first = co_await async::spawnTask(strand(), tail);
        // The task in the tail reads waits for the tail read itself and is not stopped by the
        // release, which therefore waits until the tail read has ended.
        auto update = [first]() -> Awaitable<std::optional<CoreConversationUpdate>> {
            auto result = co_await join(first);
            if (!result)
                co_return std::nullopt;
            co_return std::move(result->update);
        };
        co_await tailReads_.spawn(strand(), update);
        // The caller waits for the tail task itself, not for the wrapper, and so receives the flag
        // along with the update.
        co_return co_await trackRead(first);
    };
    co_return co_await hop(body);
}

Awaitable<std::optional<CoreConversationUpdate>>
CoreConversationFeed::readUpdate(std::uint64_t limit) {
    // Unlike readTail, this runs in reads_ and is cancelled by a release; the result's flag is
    // dropped.
    StateRead read = [limit](std::shared_ptr<CoreConversationState> state)
        -> Awaitable<std::optional<CoreConversationUpdate>> {
        auto tail = co_await state->tail(limit);
        if (!tail)
            co_return std::nullopt;
        co_return std::move(tail->update);
    };
    co_return co_await withState(read);
}

Awaitable<CoreConversationUpdate> CoreConversationFeed::refresh() {
    // Asks for a reread without events, so a warm state also goes back to the saved pages; the
    // bound of 0 has no effect then.
    StateRead read = [](std::shared_ptr<CoreConversationState> state)
        -> Awaitable<std::optional<CoreConversationUpdate>> {
        co_await async::throwIfCancelled();
        co_return co_await CoreTimingSpan::measureAsync(runtime_timing::Stage::feedSaved,
                                                        state->catchUp({}, 0, true));
    };
    co_return required(co_await withState(read));
}

// Works in two hops: the first fetches the buffered events, the second applies them. A release in
// between is caught by the guard in withState.
Awaitable<CoreConversationUpdate> CoreConversationFeed::applyUnsavedEvents() {
    auto body = [this]() -> Awaitable<local_client::BufferedEvents> {
        guardedState();
        co_return co_await local_client::session_events::bufferedEvents(*session_->client(),
                                                                        target());
    };
    auto buffered = co_await hop(body);
    // An absent end becomes 0. A warm state's cursor is never below 0, so no saved pages are read
    // then and the buffered events are applied directly.
    StateRead read = [events = std::move(buffered.events), through = buffered.through.value_or(0)](
                         std::shared_ptr<CoreConversationState> state)
        -> Awaitable<std::optional<CoreConversationUpdate>> {
        co_await async::throwIfCancelled();
        co_return co_await CoreTimingSpan::measureAsync(runtime_timing::Stage::feedSaved,
                                                        state->catchUp(events, through, false));
    };
    co_return required(co_await withState(read));
}

Awaitable<std::optional<CoreResidency::Token>> CoreConversationFeed::leaseToken() {
    return turn([](CoreConversationFeed& feed) -> std::optional<CoreResidency::Token> {
        if (!feed.lease_)
            return std::nullopt;
        // After a release has given the lease back, lease_ is null and the answer is nullopt, as
        // for a feed that never had one.
        return feed.lease_->token();
    });
}

// A readTail counts once, through its wrapper in tailReads_; the task it waits for is in neither
// group.
Awaitable<std::size_t> CoreConversationFeed::readsInFlight() {
    return turn(
        [](CoreConversationFeed& feed) { return feed.reads_.size() + feed.tailReads_.size(); });
}

// ---- The release --------------------------------------------------------------------------------

Awaitable<void> CoreConversationFeed::release(std::optional<CoreConversationAnchor> anchor) {
    auto body = [this, &anchor]() -> Awaitable<void> {
        // A cancelled caller must not leave the release half done, so awaits in this body do not
        // throw on their own.
        co_await asio::this_coro::throw_if_cancelled(false);
        // The outer optional tells whether a release has finished, the inner pointer whether it
        // failed. Later callers get the same outcome, including the same exception.
        if (releaseResult_) {
            if (*releaseResult_)
                std::rethrow_exception(*releaseResult_);
            co_return;
        }
        // A release is already running, so this caller shares its outcome; the anchor passed here
        // is not used.
        if (releasing_.valid()) {
            const auto running = releasing_;
            co_await join(running);
            co_return;
        }
        // Set before reads are cancelled, so that guardedState turns away any read that would
        // start while the release waits.
        released_ = true;
        // The streams are failed from a copy, so the loop does not depend on streams_, from which
        // removeProducer erases.
        std::vector<std::shared_ptr<UpdateStream>> streams;
        for (const auto& [id, stream] : streams_)
            streams.push_back(stream);
        for (const auto& stream : streams)
            stream->fail(
                std::make_exception_ptr(CoreResidencyError(CoreResidencyError::Case::retired)));
        // Covers reads_ only; tail reads are left to run to their end and are waited for in
        // finishRelease.
        reads_.cancelAll();
        // The task holds the feed and its own copy of the anchor, so the release can go on if the
        // caller drops its last pointer.
        auto self = shared_from_this();
        auto finish = [self, anchor]() { return self->finishRelease(anchor); };
        releasing_ = co_await async::spawnTask(strand(), finish);
        const auto running = releasing_;
        std::exception_ptr error;
        // The failure is caught so that the result can be stored for later callers before it is
        // thrown on.
        try {
            co_await join(running);
        } catch (...) {
            error = std::current_exception();
        }
        // No await separates these two lines, so another caller on the strand finds either a
        // running release or its stored result.
        releaseResult_ = error;
        releasing_ = {};
        if (error)
            std::rethrow_exception(error);
    };
    co_await hop(body);
}

// The order matters: reads and producers end first, so nothing they do can follow the checkpoint.
// The state is dropped next, and the lease is given back last, when this feed no longer uses the
// state.
Awaitable<void> CoreConversationFeed::finishRelease(std::optional<CoreConversationAnchor> anchor) {
    assertOnStrand();
    co_await asio::this_coro::throw_if_cancelled(false);
    // Each read's caller has its outcome; none starts once released.
    co_await reads_.ended();
    co_await tailReads_.ended();
    // The producers were told the feed is gone; they stop at their next step.
    auto producersEnded = [this]() { return producers_.ended(); };
    co_await async::uncancelled(producersEnded);
    std::exception_ptr pending;
    // Without an anchor the state keeps the one it has. A failure is held back so that it does not
    // skip the checkpoint and the return of the lease.
    if (auto state = state_; anchor && state) {
        try {
            co_await state->setAnchor(anchor);
        } catch (...) {
            pending = std::current_exception();
        }
    }
    if (auto state = state_) {
        co_await state->checkpointNow();
        // Read after the checkpoint and before the state is dropped, as statistics has only this
        // copy to return later.
        finalStatistics_ = co_await state->statistics();
    }
    state_.reset();
    std::exception_ptr refused;
    // The exchange empties lease_ first, so the feed no longer holds the lease even if giving it
    // back throws.
    if (auto lease = std::exchange(lease_, nullptr)) {
        try {
            lease->release();
        } catch (...) {
            refused = std::current_exception();
        }
    }
    // If both steps failed, the anchor's error is the one reported.
    if (pending)
        std::rethrow_exception(pending);
    if (refused)
        std::rethrow_exception(refused);
}

// Drops the stream entry only; the producer's task is counted separately in producers_. An id that
// is not there is ignored.
void CoreConversationFeed::removeProducer(const Uuid& id) {
    assertOnStrand();
    streams_.erase(id);
}

Awaitable<std::size_t> CoreConversationFeed::producersRunning() {
    // Counts tasks, not streams, so the number can differ from the size of streams_.
    return turn([](CoreConversationFeed& feed) { return feed.producers_.size(); });
}

} // namespace pelko
