// The session subscription as the client holds it: which watch may keep running, the connection
// and reading task it owns, the host's first reply, and saving groups of event-frame bodies into
// the replica. The event watch (local_core_event_watch.cpp) is the loop built on them.

#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/local_client/local_core_subscription_reply.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/replica/core_replica_saving.h"
#include "core/async/ignore_outcome.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/pelko_performance.h"

namespace pelko {

using async::Awaitable;

std::shared_ptr<CoreConversationReplica> LocalCoreClient::replica() {
    assertOnStrand();
    return replica_.get(strand().get_inner_executor(), database_);
}

Awaitable<std::shared_ptr<CoreConversationReplica>> LocalCoreClient::savedReplica() {
    co_return co_await turn([](LocalCoreClient& client) { return client.replica(); });
}

Awaitable<void> LocalCoreClient::closeConnection(std::shared_ptr<CoreFrameConnection> connection,
                                                 Uuid generation) {
    assertOnStrand();
    co_await dropConnection(std::move(connection), generation);
}

Awaitable<Uuid> LocalCoreClient::startWatching(WatchReader reader) {
    auto body = [this, reader]() -> Awaitable<Uuid> {
        co_await async::throwIfCancelled();
        if (disconnecting_)
            throw LocalCoreError::disconnected();
        const Uuid generation = connectionGeneration_;
        const Uuid id = Uuid::random();
        watch_.watchID = id;
        const auto cancellation = co_await async::asio::this_coro::cancellation_state;
        co_await tearDownSubscription();
        if (watch_.watchID != id || generationMoved(generation) ||
            async::cancellationRequested(cancellation)) {
            if (watch_.watchID == id)
                watch_.watchID.reset();
            throw Cancelled();
        }
        watch_.watcherID = id;
        auto read = [reader, id]() { return reader(id); };
        watch_.watcher = co_await async::spawnTask(strand(), read);
        co_return id;
    };
    co_return co_await hop(body);
}

Awaitable<LocalCoreClient::SubscriptionConnection> LocalCoreClient::openSubscription(Uuid id) {
    auto body = [this, id]() -> Awaitable<SubscriptionConnection> {
        const auto cancellation = co_await async::asio::this_coro::cancellation_state;
        watch_.requireCurrent(id, disconnecting_, async::cancellationRequested(cancellation));
        std::shared_ptr<CoreFrameConnection> connection = co_await connector_->connect();
        if (watch_.watchID != id || async::cancellationRequested(cancellation)) {
            connection->shutdown();
            // A cancelled caller leaves the connection shut down.
            co_await async::ignoreOutcome(connection->close());
            throw Cancelled();
        }
        watch_.subscription = connection;
        CoreIdentity host = co_await greet(connection, std::nullopt);
        watch_.requireCurrent(id, disconnecting_, async::cancellationRequested(cancellation));
        co_return SubscriptionConnection{std::move(connection), host};
    };
    co_return co_await hop(body);
}

Awaitable<void> LocalCoreClient::requireCurrentWatch(Uuid id) {
    auto body = [this, id]() -> Awaitable<void> {
        const auto cancellation = co_await async::asio::this_coro::cancellation_state;
        watch_.requireCurrent(id, disconnecting_, async::cancellationRequested(cancellation));
    };
    co_await hop(body);
}

Awaitable<void> LocalCoreClient::tearDownSubscription() {
    assertOnStrand();
    co_await watch_.tearDown();
}

Awaitable<void> LocalCoreClient::stopWatching() {
    auto body = [this]() { return watch_.stop(); };
    co_await hop(body);
}

Awaitable<void> LocalCoreClient::stopWatchingIfCurrent(Uuid id) {
    auto body = [this, id]() { return watch_.stopIfCurrent(id); };
    co_await hop(body);
}

Awaitable<LocalCoreClient::WatchState> LocalCoreClient::watchState() {
    auto body = [this]() -> Awaitable<WatchState> {
        co_return WatchState{watch_.watchID, watch_.watcherID, watch_.subscription != nullptr,
                             watch_.watcher.valid() && !watch_.watcher.isDone(),
                             eventWatches_.boundTarget};
    };
    co_return co_await hop(body);
}

} // namespace pelko

