// The session event watch: one live subscription to a session's events on a connection of its
// own. It greets the host, follows the target in the replica, subscribes from the saved cursor
// and runs the pump (local_core_subscription_pump.cpp) until the subscription ends. Only a
// pruned history is subscribed again; every other end finishes the consumer's stream.

#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_save_groups.h"
#include "core-client/local_client/local_core_subscription_reply.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/async/ignore_outcome.h"

#include <boost/asio/this_coro.hpp>

namespace pelko {

using async::Awaitable;

template <class Element, class Build>
Awaitable<std::shared_ptr<async::AsyncStream<Element>>>
LocalCoreClient::openWatch(CoreSessionTarget target, bool announce, bool showing, Build build) {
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
    std::weak_ptr<LocalCoreClient> weak = shared_from_this();
    WatchReader reader = [weak, target, announce, showing, sink](Uuid id) -> Awaitable<void> {
        if (auto client = weak.lock())
            co_await client->runSessionWatch(target, id, announce, showing, sink);
    };
    std::exception_ptr refused;
    Uuid id;
    try {
        id = co_await startWatching(reader);
    } catch (...) {
        refused = async::normalizedError(std::current_exception());
    }
    if (refused) {
        stream->fail(refused);
        co_return stream;
    }
    // However the stream ends, the watch ends with it while it is still the current one.
    const async::asio::any_io_executor executor = strand();
    stream->onTermination([weak, id, executor](async::Termination) {
        auto client = weak.lock();
        if (!client)
            return;
        auto end = [client, id]() { return client->stopWatchingIfCurrent(id); };
        async::spawnTask(executor, async::emptyContext(), end);
    });
    co_return stream;
}

Awaitable<std::shared_ptr<LocalCoreClient::SessionEventStream>>
LocalCoreClient::watchSessionEvents(CoreSessionTarget target, bool announce, bool showing) {
    co_return co_await openWatch<SessionEvents>(target, announce, showing,
                                                &local_client::plainEvents);
}

Awaitable<std::shared_ptr<LocalCoreClient::ObservedEventStream>>
LocalCoreClient::observeSessionEvents(CoreSessionTarget target, bool announce, bool showing) {
    co_return co_await openWatch<CoreObservedEvents>(target, announce, showing,
                                                     &local_client::observedEvents);
}

Awaitable<std::optional<CoreSessionCommands::List>>
LocalCoreClient::announcedCommands(CoreSessionTarget target) {
    co_return co_await turn(
        [target](LocalCoreClient& client) -> std::optional<CoreSessionCommands::List> {
            auto found = client.announcedCommands_.find(target);
            if (found == client.announcedCommands_.end())
                return std::nullopt;
            return found->second;
        });
}

Awaitable<void> LocalCoreClient::runSessionWatch(CoreSessionTarget target, Uuid id, bool announce,
                                                 bool showing, std::shared_ptr<WatchSink> sink) {
    assertOnStrand();
    // A replaced watch still closes its connection and waits for its saver: its own steps run
    // to their end, and the loops check the cancellation themselves.
    co_await async::asio::this_coro::throw_if_cancelled(false);
    const auto cancellation = co_await async::asio::this_coro::cancellation_state;
    auto cancelled = [&cancellation]() { return async::cancellationRequested(cancellation); };
    auto current = [this, &id, &cancelled]() { return watch_.watchID == id && !cancelled(); };
    auto requireCurrent = [this, &id, &cancelled]() {
        watch_.requireCurrent(id, disconnecting_, cancelled());
    };
    const CoreReplicaSource source = [this]() { return replica(); };

    std::shared_ptr<CoreFrameConnection> connection;
    std::exception_ptr failure;
    try {
        requireCurrent();
        bool superseded = false;
        try {
            SubscriptionConnection opened = co_await openSubscription(id);
            connection = std::move(opened.connection);
            if (opened.host != target.host)
                throw LocalCoreError::wrongResponse();
        } catch (const Cancelled&) {
            // Replaced or cancelled as the connection opened (none was kept): a quiet end.
            // Later, the currency check's cancellation is the stream's end.
            if (watch_.subscription)
                throw;
            superseded = true;
        }
        const std::shared_ptr<CoreConversationReplica> replica = superseded ? nullptr : source();
        if (replica) {
            if (co_await replica->requiresRecovery())
                co_await replica->recover();
            if (boundTarget_) {
                co_await replica->untrack(*boundTarget_);
                boundTarget_.reset();
            }
            requireCurrent();
            co_await replica->track(target);
            boundTarget_ = target;
            requireCurrent();
        }
        while (replica && current()) {
            const Uuid request = Uuid::random();
            const std::uint64_t after = co_await replica->cursor(target);
            LocalCoreRequest subscribe("session.subscribe", request);
            subscribe.target = LocalCoreTarget(target);
            subscribe.after = after;
            LocalCoreFrame first = co_await connection->request(subscribe, request);
            if (co_await pelko::checkSubscriptionReply(first, request, target, after, *database_,
                                                       source))
                continue;
            const LocalCoreResponse reply = decodeResponse(first, request);
            if (!reply.target || reply.target->sessionTarget() != target)
                throw LocalCoreError::wrongResponse();
            if (announce)
                sink->yield({}, std::nullopt);
            const SubscriptionIdentity identity{request, target, id, after, showing};
            auto groups =
                LocalCoreSaveGroups::make(strand().get_inner_executor(), *continuousClock_);
            ReadEnd end;
            std::exception_ptr pumpFailure;
            try {
                end = co_await pumpSubscription(connection, identity, groups, sink);
            } catch (...) {
                pumpFailure = std::current_exception();
            }
            // What was shown and not saved is asked for again by the next subscription.
            streamed_.forget(target);
            if (pumpFailure)
                std::rethrow_exception(pumpFailure);
            if (!end.retention)
                break;
            // The host ends a subscription only by pruning.
            if (!co_await pelko::checkSubscriptionReply(*end.retention, request, target, after,
                                                        *database_, source))
                throw LocalCoreError::wrongResponse();
        }
    } catch (...) {
        failure = async::normalizedError(std::current_exception());
    }
    // A greeting that failed leaves the connection only in the client's watch fields.
    if (!connection && watch_.watcherID == id)
        connection = watch_.subscription;
    if (connection)
        connection->shutdown();
    sink->finish(failure);
    if (connection) {
        // Shut down already; nothing is left to drain.
        co_await async::ignoreOutcome(connection->close());
    }
}

} // namespace pelko
