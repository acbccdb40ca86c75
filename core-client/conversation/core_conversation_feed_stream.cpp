// The feed's update stream: one producer task per stream follows the host client's live watch of
// the session, turns each wake-up into at most one update, holds updates at least the minimum
// interval apart, leaves out those that would show the same content, and carries the announced
// slash commands when they change.

#include "core-client/conversation/core_conversation_feed.h"
#include "core-client/conversation/core_conversation_feed_tasks.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/session_actor/core_session.h"
#include "core/async/uncancelled.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/core_work_counters.h"

namespace pelko {

using async::Awaitable;
namespace asio = boost::asio;

namespace {

// What the reader holds of a stream: when its last copy goes, the stream ends as cancelled, which
// ends the producer.
struct ReaderEnd {
    std::shared_ptr<CoreConversationFeed::UpdateStream> stream;
    ~ReaderEnd() {
        if (stream)
            stream->cancel();
    }
};

// Ends the live watch however the producer leaves.
struct WatchEnd {
    std::shared_ptr<local_client::ObservedEventStream> batches;
    ~WatchEnd() { batches->cancel(); }
};

void countPublication(const async::TaskContext& context, async::YieldResult result) {
    if (!context.collector || result == async::YieldResult::enqueued)
        return;
    context.collector->work().record(result == async::YieldResult::replacedOlder
                                         ? CoreWorkCounters::Kind::coalescedPublications
                                         : CoreWorkCounters::Kind::terminatedPublications,
                                     1);
}

} // namespace

std::shared_ptr<CoreConversationFeed::UpdateStream>
CoreConversationFeed::stream(async::TaskContextPtr context) {
    auto stream = std::make_shared<UpdateStream>(async::Buffering::newest);
    auto self = shared_from_this();
    auto produce = [self, stream]() { return self->produceUpdates(stream); };
    auto producer = producers_.spawn(strand(), std::move(context), produce);
    stream->onTermination([producer](async::Termination) { producer.cancel(); });
    auto reader = std::make_shared<ReaderEnd>();
    reader->stream = stream;
    return std::shared_ptr<UpdateStream>(reader, stream.get());
}

Awaitable<void> CoreConversationFeed::produceUpdates(std::shared_ptr<UpdateStream> stream) {
    assertOnStrand();
    if (released_) {
        // Failing the stream cancels this very task, whose end must not trip over that.
        co_await asio::this_coro::throw_if_cancelled(false);
        stream->fail(
            std::make_exception_ptr(CoreResidencyError(CoreResidencyError::Case::retired)));
        co_return;
    }
    const Uuid id = Uuid::random();
    streams_.emplace(id, stream);
    std::exception_ptr error;
    try {
        co_await followLiveEvents(*stream);
    } catch (...) {
        error = async::normalizedError(std::current_exception());
    }
    // Until here every wait ends at a cancellation; what follows runs whatever happened.
    co_await asio::this_coro::throw_if_cancelled(false);
    // What the state shows past the saved events may never be saved; a consumer that simply
    // stopped leaves it as it is.
    if (auto state = state_; error && state && !async::isCancellation(error)) {
        auto rewind = [state]() { return state->rewindIfAhead(); };
        co_await async::uncancelled(rewind);
    }
    if (error)
        stream->fail(error);
    else
        stream->finish();
    removeProducer(id);
}

Awaitable<void> CoreConversationFeed::followLiveEvents(UpdateStream& stream) {
    assertOnStrand();
    const std::shared_ptr<LocalCoreClient> client = session_->client();
    const async::TaskContextPtr context = co_await async::currentContext();
    co_await async::throwIfCancelled();
    CoreConversationUpdate last = co_await refresh();
    co_await async::throwIfCancelled();
    last.observation = CoreUpdateObservation::current(*context, context->correlation);
    if (last.observation)
        last.observation->publish();
    stream.yield(last);
    async::Clock::TimePoint lastYield = clock_->now();

    std::optional<CoreSessionCommands::List> known =
        co_await local_client::session_events::announcedCommands(*client, target());
    auto batches =
        co_await local_client::session_events::observeSessionEvents(*client, target(), true, true);
    WatchEnd watchEnd{batches};
    while (auto batch = co_await conversation_feed::nextOf(*batches)) {
        co_await async::throwIfCancelled();
        std::optional<CoreSessionCommands::List> commands =
            co_await local_client::session_events::announcedCommands(*client, target());
        std::optional<CoreSessionCommands::List> change;
        if (commands && commands != known)
            change = commands;
        known = std::move(commands);

        const async::Clock::TimePoint deadline = lastYield + minimumInterval_;
        if (deadline > clock_->now())
            co_await CoreTimingSpan::measureAsync(runtime_timing::Stage::feedCoalesce,
                                                  clock_->sleepUntil(deadline));
        // The batch only wakes the producer: the update comes from what the client holds.
        CoreConversationUpdate next;
        if (batch->observation)
            next = co_await batch->observation->observe(applyUnsavedEvents());
        else
            next = co_await applyUnsavedEvents();
        co_await async::throwIfCancelled();

        next.commands = std::move(change);
        if (!next.commands && next.hasSameContent(last))
            continue;
        next.observation = batch->observation;
        if (next.observation)
            next.observation->publish();
        countPublication(*context, stream.yield(next));
        last = std::move(next);
        lastYield = clock_->now();
    }
}

} // namespace pelko
