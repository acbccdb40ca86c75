/*
 * Keeps one client's connection to a host: it opens the connection, greets over it, binds the
 * host's identity to the endpoint in the database and then carries requests. Callers that need a
 * connection gather on one shared attempt, whose task sets socket_ and host_ before it resumes
 * them. A request uses the current socket_, connects first when there is none, and drops the
 * connection after a failure that was not the host's own answer. The state changes in the client's
 * turns on its strand, but each co_await lets other turns in. Disconnecting replaces
 * connectionGeneration_, so code that resumes after a wait checks the generation it captured
 * before it touches the connection.
 */
#include "core-client/local_client/local_core_client.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/core_error_class.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/sessions/core_request_trace.h"
#include "core-client/sessions/core_send_ledger.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/history/overview_storage.h"
#include "core/channel/core_compatibility.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/pelko_log.h"
#include "core/diagnostics/pelko_performance.h"
#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"
#include "core/reachability/core_read_recovery.h"
#include "core/relay/core_relay_connection_failure.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>

namespace pelko {

namespace asio = async::asio;
using async::Awaitable;

namespace {

// Terminal, partial and total cancellation all count, since the test is for anything other than
// none.
bool isCancelled(const asio::cancellation_state& state) {
    return state.cancelled() != asio::cancellation_type::none;
}

// Looks at the cancellation state of the coroutine that awaits it, for the points where a
// cancelled caller must not go on to the next step.
Awaitable<void> throwIfCancelled() {
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    if (isCancelled(state))
        throw Cancelled();
}

// A missing hello and a hello without a capability list both offer nothing. The word must match
// exactly.
bool offers(const std::optional<CoreHostHello>& hello, std::string_view capability) {
    if (!hello || !hello->capabilities)
        return false;
    const auto& words = *hello->capabilities;
    return std::find(words.begin(), words.end(), capability) != words.end();
}

// The refusals of a host that answered: the connection that carried them stays usable.
bool hostAnswered(const LocalCoreError& error) {
    // sendRequest passes these four straight to the caller. The others, such as wrongResponse or
    // disconnected, reach the default and cost the connection.
    switch (error.errorCase()) {
    case LocalCoreError::Case::host:
    case LocalCoreError::Case::refused:
    case LocalCoreError::Case::confirmationRequired:
    case LocalCoreError::Case::repositoryFilterRefused:
        return true;
    default:
        return false;
    }
}

// Reads the body of a greeting that failed, for connectRefusal_, which state() reports.
std::optional<CoreHostRefusalDetail> refusalDetail(ByteView body) {
    try {
        return CoreHostRefusalDetail::fromJSON(json::parse(body));
    } catch (...) {
        // An unreadable detail is none; the refusal itself is still thrown.
        return std::nullopt;
    }
}

// The name of the profile of the host service on this computer, shown wherever hosts are listed.
// Looked up like every other text for people; the English default names this device with the
// platform's word.
constexpr platform::LocalizedText kReplacedHost{
    "g.799e8b5daa8deabaed28",
    "Pelko Host on this Mac was reinstalled and has a new identity. Nothing was sent.",
    "CoreLocalHostReplaced: errorDescription."};

constexpr platform::LocalizedText kLocalHostName{"g.9cf774bce281e25ff2c4", "Local host",
                                                 "LocalCoreClient: CoreHostProfile."};

// Every request this client sends is recorded here, whichever connection carries it.
void traceRequest(const LocalCoreRequest& request, const Uuid& id) {
    // A command is a request under a command id; a receipt lookup only names one.
    const std::optional<Uuid> command =
        request.commandID ? Uuid::parse(*request.commandID) : std::nullopt;
    // The level is tested first so that the two id strings are not built when debug logging is
    // off.
    if (command && pelko_log::host().isEnabled(platform::LogLevel::debug)) {
        pelko_log::host().debug("RPC correlation=%{public}s command=%{public}s",
                                {id.string(), command->string()});
    }
    // An operation with a parsable command id is recorded as a mutation. "command.receipt" with
    // the same id is not, nor is a request whose commandID is absent or does not parse.
    const bool mutation = command && request.operation != "command.receipt";
    CoreRequestTrace::shared().record(request.operation, id, mutation);
}

} // namespace

std::string CoreLocalHostReplaced::errorDescription() const {
    return platform::localized(kReplacedHost);
}

// The object belongs to a shared_ptr from the start, which the shared_from_this() calls in the
// connect and disconnect paths rely on.
std::shared_ptr<LocalCoreClient>
LocalCoreClient::make(const asio::any_io_executor& executor, CoreHostProfile profile,
                      std::shared_ptr<storage::CoreConversationDatabase> database,
                      std::shared_ptr<CoreFrameConnector> connector) {
    return std::shared_ptr<LocalCoreClient>(new LocalCoreClient(
        executor, std::move(profile), std::move(database), std::move(connector)));
}

// The profile gets a random id on each call, so two clients made for one path have different
// profile ids.
std::shared_ptr<LocalCoreClient>
LocalCoreClient::forSocketPath(const asio::any_io_executor& executor, std::string socketPath,
                               std::shared_ptr<storage::CoreConversationDatabase> database,
                               LocalCoreSocketOptions options) {
    CoreHostProfile profile{Uuid::random(), platform::localized(kLocalHostName),
                            CoreConnectionProfile::localSocket(socketPath)};
    // Moves the path away, so the profile above has to be built from it first.
    auto connector = std::make_shared<CoreLocalConnector>(std::move(socketPath), options);
    return make(executor, std::move(profile), std::move(database), std::move(connector));
}

// endpoint_ is computed from the member profile_, because the parameter has been moved from by
// then. This needs profile_ to be declared before endpoint_ in the class.
LocalCoreClient::LocalCoreClient(const asio::any_io_executor& executor, CoreHostProfile profile,
                                 std::shared_ptr<storage::CoreConversationDatabase> database,
                                 std::shared_ptr<CoreFrameConnector> connector)
    : Actor(executor), profile_(std::move(profile)), endpoint_(profile_.connection.link()),
      database_(std::move(database)), connector_(std::move(connector)),
      sendLedger_(std::make_shared<CoreSendLedgerBatch>(platform::UserDefaults::standard())) {}

// The cast drops fractions, so 1.9 ms becomes 1. A negative span becomes 0, and anything longer
// than kLongestMeasuredConnect is cut to that limit.
std::int64_t LocalCoreClient::measuredMilliseconds(std::chrono::steady_clock::duration elapsed) {
    auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
    return std::clamp<std::int64_t>(whole, 0, kLongestMeasuredConnect);
}

// The fields are copied without a wait between them, so the snapshot shows one moment and not a
// mix of two turns.
Awaitable<LocalCoreClient::State> LocalCoreClient::state() {
    auto body = [this]() -> Awaitable<State> {
        State s;
        s.generation = connectionGeneration_;
        // Both are needed because host_ outlasts a dropped connection: after dropConnection the
        // snapshot can still name a host while connected is false.
        s.connected = socket_ && host_;
        s.connecting = connectionAttempt_.has_value();
        s.disconnecting = disconnecting_;
        s.host = host_;
        s.hostHello = hostHello_;
        s.connectRefusal = connectRefusal_;
        s.waiters = connectionAttempt_ ? connectionAttempt_->waiters.size() : 0;
        s.lastConnectMilliseconds = lastConnectMilliseconds_;
        co_return s;
    };
    return hop(body);
}

// The lease lives as long as the caller's local variable: connectOnStrand and sendRequest hold
// theirs until they return or throw.
Awaitable<std::unique_ptr<storage::CorePrivacyLease>> LocalCoreClient::connectionLease() {
    co_return co_await database_->admitPrivacyLease();
}

// Admits the lease and reads the endpoint's binding in a single database run. An empty binding can
// mean that none is stored or that the read failed, and greet then goes through bindConnectedHost
// in both cases. A failure to admit the lease is outside the try and reaches the caller.
Awaitable<LocalCoreClient::BoundLease> LocalCoreClient::connectionLeaseReadingBinding() {
    const std::string endpoint = endpoint_;
    auto admit = [&endpoint](storage::CoreConversationDatabase& database) {
        BoundLease held{database.admitLease(), std::nullopt};
        try {
            held.binding = storage::commands::hostBinding(database, endpoint);
        } catch (...) {
            // Only a shortcut: the greeting then reads the binding itself and meets the failure.
            held.binding.reset();
        }
        return held;
    };
    co_return co_await database_->run(admit);
}

// ---- Connecting -------------------------------------------------------------------------------

Awaitable<CoreIdentity> LocalCoreClient::connect() {
    auto body = [this]() { return connectOnStrand(); };
    return hop(body);
}

// For callers already in the client's turn, such as sendRequest and confirmConnection. Returns the
// known host when a connection stands; otherwise it joins the shared attempt and waits for its
// outcome.
Awaitable<CoreIdentity> LocalCoreClient::connectOnStrand() {
    auto lease = co_await connectionLease();
    // Read after the wait for the lease, so a disconnect that ran to its end during that wait does
    // not fail this call.
    const Uuid generation = connectionGeneration_;
    if (generationMoved(generation))
        throw LocalCoreError::disconnected();
    co_await throwIfCancelled();
    if (socket_ && host_)
        co_return *host_;

    // Each caller waits on a slot of its own under its own id, so one can be cancelled without
    // disturbing the others.
    const Uuid waiter = Uuid::random();
    auto slot = std::make_shared<async::OneShot<CoreIdentity>>();
    // The attempt runs with the first caller's task values, as a task it started would.
    const async::TaskContextPtr context = co_await async::currentContext();
    joinConnectionAttempt(waiter, slot, generation, context);
    CoreIdentity identity;
    try {
        identity = co_await slot->wait();
    } catch (const Cancelled&) {
        // Only this caller's entry goes; the attempt is given up when nobody waits for it.
        cancelConnectWaiter(waiter);
        throw;
    }
    // Other turns may run between the resumed slot and this line. A disconnect among them would
    // make the identity that of a connection already gone.
    if (generationMoved(generation))
        throw LocalCoreError::disconnected();
    // Catches a cancellation that came too late to interrupt the wait on the slot.
    co_await throwIfCancelled();
    co_return identity;
}

// The first caller creates the attempt and starts its task; later ones only add a slot. Three
// overlapping connect() calls thus lead to one connector_->connect() and three resumed slots. The
// first caller's generation serves them all, because a disconnect changes the generation and
// removes the attempt in the same turn.
void LocalCoreClient::joinConnectionAttempt(const Uuid& waiter,
                                            std::shared_ptr<async::OneShot<CoreIdentity>> slot,
                                            const Uuid& generation,
                                            const async::TaskContextPtr& context) {
    assertOnStrand();
    if (connectionAttempt_) {
        connectionAttempt_->waiters.emplace(waiter, std::move(slot));
        return;
    }
    // Stored before the task starts, so the task always finds its own attempt.
    connectionAttempt_.emplace();
    connectionAttempt_->id = Uuid::random();
    connectionAttempt_->waiters.emplace(waiter, std::move(slot));
    // Captured by the closure, so the client stays alive while the attempt's task runs.
    auto self = shared_from_this();
    const Uuid id = connectionAttempt_->id;
    auto run = [self, id, generation]() { return self->runConnectionAttempt(id, generation); };
    auto task = async::spawnTask(strand(), context, run);
    // A connector that fails at once may have ended the attempt already.
    if (connectionAttempt_ && connectionAttempt_->id == id)
        connectionAttempt_->task = std::move(task);
}

void LocalCoreClient::cancelConnectWaiter(const Uuid& waiter) {
    assertOnStrand();
    // The attempt may have ended since this caller joined, or a newer one may have taken its
    // place. Its entry is then gone, and there is nothing to tear down on its behalf.
    if (!connectionAttempt_ || connectionAttempt_->waiters.erase(waiter) == 0)
        return;
    if (!connectionAttempt_->waiters.empty())
        return;
    // Set now and not left to the teardown task, which gets its turn later; until then state()
    // would show no disconnect under way.
    disconnecting_ = true;
    // Set only while a greeting is under way. Before that the connector is still opening, and the
    // teardown ends the attempt by cancelling its task.
    if (openingSocket_)
        openingSocket_->shutdown();
    auto self = shared_from_this();
    // A task of its own, because the cancelled caller rethrows at once and does not wait for the
    // teardown.
    auto teardown = [self]() { return self->disconnectOnStrand(); };
    async::spawnTask(strand(), async::emptyContext(), teardown);
}

// Opens and greets a connection for all waiters of the attempt `id`. After each wait it checks
// that the generation still holds and that the attempt is still its own, since a disconnect may
// have removed it meanwhile. Success and failure both empty the attempt before the slots are
// answered.
Awaitable<void> LocalCoreClient::runConnectionAttempt(Uuid id, Uuid generation) {
    const auto started = clock_->now();
    // Read before the success path sets the flag, so the first successful connect is reported with
    // false and later ones with true.
    const bool reconnect = analyticsConnectedOnce_;
    platform::SignpostScope interval(pelko_performance::signposter(), "host_connect");
    std::shared_ptr<CoreFrameConnection> connection;
    std::exception_ptr failure;
    try {
        connection = co_await connector_->connect();
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
        if (!connectionAttempt_ || connectionAttempt_->id != id)
            throw Cancelled();
        // Until this line only this coroutine knows the connection. From here a disconnect, or the
        // last waiter leaving, can shut it down and so end a greeting that hangs.
        openingSocket_ = connection;
        CoreIdentity identity = co_await CoreTimingSpan::measureAsync(
            runtime_timing::Stage::bootstrap, greet(connection, std::nullopt));
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
        if (!connectionAttempt_ || connectionAttempt_->id != id)
            throw Cancelled();
        // There is no wait from here to the resumed slots, so a waiter's turn finds socket_ and
        // host_ set and no attempt left.
        socket_ = connection;
        host_ = identity;
        // Moved out first: the loop below runs over a local map that a resumed waiter cannot
        // change by starting something new.
        LocalCoreConnectionAttempt attempt = std::move(*connectionAttempt_);
        connectionAttempt_.reset();
        openingSocket_.reset();
        lastConnectMilliseconds_ = measuredMilliseconds(clock_->now() - started);
        reportConnected(reconnect, lastConnectMilliseconds_);
        analyticsConnectedOnce_ = true;
        for (auto& [waiter, slot] : attempt.waiters)
            slot->resume(identity);
        co_return;
    } catch (...) {
        // Kept for the report and handed to every waiter below.
        failure = std::current_exception();
    }
    // Failed attempts are timed as well, up to the failure and without the close that follows.
    lastConnectMilliseconds_ = measuredMilliseconds(clock_->now() - started);
    // A caller who gave up is not a connect failure, so cancellations stay out of the report.
    if (!pelko_log::isCancellationForLog(failure))
        reportConnectFailure(failure, reconnect, lastConnectMilliseconds_);
    // Done after the handler because co_await is not allowed inside a catch block. The waiters
    // hear of the failure only once the connection is closed.
    if (connection)
        co_await connection->close();
    // Closing may have let a disconnect in, which answers the waiters itself and removes the
    // attempt. The id check keeps this task from failing the slots of a newer one.
    if (connectionAttempt_ && connectionAttempt_->id == id) {
        LocalCoreConnectionAttempt attempt = std::move(*connectionAttempt_);
        connectionAttempt_.reset();
        openingSocket_.reset();
        for (auto& [waiter, slot] : attempt.waiters)
            slot->fail(failure);
    }
}

// ---- Disconnecting ----------------------------------------------------------------------------

Awaitable<void> LocalCoreClient::disconnect() {
    auto body = [this]() { return disconnectOnStrand(); };
    return hop(body);
}

// Detaches the sockets and the attempt from the client without a wait, so other turns no longer
// find them, and leaves the slow part to finishDisconnect. A call made while a teardown runs
// starts no second one; it waits for the same signal.
Awaitable<void> LocalCoreClient::disconnectOnStrand() {
    if (disconnectDone_) {
        auto done = disconnectDone_;
        co_await done->wait();
        co_return;
    }
    disconnecting_ = true;
    // Work that captured the old generation fails its next check instead of going on with a
    // connection that is being taken down.
    connectionGeneration_ = Uuid::random();
    auto oldSocket = std::exchange(socket_, nullptr);
    if (oldSocket)
        oldSocket->shutdown();
    auto opening = std::exchange(openingSocket_, nullptr);
    if (opening)
        opening->shutdown();
    // The waiters are failed here, not when the task ends. As the attempt is gone from the client,
    // runConnectionAttempt no longer finds its id and does not answer them again.
    auto attempt = std::exchange(connectionAttempt_, std::nullopt);
    if (attempt) {
        auto failure = std::make_exception_ptr(LocalCoreError::disconnected());
        for (auto& [waiter, slot] : attempt->waiters)
            slot->fail(failure);
        attempt->task.cancel();
    }
    auto done = std::make_shared<async::OneShot<bool>>();
    disconnectDone_ = done;
    auto self = shared_from_this();
    // Runs in a separate task with an empty context, so the teardown is not tied to the coroutine
    // that asked for it. `self` keeps the client alive until it is over.
    auto finish = [self, attempt, oldSocket, opening]() {
        return self->finishDisconnect(attempt, oldSocket, opening);
    };
    async::spawnTask(strand(), async::emptyContext(), finish);
    co_await done->wait();
}

// The waiting half of a disconnect. Its connections were shut down beforehand, so what remains is
// to let the tasks end and to close. The order matters: tasks that may still use a connection end
// before that connection is closed.
Awaitable<void> LocalCoreClient::finishDisconnect(std::optional<LocalCoreConnectionAttempt> attempt,
                                                  std::shared_ptr<CoreFrameConnection> socket,
                                                  std::shared_ptr<CoreFrameConnection> opening) {
    // The clients this one holds go first, one after another, while its own connection is
    // still being taken down.
    co_await disconnectAuxiliaryClients();
    // Both subscriptions end with the connection.
    watch_.watchID.reset();
    co_await tearDownSubscription();
    // Cleared before the teardown, so during its waits no attention subscription counts as one
    // that may keep running.
    attention_.current.reset();
    co_await attention_.tearDown();
    if (attempt) {
        // The attempt's outcome went to its waiters already.
        co_await attempt->task.ended();
    }
    if (socket)
        co_await socket->close();
    if (opening)
        co_await opening->close();
    // Counts of the replies so far are not left waiting for the delay.
    co_await writeSendLedger();
    openingSocket_.reset();
    connectionAttempt_.reset();
    // Lowered before the signal, so a caller that resumes from disconnect() finds the client
    // ready. disconnectDone_ is taken out as well, which lets the next disconnect start a teardown
    // of its own.
    disconnecting_ = false;
    auto done = std::exchange(disconnectDone_, nullptr);
    if (done)
        done->resume(true);
}

// Returns normally while the generation holds, leaving the caller to deal with its own failure,
// and throws disconnected when it has moved. host_ is kept.
Awaitable<void> LocalCoreClient::dropConnection(std::shared_ptr<CoreFrameConnection> connection,
                                                Uuid generation) {
    connection->shutdown();
    co_await connection->close();
    // Closing waits, and another turn may have put a new connection in place by now; only the
    // dropped one is cleared.
    if (socket_ == connection)
        socket_.reset();
    if (generationMoved(generation))
        throw LocalCoreError::disconnected();
}

Awaitable<void> LocalCoreClient::confirmConnection(Uuid generation) {
    return confirmConnection(generation, std::nullopt);
}

// Makes sure the client has a working connection to the host it knows. It greets again over the
// current one; if that fails, it drops it and may connect once more. `bound` is the identity
// already read for the endpoint and saves a database run when the host presents the same. `sent`
// is a greeting from sendGreeting whose reply is used in place of a new one.
Awaitable<void> LocalCoreClient::confirmConnection(Uuid generation,
                                                   std::optional<CoreIdentity> bound,
                                                   std::optional<SentGreeting> sent) {
    auto body = [this, generation, bound, sent]() -> Awaitable<void> {
        std::optional<SentGreeting> pending = sent;
        // A greeting sent over a connection that is no longer the current one confirms nothing.
        if (pending && (pending->generation != generation || pending->connection != socket_ ||
                        generationMoved(generation)))
            co_await settleGreeting(std::exchange(pending, std::nullopt));
        // Settling a stale greeting waits, so the generation is checked again. `pending` is empty
        // after that, and greet sends a fresh greeting.
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
        if (!socket_) {
            co_await connectOnStrand();
            if (generationMoved(generation))
                throw LocalCoreError::disconnected();
            co_return;
        }
        // Held locally because socket_ can change during the greeting, and dropConnection must get
        // the connection that failed.
        auto connection = socket_;
        std::exception_ptr failure;
        try {
            CoreIdentity identity = co_await greet(connection, std::nullopt, Greeting::again, bound,
                                                   std::exchange(pending, std::nullopt));
            if (generationMoved(generation))
                throw LocalCoreError::disconnected();
            // A host other than the known one is treated like a failed greeting: the throw lands
            // in the handler below and the connection is dropped.
            if (!host_ || identity != *host_)
                throw LocalCoreError::wrongResponse();
            co_return;
        } catch (...) {
            // Kept for the recovery below, which rethrows it unless the read may be retried.
            failure = std::current_exception();
        }
        // Unlike sendRequest, this drops the connection even when the host answered with a
        // refusal.
        co_await dropConnection(connection, generation);
        co_await throwIfCancelled();
        CoreReadRecovery recovery;
        // One new connection at most: if connecting again fails too, that error goes straight to
        // the caller.
        if (!recovery.mayRetry("hello", errorClass(failure)))
            std::rethrow_exception(failure);
        co_await connectOnStrand();
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
    };
    return hop(body);
}

// ---- The greeting -----------------------------------------------------------------------------

Awaitable<CoreIdentity>
LocalCoreClient::requireReaderLiveness(std::shared_ptr<CoreFrameConnection> connection,
                                       std::optional<std::string> requiredCapability) {
    // Greets a connection that the caller supplies, not socket_. A host that does not offer
    // `requiredCapability` is refused with HostObservationUpgradeRequired.
    auto body = [this, connection, requiredCapability]() {
        return greet(connection, requiredCapability);
    };
    return hop(body);
}

Awaitable<CoreIdentity>
LocalCoreClient::greetConnection(std::shared_ptr<CoreFrameConnection> connection) {
    assertOnStrand();
    return greet(std::move(connection), std::nullopt);
}

// The same id goes into the request and into the prepared hello body, because decodeResponse
// compares the reply with it.
LocalCoreRequest LocalCoreClient::greetingRequest(const Uuid& id) const {
    LocalCoreRequest request(connector_->statusOnly() ? "device.status" : "hello", id);
    if (!connector_->statusOnly())
        request.coreEncodedBody = CoreCompatibility::hello(id);
    return request;
}

// Starts a greeting ahead of time and returns without its reply. The result goes either to
// confirmConnection, which reads or settles it, or to settleGreeting. Empty when there is no
// usable connection.
Awaitable<std::optional<LocalCoreClient::SentGreeting>> LocalCoreClient::sendGreeting() {
    assertOnStrand();
    if (!socket_ || generationMoved(connectionGeneration_))
        co_return std::nullopt;
    SentGreeting sent{socket_, connectionGeneration_, Uuid::random(), {}};
    // requestOver takes the connection and the request by reference, so the closure owns both of
    // them.
    auto exchange = [connection = sent.connection, request = greetingRequest(sent.id),
                     id = sent.id]() { return requestOver(*connection, request, id); };
    sent.reply = co_await async::spawnTask(strand(), exchange);
    co_return sent;
}

// Accepts an empty value too, so whatever sendGreeting returned can be handed over unchecked.
Awaitable<void> LocalCoreClient::settleGreeting(std::optional<SentGreeting> sent) {
    if (!sent)
        co_return;
    // Nobody reads this greeting: whatever became of it, the caller's own outcome stands.
    co_await sent->reply.ended();
}

// Greets and judges the answer before anything is stored: first the reply, then the capabilities,
// the pinned identity and the device status, and only then the binding in the database. A host
// that fails one of these checks therefore leaves the binding untouched.
Awaitable<CoreIdentity> LocalCoreClient::greet(std::shared_ptr<CoreFrameConnection> connection,
                                               std::optional<std::string> requiredCapability,
                                               Greeting greeting, std::optional<CoreIdentity> bound,
                                               std::optional<SentGreeting> sent) {
    // A greeting already sent is answered under its own id, so a new one here would make
    // decodeResponse reject the reply.
    const Uuid id = sent ? sent->id : Uuid::random();
    const bool statusOnly = connector_->statusOnly();
    LocalCoreFrame frame;
    if (sent) {
        frame = co_await sent->reply.result();
    } else {
        const LocalCoreRequest request = greetingRequest(id);
        frame = co_await requestOver(*connection, request, id);
    }
    LocalCoreResponse response;
    try {
        // The frame is passed as an lvalue and so copied: its body is still needed for the refusal
        // detail or for the hello below.
        response = decodeResponse(frame, id);
    } catch (...) {
        connectRefusal_ = refusalDetail(frame.body);
        throw;
    }
    // A reply that was accepted clears the refusal left by an earlier greeting.
    connectRefusal_.reset();
    std::optional<CoreHostHello> hello;
    if (!statusOnly)
        hello = decodeHello(frame.body);
    if (!response.host)
        throw LocalCoreError::wrongResponse();
    // A status-only greeting has no hello to look in, so it is exempt from this demand.
    if (profile_.connection.asRelay() && !statusOnly && !offers(hello, kRelayReaderLiveness))
        throw CoreRelayConnectionFailure(CoreRelayConnectionFailure::Case::unsupportedProtocol);
    if (requiredCapability && !offers(hello, *requiredCapability))
        throw LocalCoreError::refused("HostObservationUpgradeRequired");
    const CoreIdentity identity = CoreIdentity::fromHex(*response.host);
    // Direct and relay profiles name the host they expect. A local socket names none, and there
    // bindConnectedHost compares with the stored identity instead.
    std::optional<CoreIdentity> pinned;
    if (auto* direct = profile_.connection.asDirect())
        pinned = direct->hostID();
    else if (auto* relay = profile_.connection.asRelay())
        pinned = relay->hostID();
    if (pinned && *pinned != identity)
        throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
    if (statusOnly)
        reviewDeviceStatus(response, identity, *connection);
    // A host that presents the identity its endpoint is bound to leaves the binding as it is.
    if (!bound || *bound != identity)
        co_await bindConnectedHost(identity, hello);
    // Moved only after bindConnectedHost has read it. A status-only greeting has none and leaves
    // the earlier hello in place.
    if (hello)
        hostHello_ = std::move(hello);
    // Greeting::again skips this step, so confirming a connection does not repeat the proof.
    if (greeting == Greeting::newConnection)
        co_await proveOwnerApp(connection, *response.host);
    co_return identity;
}

// Stores and returns nothing: a status that does not fit ends the greeting with an exception.
void LocalCoreClient::reviewDeviceStatus(const LocalCoreResponse& response,
                                         const CoreIdentity& identity,
                                         const CoreFrameConnection& connection) const {
    // An enrolling device needs a host that reviews enrollments.
    if (connector_->invitation() && response.enrollmentReview != 1)
        throw LocalCoreError::refused("EnrollmentUpgradeRequired");
    // Only a connection that proved its peer's key can say which device the status is for.
    const auto* authenticated = dynamic_cast<const CoreAuthenticatedFrameConnection*>(&connection);
    // The cast gives null for a connection of another type, which has no peer key to compare.
    if (!authenticated)
        throw LocalCoreError::wrongResponse();
    deviceStatusOfFields(response, identity, authenticated->peerPublicKey());
}

// Ties the endpoint to the identity just presented. Example for a local socket bound to A: a host
// B whose hello says it replaces A takes over the binding, while a B that names C, or nothing,
// throws CoreLocalHostReplaced and the binding stays with A.
Awaitable<void> LocalCoreClient::bindConnectedHost(const CoreIdentity& identity,
                                                   const std::optional<CoreHostHello>& hello) {
    const bool local = profile_.connection.asLocalSocket() != nullptr;
    const std::string endpoint = endpoint_;
    auto bind = [&](storage::CoreConversationDatabase& database) {
        // Other profiles rebind without a comparison here; greet has already checked the identity
        // against the pinned one.
        if (!local) {
            storage::commands::bindHost(database, identity, endpoint, true);
            return;
        }
        std::optional<CoreIdentity> stored = storage::commands::hostBinding(database, endpoint);
        if (stored && *stored != identity) {
            // Moved only when the new host names the bound one as the host it replaced.
            std::optional<CoreIdentity> replaced = hello ? hello->replaces() : std::nullopt;
            if (!replaced || *replaced != *stored)
                throw CoreLocalHostReplaced(identity);
            storage::commands::bindHost(database, identity, endpoint, true);
            return;
        }
        // Reached when nothing is stored or the stored identity is the same, so no binding has to
        // move.
        storage::commands::bindHost(database, identity, endpoint, false);
    };
    co_await database_->run(bind);
}

// Accepts the new identity without asking for the hello's word, as the way on after
// CoreLocalHostReplaced. The next greeting then finds the stored identity equal to the one
// presented.
Awaitable<void> LocalCoreClient::adoptReplacedHost(CoreIdentity identity) {
    if (!profile_.connection.asLocalSocket())
        throwInvalidProfile();
    const std::string endpoint = endpoint_;
    auto bind = [&](storage::CoreConversationDatabase& database) {
        storage::commands::bindHost(database, identity, endpoint, true);
    };
    co_await database_->run(bind);
}

// ---- Auxiliary clients -----------------------------------------------------------------------

Uuid LocalCoreClient::holdAuxiliaryClient(std::shared_ptr<LocalCoreClient> auxiliary) {
    // The entry shares ownership, which lets a disconnect reach the auxiliary client. It stays
    // until releaseAuxiliaryClient gets the returned key or a disconnect takes it.
    assertOnStrand();
    const Uuid key = Uuid::random();
    auxiliaryClients_.emplace(key, std::move(auxiliary));
    return key;
}

// Gives up the hold without disconnecting the client. A key that a disconnect has already taken is
// ignored.
void LocalCoreClient::releaseAuxiliaryClient(const Uuid& key) {
    assertOnStrand();
    auxiliaryClients_.erase(key);
}

// The map is emptied before the first wait, so a hold or release during the loop cannot disturb
// the iteration.
Awaitable<void> LocalCoreClient::disconnectAuxiliaryClients() {
    auto taken = std::exchange(auxiliaryClients_, {});
    for (auto& [key, auxiliary] : taken)
        co_await auxiliary->disconnect();
}

// ---- The records of the last listing ----------------------------------------------------------

std::vector<storage::overview_storage::SavedSession>
LocalCoreClient::listingRecords(std::span<const LocalCoreSession> sessions) {
    // Returns one record per session in the given order, encoding only the sessions that are new
    // or have changed since their record was kept.
    assertOnStrand();
    // Stamps the entries this listing touches, which is how leftovers are told apart below.
    const std::uint64_t listing = ++listings_;
    std::vector<storage::overview_storage::SavedSession> records;
    records.reserve(sessions.size());
    for (const auto& session : sessions) {
        auto found = listedRecords_.find(session.target);
        if (found == listedRecords_.end() || !(found->second.session == session)) {
            // Encoded before it is kept: an entry that cannot be encoded is never kept.
            ListedRecord fresh{session, session.savedRecord(), listing};
            found = listedRecords_.insert_or_assign(session.target, std::move(fresh)).first;
        }
        found->second.listing = listing;
        records.push_back({session.target, found->second.record});
    }
    // More entries than sessions means that some belong to sessions no longer listed. With A, B
    // and C kept and listing 7 naming A and B, 3 exceeds 2, and C, still stamped 6 or lower, is
    // removed.
    if (listedRecords_.size() > sessions.size())
        std::erase_if(listedRecords_,
                      [listing](const auto& kept) { return kept.second.listing != listing; });
    return records;
}

// ---- The exchange -----------------------------------------------------------------------------

Awaitable<LocalCoreClient::Reply> LocalCoreClient::freshHello() {
    co_return co_await sendHandingOverOwnerProof(LocalCoreRequest("hello", Uuid::random()),
                                                 connectionGeneration_);
}

// For callers that still need the frame afterwards, as greet does; it decodes a copy.
LocalCoreResponse LocalCoreClient::decodeResponse(const LocalCoreFrame& frame, const Uuid& id,
                                                  LocalCoreSessionMemo* sessions) {
    return decodeResponse(LocalCoreFrame(frame), id, sessions);
}

// Checks the request id twice, in the frame's correlation and in the decoded envelope, and rejects
// the reply if either differs. A reply that reports failure is thrown, so a returned response is a
// success.
LocalCoreResponse LocalCoreClient::decodeResponse(LocalCoreFrame&& frame, const Uuid& id,
                                                  LocalCoreSessionMemo* sessions) {
    if (frame.kind != LocalCoreFrame::response || !frame.correlates(id))
        throw LocalCoreError::wrongResponse();
    LocalCoreResponse response = LocalCoreResponse::decode(frame.body, sessions);
    // The body is moved only after it was decoded. From here frame.body must not be read, which is
    // why the failure path below takes the bytes from rawBody.
    response.rawBody = std::move(frame.body);
    response.envelopeCorrelation = Bytes(frame.correlation.begin(), frame.correlation.end());
    if (!response.id || *response.id != id.string())
        throw LocalCoreError::wrongResponse();
    if (response.succeeded)
        return response;
    const Bytes& body = *response.rawBody;
    CoreRequestTrace::shared().complete(id, response.error.value_or("Unknown"), body);
    // A refusal that can be read from the body is thrown as such; otherwise the bare error code
    // becomes a host error, with "Unknown" standing in when there is none.
    if (auto refusal = response.refusal(body))
        throw *refusal;
    throw LocalCoreError::host(response.error.value_or("Unknown"));
}

// Traced before it is sent, so a request that fails on the way is on record too.
Awaitable<LocalCoreFrame> LocalCoreClient::requestOver(CoreFrameConnection& connection,
                                                       const LocalCoreRequest& request,
                                                       const Uuid& id) {
    traceRequest(request, id);
    co_return co_await connection.request(request, id);
}

// Only sends. The reply has to be picked up by whoever reads this connection.
Awaitable<void> LocalCoreClient::sendRequestOver(CoreFrameConnection& connection,
                                                 const LocalCoreRequest& request, const Uuid& id) {
    traceRequest(request, id);
    co_await connection.send(LocalCoreFrame::forRequest(id, request.encodedBody()));
}

// Sends one request over the current connection and returns its decoded reply. The checks run from
// the outside in: preparation, generation, connection, cancellation and then the preparation
// again. A request that fails is not sent a second time here.
Awaitable<LocalCoreClient::Reply>
LocalCoreClient::sendRequest(LocalCoreRequest request, std::optional<Uuid> expected,
                             bool forbidConnect,
                             std::optional<LocalCoreDispatchPreparation> preparation, Lease held) {
    // `request` and `preparation` are captured by reference. They are parameters in this
    // coroutine's frame, which stays alive because hop is awaited below and not just returned.
    auto body = [this, &request, expected, forbidConnect, &preparation,
                 held]() -> Awaitable<Reply> {
        std::unique_ptr<storage::CorePrivacyLease> lease;
        if (held == Lease::take)
            lease = co_await connectionLease();
        // Without an expected generation the current one is taken, so only a disconnect from here
        // on fails the request.
        const Uuid generation = expected.value_or(connectionGeneration_);
        // A preparation that no longer holds is refused as such: the caller then knows that
        // nothing was sent, even when the generation it expected has gone too.
        if (preparation)
            checkPreparation(*preparation, requestTarget(request));
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
        if (!socket_) {
            if (forbidConnect)
                throw LocalCoreError::disconnected();
            // Connecting can take long, so the generation and socket_ are both checked again
            // afterwards.
            co_await connectOnStrand();
            if (generationMoved(generation) || !socket_)
                throw LocalCoreError::disconnected();
        }
        co_await throwIfCancelled();
        // The second check, right before sending: the preparation may have lapsed while the
        // connection was being opened.
        if (preparation)
            checkPreparation(*preparation, requestTarget(request));
        // An id that is not a UUID could not be matched with its reply, so it is rejected before
        // anything is sent.
        auto id = Uuid::parse(request.id);
        if (!id)
            throw LocalCoreError::invalidEnvelope();

        // A copy of its own keeps the connection alive through the exchange and tells
        // dropConnection which one failed, even if socket_ has changed.
        auto connection = socket_;
        std::exception_ptr failure;
        try {
            LocalCoreFrame frame = co_await requestOver(*connection, request, *id);
            // In the client's turn, so the decoded entries of session lists are kept.
            LocalCoreResponse response = decodeResponse(std::move(frame), *id, &listedEntries_);
            // Taken before `response` is moved into the Reply on the next line.
            SharedBytes body = response.rawBody;
            co_return Reply{std::move(response), std::move(body)};
        } catch (const LocalCoreError& error) {
            if (hostAnswered(error))
                throw;
            failure = std::current_exception();
        } catch (...) {
            // Kept while the connection is dropped, and rethrown after it.
            failure = std::current_exception();
        }
        // Decides which error the caller gets. If the drop ends normally, it is the original
        // failure. If the drop finds the generation moved, its disconnected error wins, unless the
        // send was cancelled, in which case Cancelled does.
        try {
            co_await dropConnection(connection, generation);
        } catch (const LocalCoreError&) {
            try {
                std::rethrow_exception(failure);
            } catch (const Cancelled&) {
                throw;
            } catch (...) {
                // The drop's own error stands for any other failure of the send.
            }
            // The inner handlers are over by now, so this rethrows the error of the drop and not
            // `failure`.
            throw;
        }
        std::rethrow_exception(failure);
    };
    co_return co_await hop(body);
}

// Refused on this side from the profile alone, before any request goes out.
void LocalCoreClient::requireLocalAdministration() const {
    if (!profile_.connection.asLocalSocket())
        throw LocalCoreError::refused("LocalAdminRequired");
}

// Makes a client with the same profile, database and connector but with a connection state of its
// own, so it starts unconnected and its disconnect does not end this one's connection.
Awaitable<std::shared_ptr<LocalCoreClient>> LocalCoreClient::sibling() {
    auto body = [this]() -> Awaitable<std::shared_ptr<LocalCoreClient>> {
        // The inner executor is passed, not the strand itself, so the new client's turns are not
        // queued behind this one's.
        auto fresh = make(strand().get_inner_executor(), profile_, database_, connector_);
        fresh->analytics_ = analytics_;
        co_return fresh;
    };
    co_return co_await hop(body);
}

} // namespace pelko
