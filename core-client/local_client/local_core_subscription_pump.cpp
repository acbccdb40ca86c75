// The subscription pump: a reader receives the confirmed subscription's frames, shows new events
// at once in showing mode and buffers every event frame; a saver takes the buffered frames in
// groups, saves them into the replica and reports what was saved. The buffer of 64 frames is
// the only back-pressure; each group's save is measured as "receive_to_save".

#include "core-client/local_client/local_core_announced_commands.h"
#include "core-client/local_client/local_core_save_groups.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/async/uncancelled.h"

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <iterator>

namespace pelko::local_client::session_events {

using async::Awaitable;

namespace {

void append(std::vector<Bytes>& to, std::vector<Bytes> more) {
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

Awaitable<ReadEnd> readSubscription(LocalCoreClient& client,
                                    std::shared_ptr<CoreFrameConnection> connection,
                                    const SubscriptionIdentity& identity,
                                    std::shared_ptr<LocalCoreSaveGroups> groups,
                                    std::shared_ptr<WatchSink> sink);
Awaitable<void> saveSubscribedFrames(LocalCoreClient& client, SubscriptionIdentity identity,
                                     std::shared_ptr<WatchSink> sink,
                                     std::shared_ptr<LocalCoreSaveGroups> groups);

} // namespace

Awaitable<ReadEnd> pumpSubscription(LocalCoreClient& client,
                                    std::shared_ptr<CoreFrameConnection> connection,
                                    SubscriptionIdentity identity,
                                    std::shared_ptr<LocalCoreSaveGroups> groups,
                                    std::shared_ptr<WatchSink> sink) {
    client.assertOnStrand();
    auto self = client.shared_from_this();
    auto saver = [self, identity, sink, groups, connection]() -> Awaitable<void> {
        std::exception_ptr failure;
        try {
            co_await saveSubscribedFrames(*self, identity, sink, groups);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure)
            co_return;
        // The reader's pending receive fails once its connection is shut.
        auto discard = [groups]() { return groups->finish(true); };
        co_await async::uncancelled(discard);
        connection->shutdown();
        std::rethrow_exception(failure);
    };
    const async::TaskHandle<void> child = co_await async::spawnTask(client.taskStrand(), saver);

    ReadEnd end;
    std::exception_ptr readFailure;
    try {
        end = co_await readSubscription(client, connection, identity, groups, sink);
    } catch (...) {
        readFailure = std::current_exception();
    }
    // After the host's end, what is buffered is still saved; a stopped or failed reader drops it
    // (the next subscription asks for it again from the saved cursor). A pump that is torn down
    // still finishes its buffer and waits for its saver, so none of its work outlives it.
    auto finish = [groups, discard = readFailure || !end.retention]() {
        return groups->finish(discard);
    };
    co_await async::uncancelled(finish);
    std::exception_ptr saveFailure;
    try {
        auto saved = [child]() { return child.result(); };
        co_await async::uncancelled(saved);
    } catch (...) {
        saveFailure = std::current_exception();
    }
    if (saveFailure)
        std::rethrow_exception(saveFailure);
    if (readFailure)
        std::rethrow_exception(readFailure);
    co_return end;
}

namespace {

// The new last sequence shown, or none when the frame breaks the order of the session's events;
// the events past `last` are yielded and kept as unsaved.
std::optional<std::uint64_t> acceptEventFrame(LocalCoreClient& client, ByteView body,
                                              std::uint64_t last,
                                              const SubscriptionIdentity& identity,
                                              const async::TaskContext& context, WatchSink& sink);

Awaitable<ReadEnd> readSubscription(LocalCoreClient& client,
                                    std::shared_ptr<CoreFrameConnection> connection,
                                    const SubscriptionIdentity& identity,
                                    std::shared_ptr<LocalCoreSaveGroups> groups,
                                    std::shared_ptr<WatchSink> sink) {
    client.assertOnStrand();
    const LocalCoreSubscriptionWatch& watch = client.subscriptionWatch();
    const auto cancellation = co_await async::asio::this_coro::cancellation_state;
    const async::TaskContextPtr context = co_await async::currentContext();
    auto running = [&watch, &identity, &cancellation]() {
        return !async::cancellationRequested(cancellation) && watch.watchID == identity.owner;
    };
    // None: events are not shown at receipt, only saved.
    std::optional<std::uint64_t> last;
    if (identity.showing)
        last = identity.after;
    while (running()) {
        LocalCoreFrame frame = co_await connection->receive();
        if (watch.watchID != identity.owner)
            break;
        if (!frame.correlates(identity.request))
            throw LocalCoreError::wrongResponse();
        if (frame.kind == LocalCoreFrame::response)
            co_return ReadEnd{std::move(frame)};
        if (frame.kind != 3)
            throw LocalCoreError::wrongResponse();
        if (last) {
            last = acceptEventFrame(client, frame.body, *last, identity, *context, *sink);
            client.streamedEvents().setThrough(identity.target, last);
        }
        if (!co_await groups->put(std::move(frame.body)) ||
            async::cancellationRequested(cancellation))
            break;
    }
    co_return ReadEnd{};
}

std::optional<std::uint64_t> acceptEventFrame(LocalCoreClient& client, ByteView body,
                                              std::uint64_t last,
                                              const SubscriptionIdentity& identity,
                                              const async::TaskContext& context, WatchSink& sink) {
    client.assertOnStrand();
    if (body.size() > LocalCoreSaveGroups::largestBody)
        return std::nullopt;
    SessionEvents events;
    try {
        events = CoreConversationReplica::decodeEvents(body);
    } catch (...) {
        // A body that does not decode is not saved: the frame is dropped as a too large one is.
        return std::nullopt;
    }
    SessionEvents kept;
    for (auto& event : events) {
        if (event.target != identity.target || event.sequence == 0)
            return std::nullopt;
        if (event.sequence <= last)
            continue; // shown already
        if (event.sequence != last + 1)
            return std::nullopt;
        last = event.sequence;
        kept.push_back(std::move(event));
    }
    if (kept.empty())
        return last;
    client.streamedEvents().append(identity.target, kept);
    if (auto list = newestAnnouncedCommands(kept))
        client.eventWatches().announcedCommands[identity.target] = std::move(*list);
    sink.yield(std::move(kept), CoreUpdateObservation::current(context, identity.request));
    return last;
}

Awaitable<void> saveSubscribedFrames(LocalCoreClient& client, SubscriptionIdentity identity,
                                     std::shared_ptr<WatchSink> sink,
                                     std::shared_ptr<LocalCoreSaveGroups> groups) {
    client.assertOnStrand();
    StreamedEvents& streamed = client.streamedEvents();
    auto& announced = client.eventWatches().announcedCommands;
    const async::TaskContextPtr context = co_await async::currentContext();
    const CoreSessionTarget& target = identity.target;
    std::optional<async::Clock::TimePoint> lastSave;
    while (auto taken = co_await groups->take()) {
        std::vector<Bytes> frames = std::move(*taken);
        if (identity.showing && lastSave) {
            co_await groups->gather(*lastSave + client.eventWatches().showingGather,
                                    static_cast<std::int64_t>(frames.size()));
            append(frames, co_await groups->drain());
        }
        const auto observation = CoreUpdateObservation::current(*context, identity.request);
        const platform::SignpostInterval interval = beginReceiveToSave();
        CoreReplicaGroup saved;
        std::exception_ptr failure;
        try {
            saved =
                co_await saveReceivedGroup(client, observation ? observation->id : identity.request,
                                           std::move(frames), target.host);
            lastSave = client.continuousClock().now();
            if (identity.showing && streamed.holdsUnsaved(target)) {
                const std::uint64_t cursor = co_await client.replica()->cursor(target);
                // Read again: the table may have changed while the cursor was read.
                const bool allSaved = streamed.dropSavedThrough(target, cursor);
                // A newer announcement shown at receipt is never replaced by an older saved one.
                if (allSaved)
                    if (auto list = newestAnnouncedCommands(saved.events))
                        announced[target] = std::move(*list);
            } else if (auto list = newestAnnouncedCommands(saved.events)) {
                announced[target] = std::move(*list);
            }
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            endReceiveToSave(interval);
            std::rethrow_exception(failure);
        }
        sink->yield(std::move(saved.events), observation);
        if (saved.rejection) {
            try {
                co_await client.replica()->recover();
            } catch (...) {
                failure = std::current_exception();
            }
            endReceiveToSave(interval);
            std::rethrow_exception(failure ? failure : saved.rejection);
        }
        endReceiveToSave(interval);
    }
}

} // namespace

} // namespace pelko::local_client::session_events
