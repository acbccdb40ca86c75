// The attention subscription: a connection of its own, greeted and subscribed with
// "attention.subscribe", then read for the pages and liveness reports the host pushes. A liveness
// watch closes the connection when the host falls silent; the consumer acknowledges its cursor
// with "attention.ack" on the same connection. At most one subscription is current: a new one
// waits until the old task has ended before its own starts.

#include "core-client/local_client/local_core_attention_subscription.h"

#include "core-client/frame_connection/core_read_connection.h"
#include "core-client/host/host_liveness.h"
#include "core-client/host_liveness/host_liveness_watch.h"
#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"

#include <algorithm>
#include <mutex>

namespace pelko {

// Ends whatever subscription is recorded here. The fields are copied first because each wait below
// lets other work on the strand change them. Callers replace or clear `current` beforehand, so the
// old task fails its next check instead of carrying on.
async::Awaitable<void> LocalCoreAttentionWatch::tearDown() {
    const auto running = task;
    const auto runningID = taskID;
    const auto socket = connection;
    if (socket)
        socket->shutdown();
    if (running.valid()) {
        running.cancel();
        // The task's end went to its stream.
        co_await running.ended();
    }
    if (socket) {
        try {
            co_await socket->close();
        } catch (...) {
            // Already shut down; nothing is left to drain.
        }
    }
    // Clears the fields only if they still describe the task that was ended. If a stop and a new
    // opening both wait for task X and the opening resumes first, `taskID` already names the new
    // task, and the stop must leave it alone.
    if (taskID == runningID) {
        task = {};
        taskID.reset();
        connection.reset();
    }
}

} // namespace pelko