namespace pelko::local_client {

SessionEvents plainEvents(SessionEvents events, std::optional<CoreUpdateObservation>) {
    return events;
}

CoreObservedEvents observedEvents(SessionEvents events,
                                  std::optional<CoreUpdateObservation> observation) {
    return CoreObservedEvents{std::move(events), std::move(observation)};
}

BufferedEvents StreamedEvents::of(const CoreSessionTarget& target) const {
    BufferedEvents buffered;
    if (auto found = unsaved_.find(target); found != unsaved_.end())
        buffered.events = found->second;
    if (auto found = through_.find(target); found != through_.end())
        buffered.through = found->second;
    return buffered;
}

void StreamedEvents::record(const CoreSessionTarget& target, SessionEvents events,
                            std::optional<std::uint64_t> through) {
    if (!events.empty()) {
        auto& unsaved = unsaved_[target];
        unsaved.insert(unsaved.end(), std::make_move_iterator(events.begin()),
                       std::make_move_iterator(events.end()));
    }
    setThrough(target, through);
}

void StreamedEvents::append(const CoreSessionTarget& target, const SessionEvents& events) {
    auto& unsaved = unsaved_[target];
    unsaved.insert(unsaved.end(), events.begin(), events.end());
}

void StreamedEvents::setThrough(const CoreSessionTarget& target,
                                std::optional<std::uint64_t> through) {
    if (through)
        through_[target] = *through;
    else
        through_.erase(target);
}

bool StreamedEvents::dropSavedThrough(const CoreSessionTarget& target, std::uint64_t cursor) {
    const auto found = unsaved_.find(target);
    if (found == unsaved_.end())
        return true;
    std::erase_if(found->second,
                  [cursor](const storage::CoreSessionEvent& e) { return e.sequence <= cursor; });
    if (!found->second.empty())
        return false;
    unsaved_.erase(found);
    return true;
}

void StreamedEvents::forget(const CoreSessionTarget& target) {
    unsaved_.erase(target);
    through_.erase(target);
}

} // namespace pelko::local_client

namespace pelko::local_client::session_events {

using async::Awaitable;

Awaitable<bool> checkSubscriptionReply(LocalCoreClient& client, LocalCoreFrame frame,
                                       Uuid requestID, CoreSessionTarget target,
                                       std::uint64_t after) {
    auto body = [&client, &frame, requestID, target, after]() -> Awaitable<bool> {
        auto source = [&client]() { return client.replica(); };
        co_return co_await pelko::checkSubscriptionReply(frame, requestID, target, after,
                                                         *client.database(), source);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreReplicaGroup> saveFrames(LocalCoreClient& client, std::vector<Bytes> frames,
                                       CoreIdentity host) {
    auto body = [&client, &frames, host]() -> Awaitable<CoreReplicaGroup> {
        auto source = [&client]() { return client.replica(); };
        co_return co_await saveRecovering(source, client.continuousClock(), std::move(frames),
                                          host);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreReplicaGroup> saveReceivedGroup(LocalCoreClient& client, Uuid correlation,
                                              std::vector<Bytes> frames, CoreIdentity host) {
    async::TaskContextPtr context = co_await async::currentContext();
    // The save's spans hang under the subscription request.
    auto bound = context->with([&](async::TaskContext& c) { c.parentCorrelation = correlation; });
    co_return co_await async::withContext(
        std::move(bound),
        CoreTimingSpan::measureAsync(runtime_timing::Stage::receiveSave,
                                     saveFrames(client, std::move(frames), host)));
}

platform::SignpostInterval beginReceiveToSave() {
    return pelko_performance::signposter().beginInterval("receive_to_save");
}

void endReceiveToSave(const platform::SignpostInterval& interval) {
    pelko_performance::signposter().endInterval(interval);
}

Awaitable<BufferedEvents> bufferedEvents(LocalCoreClient& client, CoreSessionTarget target) {
    auto body = [&client, target]() -> Awaitable<BufferedEvents> {
        co_return client.streamedEvents().of(target);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<void> recordStreamed(LocalCoreClient& client, CoreSessionTarget target,
                               SessionEvents events, std::optional<std::uint64_t> through) {
    auto body = [&client, target, &events, through]() -> Awaitable<void> {
        client.streamedEvents().record(target, std::move(events), through);
        co_return;
    };
    co_await client.onStrand(body);
}

Awaitable<void> forgetStreamed(LocalCoreClient& client, CoreSessionTarget target) {
    auto body = [&client, target]() -> Awaitable<void> {
        client.streamedEvents().forget(target);
        co_return;
    };
    co_await client.onStrand(body);
}

} // namespace pelko::local_client::session_events
