// The session event watch: one live subscription to a session's events on a connection of its
// own. It greets the host, follows the target in the replica, subscribes from the saved cursor
// and runs the pump (local_core_subscription_pump.cpp) until the subscription ends. Only a
// pruned history is subscribed again; every other end finishes the consumer's stream.

#include "core-client/local_client/local_core_save_groups.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/local_client/local_core_subscription_reply.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/async/ignore_outcome.h"

#include <boost/asio/this_coro.hpp>

namespace pelko::local_client::session_events {

using async::Awaitable;

namespace {

Awaitable<void> runSessionWatch(LocalCoreClient& client, CoreSessionTarget target, Uuid id,
                                bool announce, bool showing, std::shared_ptr<WatchSink> sink);

template <class Element, class Build>
Awaitable<std::shared_ptr<async::AsyncStream<Element>>>
openWatch(LocalCoreClient& client, CoreSessionTarget target, bool announce, bool showing,
          Build build) {
    auto stream = std::make_shared<async::AsyncStream<Element>>(async::Buffering::newest);
    auto sink = std::make_shared<WatchSink>();
    sink->yield = [stream, build](SessionEvents events,
                                  std::optional<CoreUpdateObservation> observation) {
        stream->yield(build(std::move(events), std::move(observation)));
    };
    sink->finish = [stream](std::exception_ptr error) {
        if (error)
            stream->fail(std::move(error));
        else
            stream->finish();
    };
    std::weak_ptr<LocalCoreClient> weak = client.shared_from_this();
    WatchReader reader = [weak, target, announce, showing, sink](Uuid id) -> Awaitable<void> {
        if (auto owner = weak.lock())
            co_await runSessionWatch(*owner, target, id, announce, showing, sink);
    };
    std::exception_ptr refused;
    Uuid id;
    try {
        id = co_await client.startWatching(reader);
    } catch (...) {
        refused = async::normalizedError(std::current_exception());
    }
    if (refused) {
        stream->fail(refused);
        co_return stream;
    }
    // However the stream ends, the watch ends with it while it is still the current one.
    const async::asio::any_io_executor executor = client.taskStrand();
    stream->onTermination([weak, id, executor](async::Termination) {
        auto owner = weak.lock();
        if (!owner)
            return;
        auto end = [owner, id]() { return owner->stopWatchingIfCurrent(id); };
        async::spawnTask(executor, async::emptyContext(), end);
    });
    co_return stream;
}

Awaitable<void> runSessionWatch(LocalCoreClient& client, CoreSessionTarget target, Uuid id,
                                bool announce, bool showing, std::shared_ptr<WatchSink> sink) {
    client.assertOnStrand();
    // A replaced watch still closes its connection and waits for its saver: its own steps run
    // to their end, and the loops check the cancellation themselves.
    co_await async::asio::this_coro::throw_if_cancelled(false);
    const auto cancellation = co_await async::asio::this_coro::cancellation_state;
    auto cancelled = [&cancellation]() { return async::cancellationRequested(cancellation); };
    const LocalCoreSubscriptionWatch& watch = client.subscriptionWatch();
    auto current = [&watch, &id, &cancelled]() { return watch.watchID == id && !cancelled(); };
    auto requireCurrent = [&client, &watch, &id, &cancelled]() {
        watch.requireCurrent(id, client.disconnecting(), cancelled());
    };
    const CoreReplicaSource source = [&client]() { return client.replica(); };
    std::optional<CoreSessionTarget>& boundTarget = client.eventWatches().boundTarget;

    std::shared_ptr<CoreFrameConnection> connection;
    std::exception_ptr failure;
    try {
        requireCurrent();
        bool superseded = false;
        try {
            SubscriptionConnection opened = co_await client.openSubscription(id);
            connection = std::move(opened.connection);
            if (opened.host != target.host)
                throw LocalCoreError::wrongResponse();
        } catch (const Cancelled&) {
            // Replaced or cancelled as the connection opened (none was kept): a quiet end.
            // Later, the currency check's cancellation is the stream's end.
            if (watch.subscription)
                throw;
            superseded = true;
        }
        const std::shared_ptr<CoreConversationReplica> replica = superseded ? nullptr : source();
        if (replica) {
            if (co_await replica->requiresRecovery())
                co_await replica->recover();
            if (boundTarget) {
                co_await replica->untrack(*boundTarget);
                boundTarget.reset();
            }
            requireCurrent();
            co_await replica->track(target);
            boundTarget = target;
            requireCurrent();
        }
        while (replica && current()) {
            const Uuid request = Uuid::random();
            const std::uint64_t after = co_await replica->cursor(target);
            LocalCoreRequest subscribe("session.subscribe", request);
            subscribe.target = LocalCoreTarget(target);
            subscribe.after = after;
            LocalCoreFrame first =
                co_await LocalCoreClient::requestOver(*connection, subscribe, request);
            if (co_await pelko::checkSubscriptionReply(first, request, target, after,
                                                       *client.database(), source))
                continue;
            const LocalCoreResponse reply = LocalCoreClient::decodeResponse(first, request);
            if (!reply.target || reply.target->sessionTarget() != target)
                throw LocalCoreError::wrongResponse();
            if (announce)
                sink->yield({}, std::nullopt);
            const SubscriptionIdentity identity{request, target, id, after, showing};
            auto groups = LocalCoreSaveGroups::make(client.taskStrand().get_inner_executor(),
                                                    client.continuousClock());
            ReadEnd end;
            std::exception_ptr pumpFailure;
            try {
                end = co_await pumpSubscription(client, connection, identity, groups, sink);
            } catch (...) {
                pumpFailure = std::current_exception();
            }
            // What was shown and not saved is asked for again by the next subscription.
            client.streamedEvents().forget(target);
            if (pumpFailure)
                std::rethrow_exception(pumpFailure);
            if (!end.retention)
                break;
            // The host ends a subscription only by pruning.
            if (!co_await pelko::checkSubscriptionReply(*end.retention, request, target, after,
                                                        *client.database(), source))
                throw LocalCoreError::wrongResponse();
        }
    } catch (...) {
        failure = async::normalizedError(std::current_exception());
    }
    // A greeting that failed leaves the connection only in the client's watch fields.
    if (!connection && watch.watcherID == id)
        connection = watch.subscription;
    if (connection)
        connection->shutdown();
    sink->finish(failure);
    if (connection) {
        // Shut down already; nothing is left to drain.
        co_await async::ignoreOutcome(connection->close());
    }
}

} // namespace

Awaitable<std::shared_ptr<SessionEventStream>>
watchSessionEvents(LocalCoreClient& client, CoreSessionTarget target, bool announce, bool showing) {
    co_return co_await openWatch<SessionEvents>(client, target, announce, showing, &plainEvents);
}

Awaitable<std::shared_ptr<ObservedEventStream>> observeSessionEvents(LocalCoreClient& client,
                                                                     CoreSessionTarget target,
                                                                     bool announce, bool showing) {
    co_return co_await openWatch<CoreObservedEvents>(client, target, announce, showing,
                                                     &observedEvents);
}

Awaitable<std::optional<CoreSessionCommands::List>> announcedCommands(LocalCoreClient& client,
                                                                      CoreSessionTarget target) {
    auto body = [&client, target]() -> Awaitable<std::optional<CoreSessionCommands::List>> {
        const auto& announced = client.eventWatches().announcedCommands;
        auto found = announced.find(target);
        if (found == announced.end())
            co_return std::nullopt;
        co_return found->second;
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::session_events