namespace pelko::local_client::attention {

using async::Awaitable;

namespace {

constexpr std::string_view kAttentionBootstrap = "attention_bootstrap_v1";

// Hands the subscription's connection to the liveness watch, whose lapse closes it from the
// watch's timer.
using CoreLivenessCarrier = CoreReadConnection;

boost::json::value parsedBody(const Bytes& body) {
    return json::parse(body);
}

// What the subscription task delivers to, whichever shape of stream the consumer asked for.
struct AttentionSink {
    // Takes full pages; sinkFor applies the conversion to the stream's own element type, so the
    // subscription task needs no template.
    std::function<void(CoreAttentionPage)> yield;
    // Without an error the stream ends normally.
    std::function<void(std::exception_ptr)> finish;
    // Runs `hook` once the stream has ended, for whatever reason.
    std::function<void(std::function<void()>)> onEnd;
};

template <class Element, class Convert>
std::shared_ptr<AttentionSink> sinkFor(const std::shared_ptr<async::AsyncStream<Element>>& stream,
                                       Convert convert) {
    // Each function holds the stream by shared pointer, so the stream lives at least as long as
    // the sink. A hook given to `onEnd` is kept by the stream and should not own the sink, or the
    // two would keep each other alive.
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

bool attentionCurrent(const LocalCoreClient& client, const LocalCoreAttentionWatch& watch,
                      const Uuid& id, bool cancelled) {
    // Any suspension can let a newer subscription, a disconnect or a cancellation in, so callers
    // ask this again after their waits rather than relying on an earlier answer.
    return watch.current == id && !client.disconnecting() && !cancelled;
}

Awaitable<void> runAttentionSubscription(LocalCoreClient& client, Uuid id,
                                         std::shared_ptr<AttentionSink> sink,
                                         OnSubscribed onSubscribed, OnResponding onResponding,
                                         OnBootstrap onBootstrap);

Awaitable<void> endAttentionStream(LocalCoreClient& client, Uuid id) {
    LocalCoreAttentionWatch& watch = client.attentionWatch();
    // A different id means a newer subscription or a stop has already taken over; tearing down
    // here would then end the successor's task.
    if (watch.current != id)
        co_return;
    watch.current.reset();
    co_await watch.tearDown();
}

Awaitable<void> openAttention(LocalCoreClient& client, std::shared_ptr<AttentionSink> sink,
                              std::optional<CoreSessionTarget> scope, bool includesCatalog,
                              OnSubscribed onSubscribed, OnResponding onResponding,
                              OnBootstrap onBootstrap) {
    // A start refused because of cancellation or a disconnect is reported through the sink, so the
    // caller still receives a stream, one that has already ended with the error.
    auto body = [&client, sink, scope, includesCatalog, onSubscribed, onResponding,
                 onBootstrap]() -> Awaitable<void> {
        LocalCoreAttentionWatch& watch = client.attentionWatch();
        const auto cancellation = co_await async::asio::this_coro::cancellation_state;
        if (async::cancellationRequested(cancellation)) {
            sink->finish(std::make_exception_ptr(Cancelled()));
            co_return;
        }
        if (client.disconnecting()) {
            sink->finish(std::make_exception_ptr(LocalCoreError::disconnected()));
            co_return;
        }
        // Taken before tearDown suspends, so that a connection change during the wait shows up in
        // the comparison afterwards.
        const Uuid generation = client.connectionGeneration();
        const Uuid id = Uuid::random();
        // Claims the slot before waiting. If A waits in tearDown and B opens meanwhile, `current`
        // names B; A then sees a foreign id, ends its stream as cancelled and starts no task.
        watch.current = id;
        co_await watch.tearDown();
        if (watch.current != id || client.generationMoved(generation)) {
            // When only the generation moved, the slot is still ours and has to be released. When
            // another subscription holds it, it must stay untouched.
            if (watch.current == id)
                watch.current.reset();
            sink->finish(std::make_exception_ptr(Cancelled()));
            co_return;
        }
        // These fields are written only after the old task has ended, because that task reads
        // `scope` from the same watch for each page it accepts.
        watch.taskID = id;
        watch.scope = scope;
        watch.includesCatalog = includesCatalog;
        // The subscription coroutine takes the client by reference only, so `run` carries a shared
        // pointer that owns it.
        auto self = client.shared_from_this();
        auto run = [self, id, sink, onSubscribed, onResponding, onBootstrap]() {
            return runAttentionSubscription(*self, id, sink, onSubscribed, onResponding,
                                            onBootstrap);
        };
        watch.task = async::spawnTask(client.taskStrand(), async::emptyContext(), run);
        // The hook is kept by the stream, which a consumer may hold for long; a strong pointer
        // there would keep the client alive with it.
        std::weak_ptr<LocalCoreClient> weak = self;
        const async::asio::any_io_executor executor = client.taskStrand();
        sink->onEnd([weak, id, executor]() {
            auto owner = weak.lock();
            if (!owner)
                return;
            auto end = [owner, id]() { return endAttentionStream(*owner, id); };
            // The hook can fire from inside the subscription task, when that task finishes its
            // sink. The teardown waits for that very task to end, so it needs a task of its own.
            async::spawnTask(executor, async::emptyContext(), end);
        });
    };
    co_await client.onStrand(body);
}

Awaitable<void> runAttentionSubscription(LocalCoreClient& client, Uuid id,
                                         std::shared_ptr<AttentionSink> sink,
                                         OnSubscribed onSubscribed, OnResponding onResponding,
                                         OnBootstrap onBootstrap) {
    LocalCoreAttentionWatch& attention = client.attentionWatch();
    // Made before there is a connection, because the lapse handler needs something to close from
    // the start; the connection is attached once it is open.
    auto carrier = std::make_shared<CoreLivenessCarrier>();
    auto report = [onResponding](bool responding) {
        if (onResponding)
            onResponding(responding);
    };
    auto lapse = [carrier]() { carrier->close(); };
    auto sleep = [connector = client.connector()](std::chrono::milliseconds duration) {
        return connector->sleep(duration);
    };
    auto watch = CoreHostLivenessWatch::make(client.taskStrand(), report, lapse, sleep,
                                             defaultLivenessInterval);
    const auto cancellation = co_await async::asio::this_coro::cancellation_state;
    auto current = [&client, &attention, id, cancellation]() {
        return attentionCurrent(client, attention, id, async::cancellationRequested(cancellation));
    };

    std::shared_ptr<CoreFrameConnection> connection;
    std::exception_ptr failure;
    try {
        connection = co_await client.connector()->connect();
        carrier->attach(connection);
        // A subscription replaced while connecting must not publish its connection: tearDown has
        // already copied that field and would not shut this one down. The cleanup below does it
        // instead.
        if (!current())
            throw Cancelled();
        attention.connection = connection;
        const CoreIdentity host = co_await client.greetConnection(connection);
        if (!current())
            throw Cancelled();
        const LocalCoreResponse reply =
            co_await subscribeAttention(client, connection, id, host, attention.scope, onBootstrap);
        // The reply's id was checked against the request's, so it parses.
        const Uuid request = Uuid::parse(reply.id.value_or("")).value_or(Uuid());
        watch->observe(std::nullopt);
        // Awaited before the first read of the loop, so a slow callback holds back the pages that
        // follow.
        if (onSubscribed)
            co_await onSubscribed();
        while (current()) {
            LocalCoreFrame frame = co_await connection->receive();
            if (!current())
                throw Cancelled();
            // Each frame is shown to the watch before its kind is examined, so pages and
            // acknowledgement replies reach it as well as liveness reports.
            watch->observe(std::nullopt);
            if (frame.kind == 4) {
                // The pushed frame must belong to the subscribe request sent on this connection.
                // Its body is tried as a liveness report first, and only a body that is not one is
                // read as a page.
                if (!frame.correlates(request))
                    throw LocalCoreError::wrongResponse();
                if (auto liveness = CoreHostLiveness::fromData(frame.body)) {
                    watch->observe(liveness);
                } else {
                    auto page = LocalCoreAttentionPage::fromJSON(parsedBody(frame.body),
                                                                 client.clock().wallNow());
                    sink->yield(page.accept(attention.scope, host));
                }
            } else if (frame.kind == LocalCoreFrame::response) {
                // The answer to acknowledgeAttention arrives here, since that function only sends
                // and this loop is the connection's reader.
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
        // Reached when the loop's own condition turned false between frames; the stream then ends
        // without an error.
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

} // namespace

Awaitable<std::shared_ptr<AttentionPages>>
attentionPages(LocalCoreClient& client, std::optional<CoreSessionTarget> scope,
               bool includesCatalog, OnSubscribed onSubscribed, OnResponding onResponding,
               OnBootstrap onBootstrap) {
    auto stream = std::make_shared<AttentionPages>(async::Buffering::newest);
    auto sink = sinkFor(stream, [](CoreAttentionPage page) { return page; });
    // The stream is returned only after the previous subscription has been torn down and the new
    // task spawned, or the start refused.
    co_await openAttention(client, std::move(sink), scope, includesCatalog, std::move(onSubscribed),
                           std::move(onResponding), std::move(onBootstrap));
    co_return stream;
}

Awaitable<std::shared_ptr<AttentionItems>> attentionItems(LocalCoreClient& client,
                                                          std::optional<CoreSessionTarget> scope,
                                                          bool includesCatalog,
                                                          OnSubscribed onSubscribed) {
    auto stream = std::make_shared<AttentionItems>(async::Buffering::newest);
    // Only the items survive the conversion; the rest of the page is dropped. The empty callbacks
    // below mean no liveness reports to the caller, and no bootstrap is requested.
    auto sink = sinkFor(stream, [](CoreAttentionPage page) { return std::move(page.attention); });
    co_await openAttention(client, std::move(sink), scope, includesCatalog, std::move(onSubscribed),
                           {}, {});
    co_return stream;
}

Awaitable<void> stopAttention(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<void> {
        LocalCoreAttentionWatch& watch = client.attentionWatch();
        // Cleared before the teardown, so the running task sees itself as stopped. The hook of its
        // stream then finds a different `current` and returns without a second teardown.
        watch.current.reset();
        co_await watch.tearDown();
    };
    co_await client.onStrand(body);
}

// Returns once the request has been sent, so success does not say that the host accepted the
// cursor.
Awaitable<void> acknowledgeAttention(LocalCoreClient& client, std::uint64_t after) {
    auto body = [&client, after]() -> Awaitable<void> {
        const LocalCoreAttentionWatch& watch = client.attentionWatch();
        if (!watch.connection || !watch.taskID)
            throw LocalCoreError::disconnected();
        const Uuid id = Uuid::random();
        LocalCoreRequest request("attention.ack", id);
        request.after = after;
        // A copy of the shared pointer keeps the connection alive during the send, even if a
        // teardown clears the watch's field meanwhile.
        auto connection = watch.connection;
        co_await LocalCoreClient::sendRequestOver(*connection, request, id);
    };
    co_await client.onStrand(body);
}

Awaitable<LocalCoreResponse> subscribeAttention(LocalCoreClient& client,
                                                std::shared_ptr<CoreFrameConnection> connection,
                                                Uuid subscriptionID, CoreIdentity host,
                                                std::optional<CoreSessionTarget> scope,
                                                OnBootstrap onBootstrap) {
    auto body = [&client, connection, subscriptionID, host, scope,
                 onBootstrap]() -> Awaitable<LocalCoreResponse> {
        const LocalCoreAttentionWatch& watch = client.attentionWatch();
        const auto cancellation = co_await async::asio::this_coro::cancellation_state;
        // Run after each wait below, so a replaced or stopped subscription neither saves sessions
        // nor calls back on the strength of an outdated reply.
        auto check = [&client, &watch, subscriptionID, cancellation]() {
            if (!attentionCurrent(client, watch, subscriptionID,
                                  async::cancellationRequested(cancellation)))
                throw Cancelled();
        };
        const Uuid id = Uuid::random();
        LocalCoreRequest request("attention.subscribe", id);
        if (scope)
            request.target = LocalCoreTarget(*scope);
        if (watch.includesCatalog)
            request.overviewRevision = 0;
        request.aliveEveryMs = static_cast<std::uint32_t>(defaultLivenessInterval.count());
        const auto& hello = client.hostHello();
        const auto& words = hello ? hello->capabilities : std::nullopt;
        // All the conditions must hold: with a scope, without the catalog, or before a hello with
        // capabilities is known, the request goes out without the bootstrap flag.
        const bool asksBootstrap =
            onBootstrap && !scope && watch.includesCatalog && words &&
            std::find(words->begin(), words->end(), kAttentionBootstrap) != words->end();
        if (asksBootstrap)
            request.bootstrap = true;
        LocalCoreFrame frame = co_await LocalCoreClient::requestOver(*connection, request, id);
        LocalCoreResponse reply = LocalCoreClient::decodeResponse(frame, id);
        check();

        // Nothing is saved before the whole list has passed its check.
        std::optional<CoreAttentionBootstrap> bootstrap =
            CoreAttentionBootstrap::decodeChecked(reply.rawBody, host, asksBootstrap);
        if (bootstrap) {
            // Saving comes before the callback, so a failed save throws and `onBootstrap` is not
            // told of sessions that were not stored.
            co_await saved_sessions::saveListedSessions(client, bootstrap->sessions);
            check();
        }
        // Called even when there is no bootstrap, with an empty optional, so the caller learns
        // that none came and need not wait for it.
        if (onBootstrap) {
            co_await onBootstrap(std::move(bootstrap));
            check();
        }
        // The caller needs the reply's id to match the frames pushed later to this subscription.
        co_return reply;
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::attention
