// The attention subscription: a connection of its own, greeted and subscribed with
// "attention.subscribe", then read for the pages and liveness reports the host pushes. A liveness
// watch closes the connection when the host falls silent; the consumer acknowledges its cursor
// with "attention.ack" on the same connection. At most one subscription is current: a new one
// waits until the old task has ended before its own starts.

#include "core-client/frame_connection/core_read_connection.h"
#include "core-client/host/host_liveness.h"
#include "core-client/host_liveness/host_liveness_watch.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"

#include <algorithm>
#include <mutex>

namespace pelko {

using async::Awaitable;

namespace {

constexpr std::string_view kAttentionBootstrap = "attention_bootstrap_v1";

// Hands the subscription's connection to the liveness watch, whose lapse closes it from the
// watch's timer.
using CoreLivenessCarrier = CoreReadConnection;

boost::json::value parsedBody(const Bytes& body) {
    return json::parse(body);
}

} // namespace

// What the subscription task delivers to, whichever shape of stream the consumer asked for.
struct LocalCoreClient::AttentionSink {
    std::function<void(CoreAttentionPage)> yield;
    // Without an error the stream ends normally.
    std::function<void(std::exception_ptr)> finish;
    // Runs `hook` once the stream has ended, for whatever reason.
    std::function<void(std::function<void()>)> onEnd;
};

template <class Element, class Convert>
std::shared_ptr<LocalCoreClient::AttentionSink>
LocalCoreClient::sinkFor(const std::shared_ptr<async::AsyncStream<Element>>& stream,
                         Convert convert) {
    auto sink = std::make_shared<AttentionSink>();
    sink->yield = [stream, convert](CoreAttentionPage page) {
        stream->yield(convert(std::move(page)));
    };
    sink->finish = [stream](std::exception_ptr error) {
        if (error)
            stream->fail(std::move(error));
        else
            stream->finish();
    };
    sink->onEnd = [stream](std::function<void()> hook) {
        stream->onTermination([hook = std::move(hook)](async::Termination) { hook(); });
    };
    return sink;
}

Awaitable<std::shared_ptr<LocalCoreClient::AttentionPages>>
LocalCoreClient::attentionPages(std::optional<CoreSessionTarget> scope, bool includesCatalog,
                                OnSubscribed onSubscribed, OnResponding onResponding,
                                OnBootstrap onBootstrap) {
    auto stream = std::make_shared<AttentionPages>(async::Buffering::newest);
    auto sink = sinkFor(stream, [](CoreAttentionPage page) { return page; });
    co_await openAttention(std::move(sink), scope, includesCatalog, std::move(onSubscribed),
                           std::move(onResponding), std::move(onBootstrap));
    co_return stream;
}

Awaitable<std::shared_ptr<LocalCoreClient::AttentionItems>>
LocalCoreClient::attentionItems(std::optional<CoreSessionTarget> scope, bool includesCatalog,
                                OnSubscribed onSubscribed) {
    auto stream = std::make_shared<AttentionItems>(async::Buffering::newest);
    auto sink = sinkFor(stream, [](CoreAttentionPage page) { return std::move(page.attention); });
    co_await openAttention(std::move(sink), scope, includesCatalog, std::move(onSubscribed), {},
                           {});
    co_return stream;
}

Awaitable<void> LocalCoreClient::openAttention(std::shared_ptr<AttentionSink> sink,
                                               std::optional<CoreSessionTarget> scope,
                                               bool includesCatalog, OnSubscribed onSubscribed,
                                               OnResponding onResponding, OnBootstrap onBootstrap) {
    auto body = [this, sink, scope, includesCatalog, onSubscribed, onResponding,
                 onBootstrap]() -> Awaitable<void> {
        const auto cancellation = co_await async::asio::this_coro::cancellation_state;
        if (async::cancellationRequested(cancellation)) {
            sink->finish(std::make_exception_ptr(Cancelled()));
            co_return;
        }
        if (disconnecting_) {
            sink->finish(std::make_exception_ptr(LocalCoreError::disconnected()));
            co_return;
        }
        const Uuid generation = connectionGeneration_;
        const Uuid id = Uuid::random();
        attentionID_ = id;
        co_await stopAttentionTask();
        if (attentionID_ != id || generationMoved(generation)) {
            if (attentionID_ == id)
                attentionID_.reset();
            sink->finish(std::make_exception_ptr(Cancelled()));
            co_return;
        }
        attentionTaskID_ = id;
        attentionScope_ = scope;
        attentionIncludesCatalog_ = includesCatalog;
        auto self = shared_from_this();
        auto run = [self, id, sink, onSubscribed, onResponding, onBootstrap]() {
            return self->runAttentionSubscription(id, sink, onSubscribed, onResponding,
                                                  onBootstrap);
        };
        attentionTask_ = async::spawnTask(strand(), async::emptyContext(), run);
        std::weak_ptr<LocalCoreClient> weak = self;
        const auto executor = strand();
        sink->onEnd([weak, id, executor]() {
            auto client = weak.lock();
            if (!client)
                return;
            auto end = [client, id]() { return client->endAttentionStream(id); };
            async::spawnTask(executor, async::emptyContext(), end);
        });
    };
    co_await hop(body);
}

bool LocalCoreClient::attentionCurrent(const Uuid& id, bool cancelled) const {
    return attentionID_ == id && !disconnecting_ && !cancelled;
}

Awaitable<void> LocalCoreClient::runAttentionSubscription(Uuid id,
                                                          std::shared_ptr<AttentionSink> sink,
                                                          OnSubscribed onSubscribed,
                                                          OnResponding onResponding,
                                                          OnBootstrap onBootstrap) {
    auto carrier = std::make_shared<CoreLivenessCarrier>();
    auto report = [onResponding](bool responding) {
        if (onResponding)
            onResponding(responding);
    };
    auto lapse = [carrier]() { carrier->close(); };
    auto sleep = [connector = connector_](std::chrono::milliseconds duration) {
        return connector->sleep(duration);
    };
    auto watch =
        CoreHostLivenessWatch::make(strand(), report, lapse, sleep, defaultLivenessInterval);
    const auto cancellation = co_await async::asio::this_coro::cancellation_state;
    auto current = [this, id, cancellation]() {
        return attentionCurrent(id, async::cancellationRequested(cancellation));
    };

    std::shared_ptr<CoreFrameConnection> connection;
    std::exception_ptr failure;
    try {
        connection = co_await connector_->connect();
        carrier->attach(connection);
        if (!current())
            throw Cancelled();
        attentionSocket_ = connection;
        const CoreIdentity host = co_await greet(connection, std::nullopt);
        if (!current())
            throw Cancelled();
        const LocalCoreResponse reply =
            co_await subscribeAttention(connection, id, host, attentionScope_, onBootstrap);
        // The reply's id was checked against the request's, so it parses.
        const Uuid request = Uuid::parse(reply.id.value_or("")).value_or(Uuid());
        watch->observe(std::nullopt);
        if (onSubscribed)
            co_await onSubscribed();
        while (current()) {
            LocalCoreFrame frame = co_await connection->receive();
            if (!current())
                throw Cancelled();
            watch->observe(std::nullopt);
            if (frame.kind == 4) {
                if (!frame.correlates(request))
                    throw LocalCoreError::wrongResponse();
                if (auto liveness = CoreHostLiveness::fromData(frame.body)) {
                    watch->observe(liveness);
                } else {
                    auto page =
                        LocalCoreAttentionPage::fromJSON(parsedBody(frame.body), clock_->wallNow());
                    sink->yield(page.accept(attentionScope_, host));
                }
            } else if (frame.kind == LocalCoreFrame::response) {
                LocalCoreAttentionAck::fromJSON(parsedBody(frame.body)).accept();
            } else {
                throw LocalCoreError::wrongResponse();
            }
        }
    } catch (...) {
        // Kept to end the stream with it after the connection is shut.
        failure = std::current_exception();
    }
    if (connection)
        connection->shutdown();
    if (failure) {
        // A lapse closed the connection under the read: the host fell silent. A subscription
        // replaced or stopped during a step ends as cancelled, whatever the step then met.
        if (carrier->closed())
            failure = std::make_exception_ptr(LocalCoreError::timedOut());
        else if (!current())
            failure = std::make_exception_ptr(Cancelled());
        sink->finish(async::normalizedError(failure));
    } else {
        sink->finish(nullptr);
    }
    watch->cancel();
    if (connection) {
        try {
            co_await connection->close();
        } catch (...) {
            // A cancelled task still leaves the connection shut down.
        }
    }
}

Awaitable<void> LocalCoreClient::stopAttentionTask() {
    assertOnStrand();
    const auto task = attentionTask_;
    const auto taskID = attentionTaskID_;
    const auto socket = attentionSocket_;
    if (socket)
        socket->shutdown();
    if (task.valid()) {
        task.cancel();
        // The task's end went to its stream.
        co_await task.ended();
    }
    if (socket) {
        try {
            co_await socket->close();
        } catch (...) {
            // Already shut down; nothing is left to drain.
        }
    }
    if (attentionTaskID_ == taskID) {
        attentionTask_ = {};
        attentionTaskID_.reset();
        attentionSocket_.reset();
    }
}

Awaitable<void> LocalCoreClient::endAttentionStream(Uuid id) {
    if (attentionID_ != id)
        co_return;
    attentionID_.reset();
    co_await stopAttentionTask();
}

Awaitable<void> LocalCoreClient::stopAttention() {
    auto body = [this]() -> Awaitable<void> {
        attentionID_.reset();
        co_await stopAttentionTask();
    };
    co_await hop(body);
}

Awaitable<void> LocalCoreClient::acknowledgeAttention(std::uint64_t after) {
    auto body = [this, after]() -> Awaitable<void> {
        if (!attentionSocket_ || !attentionTaskID_)
            throw LocalCoreError::disconnected();
        const Uuid id = Uuid::random();
        LocalCoreRequest request("attention.ack", id);
        request.after = after;
        auto connection = attentionSocket_;
        co_await connection->send(LocalCoreFrame::forRequest(id, request.encodedBody()));
    };
    co_await hop(body);
}

Awaitable<LocalCoreResponse> LocalCoreClient::subscribeAttention(
    std::shared_ptr<CoreFrameConnection> connection, Uuid subscriptionID, CoreIdentity host,
    std::optional<CoreSessionTarget> scope, OnBootstrap onBootstrap) {
    auto body = [this, connection, subscriptionID, host, scope,
                 onBootstrap]() -> Awaitable<LocalCoreResponse> {
        const auto cancellation = co_await async::asio::this_coro::cancellation_state;
        auto check = [this, subscriptionID, cancellation]() {
            if (!attentionCurrent(subscriptionID, async::cancellationRequested(cancellation)))
                throw Cancelled();
        };
        const Uuid id = Uuid::random();
        LocalCoreRequest request("attention.subscribe", id);
        if (scope)
            request.target = LocalCoreTarget(*scope);
        if (attentionIncludesCatalog_)
            request.overviewRevision = 0;
        request.aliveEveryMs = static_cast<std::uint32_t>(defaultLivenessInterval.count());
        const auto& words = hostHello_ ? hostHello_->capabilities : std::nullopt;
        const bool asksBootstrap =
            onBootstrap && !scope && attentionIncludesCatalog_ && words &&
            std::find(words->begin(), words->end(), kAttentionBootstrap) != words->end();
        if (asksBootstrap)
            request.bootstrap = true;
        LocalCoreFrame frame = co_await connection->request(request, id);
        LocalCoreResponse reply = decodeResponse(frame, id);
        check();

        // Nothing is saved before the whole list has passed its check.
        std::optional<CoreAttentionBootstrap> bootstrap =
            CoreAttentionBootstrap::decodeChecked(reply.rawBody, host, asksBootstrap);
        if (bootstrap) {
            co_await local_client::saved_sessions::saveListedSessions(*this, bootstrap->sessions);
            check();
        }
        if (onBootstrap) {
            co_await onBootstrap(std::move(bootstrap));
            check();
        }
        co_return reply;
    };
    co_return co_await hop(body);
}

} // namespace pelko
