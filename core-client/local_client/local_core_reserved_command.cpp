// Commands sent at most once: the dispatch preparation's check, the reservation in the client
// database before anything is sent, and the receipt that settles the reserved row.

#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/async/cancellation.h"
#include "core/base/enum_names.h"
#include "core/bytes/byte_helpers.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/diagnostics/pelko_log.h"
#include "core/platform/signposter.h"

#include <algorithm>
#include <boost/asio/this_coro.hpp>

namespace pelko {

namespace asio = async::asio;
using async::Awaitable;
namespace analytics = analytics_contract;

// A request without a target gives nullopt. The reservation accepts that and stores a command
// without a session, while checkPreparation takes it as a mismatch.
std::optional<CoreSessionTarget> requestTarget(const LocalCoreRequest& request) {
    if (!request.target)
        return std::nullopt;
    return request.target->sessionTarget();
}

namespace {

// Refusal code of a preparation that no longer fits the connection. It is thrown by this client,
// before the request is sent.
constexpr std::string_view kConnectionChanged = "DispatchConnectionChanged";
// In bytes: a path of 4096 passes applyReceipt, one of 4097 fails the reply.
constexpr std::size_t kLongestExecutable = 4096;

// The client's own signposts, apart from the shared performance ones: a command's reservation and
// the way from its request to its receipt.
const platform::Signposter& commandSignposter() {
    static const platform::Signposter signposter(std::string(pelko_log::subsystem), "core-sync");
    return signposter;
}

// Refused before the host dispatched anything: the command is certainly not carried out.
bool refusedBeforeDispatch(const std::exception_ptr& error) {
    // An exception_ptr shows its type only by being rethrown. It must not be null, which
    // rethrow_exception does not allow.
    try {
        std::rethrow_exception(error);
    } catch (const LocalCoreError& e) {
        auto kind = e.kind();
        return kind == LocalCoreError::Kind::refused ||
               kind == LocalCoreError::Kind::confirmationRequired;
    } catch (...) {
        // Only classifies: any other error is no refusal; the caller keeps it.
        return false;
    }
}

// Asked only after refusedBeforeDispatch has said yes; it picks out the refusals that are counted
// as a permission denial as well.
bool permissionRefusal(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalCoreError& e) {
        return e.errorCase() == LocalCoreError::Case::refused &&
               (e.refusalCode() == "PermissionDenied" || e.refusalCode() == "LocalAdminRequired");
    } catch (...) {
        // Only classifies: any other error is no permission refusal; the caller keeps it.
        return false;
    }
}

// A missing or unlisted text gives nullopt, which applyReceipt rejects. "draft" is not in the
// table, so a reply cannot put a command back to it, and "not_found" is handled before this is
// called.
std::optional<CoreCommand::State> observedState(const std::optional<std::string>& state) {
    if (!state)
        return std::nullopt;
    static constexpr EnumNames<CoreCommand::State, 5> names{{
        {CoreCommand::State::pending, "pending"},
        {CoreCommand::State::dispatched, "dispatched"},
        {CoreCommand::State::failed, "failed"},
        {CoreCommand::State::partial, "partial"},
        {CoreCommand::State::uncertain, "uncertain"},
    }};
    return enumFromName(*state, names);
}

// Only the receipts of these two operations may carry a launch failure or an executable path.
bool launchesSession(std::string_view operation) {
    return operation == "session.start" || operation == "session.resume";
}

} // namespace

// Throws unless the generation, the socket, the host and the request's own target are all still
// those of the preparation. It does not suspend, so the fields are compared in one state of the
// strand. The answer is good only until the next co_await, which is why the reservation asks
// before the row is written and again before the send.
void LocalCoreClient::checkPreparation(const LocalCoreDispatchPreparation& preparation,
                                       const std::optional<CoreSessionTarget>& target) const {
    assertOnStrand();
    // The null tests come before the comparisons: a missing socket must not match an equally
    // missing one in the preparation, and an empty target or host must not be dereferenced.
    const bool holds = !disconnecting_ && connectionGeneration_ == preparation.generation &&
                       socket_ && socket_ == preparation.connection && target &&
                       *target == preparation.target && host_ && *host_ == preparation.target.host;
    if (!holds)
        throw LocalCoreError::refused(std::string(kConnectionChanged));
}

// The check alone, reserving nothing. The parameters are taken by value and live in this
// coroutine's frame until the hop has ended, so the body may capture them by reference.
Awaitable<void> LocalCoreClient::checkGeneration(LocalCoreDispatchPreparation preparation,
                                                 std::optional<CoreSessionTarget> target) {
    auto body = [this, &preparation, &target]() -> Awaitable<void> {
        checkPreparation(preparation, target);
        co_return;
    };
    co_await hop(body);
}

Awaitable<void> LocalCoreClient::setAnalyticsSink(CoreAnalyticsSink sink) {
    auto body = [this, &sink]() -> Awaitable<void> {
        // A command already under way reports to the new sink, because emitOutcome reads this
        // field only once the outcome is known.
        analytics_ = std::move(sink);
        co_return;
    };
    co_await hop(body);
}

Awaitable<CoreAnalyticsSink> LocalCoreClient::analyticsSink() {
    auto body = [this]() -> Awaitable<CoreAnalyticsSink> { co_return analytics_; };
    co_return co_await hop(body);
}

// ---- Reservation and dispatch -------------------------------------------------------------

Awaitable<LocalCoreClient::Receipt> LocalCoreClient::sendReservedCommand(
    LocalCoreRequest request, std::uint64_t totalBytes, std::optional<Bytes> digest,
    std::optional<LocalCoreDispatchPreparation> preparation, ReservedHook onReserved) {
    // The request and the hook are moved only when the body runs; until then they stay in this
    // frame. No step inside the reservation can be given on this way in, only to
    // sendReservedOnStrand itself.
    auto body = [this, &request, totalBytes, &digest, &preparation, &onReserved]() {
        return sendReservedOnStrand(std::move(request), totalBytes, std::move(digest),
                                    std::move(preparation), std::move(onReserved));
    };
    co_return co_await hop(body);
}

// The order is greeting, lease, connection check, row, hook, second check, send. An error before
// the row leaves nothing in the database; one between the row and the send settles the row as
// failed; from the send on, requestToReceipt decides. Because the row is keyed by the command's
// ID, a second attempt with the same ID ends in alreadyReserved and is not sent.
Awaitable<LocalCoreClient::Receipt>
LocalCoreClient::sendReservedOnStrand(LocalCoreRequest request, std::uint64_t totalBytes,
                                      std::optional<Bytes> digest,
                                      std::optional<LocalCoreDispatchPreparation> preparation,
                                      ReservedHook onReserved, ReservedStep inReservation) {
    // The confirming greeting's frame goes out while the lease is admitted; its reply is read
    // only under the lease.
    std::optional<SentGreeting> greeting;
    // With a preparation no greeting is sent: comparing with the recorded generation, socket and
    // host takes its place.
    if (!preparation) {
        // A cancelled caller sends nothing, as its lease's turn would not run.
        co_await async::throwIfCancelled();
        greeting = co_await sendGreeting();
    }
    // Held through the send and the receipt, so local data is never erased under a command. The
    // binding read with it spares the confirming greeting a turn of its own.
    BoundLease held;
    // A catch handler cannot co_await, so the error is carried out of it and the greeting is
    // settled afterwards.
    std::exception_ptr refused;
    try {
        held = co_await connectionLeaseReadingBinding();
    } catch (...) {
        // Rethrown once the greeting's exchange has ended.
        refused = std::current_exception();
    }
    if (refused) {
        co_await settleGreeting(std::move(greeting));
        std::rethrow_exception(refused);
    }
    // Without a preparation this is read after the waits above, during which the connection may
    // have changed. With one it is the older value, so a reconnect since then shows. Every later
    // check compares with this one value.
    const Uuid generation = preparation ? preparation->generation : connectionGeneration_;
    std::optional<CoreSessionTarget> target;
    if (!preparation) {
        co_await CoreTimingSpan::measureAsync(
            runtime_timing::Stage::preflight,
            confirmConnection(generation, held.binding, std::move(greeting)));
    } else {
        target = requestTarget(request);
        checkPreparation(*preparation, target);
    }
    // Confirming the connection suspends, so the connection may have been replaced in the
    // meantime.
    if (generationMoved(generation))
        throw LocalCoreError::disconnected();
    co_await async::throwIfCancelled();
    if (!host_)
        throw LocalCoreError::disconnected();
    if (!preparation) {
        // Nothing has compared the target's host on this path yet. A target on another host than
        // the connected one is turned away before a row exists.
        target = requestTarget(request);
        if (target && target->host != *host_)
            throw LocalCoreError::wrongResponse();
    }
    // Parsed once and written back as text, so the request, the row and the comparison in
    // applyReceipt all use the same spelling of the ID.
    const std::optional<Uuid> id = Uuid::parse(request.id);
    if (!id)
        throw LocalCoreError::wrongResponse();
    request.commandID = id->string();
    // A digest from the caller is stored as given; without one the encoded body is hashed. Either
    // must have the 32 bytes of a SHA-256.
    Bytes sum = digest ? std::move(*digest) : CoreDigest::sha256(request.encodedBody());
    if (sum.size() != 32)
        throw LocalCoreError::wrongResponse();

    // The stored row says from the start what holds if the process dies at any later moment:
    // the command may or may not have reached the host.
    const CoreCommand lifecycle = CoreCommand(totalBytes)
                                      .observe(CoreCommand::Observation::reserve)
                                      .observe(CoreCommand::Observation::restart);
    CorePendingCommand command(*id, *host_, target, request.operation, std::move(sum), lifecycle);
    platform::SignpostScope reserving(commandSignposter(), "client_reserve");
    // A step of the reservation's own runs in its turn, after the row's commit; its failure is
    // kept like a hook's.
    std::exception_ptr stopped;
    auto reserve = [&command, &inReservation, &stopped](storage::CoreConversationDatabase& d) {
        // False means the ID already has a row. The step is then skipped, so it does not run for a
        // command that this call did not reserve.
        if (!storage::commands::reserveCommand(d, command))
            return false;
        if (inReservation) {
            // Caught inside the turn so that run still returns true. If the error escaped, this
            // function would leave at once and the committed row would not be settled as failed.
            try {
                inReservation(d, command);
            } catch (...) {
                // Settled as failed below, then rethrown.
                stopped = std::current_exception();
            }
        }
        return true;
    };
    const bool fresh = co_await database_->run(reserve);
    // Ended here so that the hook and the send are not part of the measured reservation.
    reserving.end();
    // The existing row belongs to an earlier call and is left as it is.
    if (!fresh)
        throw LocalCoreError::alreadyReserved();

    // One try block for all that happens between the commit and the send: a failed step, a hook
    // that throws, a lost connection and a cancellation settle the row in the same way.
    try {
        if (stopped)
            std::rethrow_exception(stopped);
        if (onReserved)
            co_await onReserved(command);
        // The hook may have waited for long, so the generation, the preparation and the
        // cancellation are looked at again right before the send.
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
        if (preparation)
            checkPreparation(*preparation, target);
        co_await async::throwIfCancelled();
    } catch (...) {
        // Kept to settle the row as failed, then rethrown.
        stopped = std::current_exception();
    }
    if (stopped) {
        // Nothing was sent, so "failed" is certain.
        CorePendingCommand failed = command;
        // Done on a copy and with an amount of 0, as no byte of the payload has left.
        failed.lifecycle = command.lifecycle.validate(CoreCommand::State::failed, 0);
        co_await database_->run([&failed](storage::CoreConversationDatabase& d) {
            storage::commands::saveCommand(d, failed, false);
        });
        std::rethrow_exception(stopped);
    }
    pelko_log::host().notice("Local command reserved %{public}s", {id->string()});
    // Awaited here instead of being handed to the caller, so the lease in this frame outlives the
    // send and the saved receipt.
    co_return co_await requestToReceipt(std::move(request), std::move(command), generation,
                                        std::move(preparation));
}

// ---- Receipts and refusals ----------------------------------------------------------------

analytics::Connection LocalCoreClient::analyticsConnection() const {
    if (profile_.connection.asDirect())
        return analytics::Connection::direct;
    if (profile_.connection.asRelay())
        return analytics::Connection::relay;
    return analytics::Connection::local;
}

// Only a settled receipt brings a measured duration and the host's build. The failure paths pass
// an unknown provider, build 0 and 0 milliseconds.
void LocalCoreClient::emitOutcome(analytics::Event event, analytics::Outcome outcome,
                                  analytics::Provider provider, std::uint32_t hostBuild,
                                  std::int64_t milliseconds) const {
    CoreProductAnalytics::Event e;
    e.kind = event;
    e.outcome = outcome;
    e.connection = analyticsConnection();
    e.provider = provider;
    e.hostBuild = hostBuild;
    e.durationMilliseconds = static_cast<std::uint32_t>(milliseconds);
    e.value = 1;
    analytics_.emit(e);
}

// Settles the reserved row in one of three ways. A fitting reply is saved by applyReceipt; a
// refusal before dispatch is saved as failed; any other error, a cancellation included, leaves the
// row as it was reserved. Both kinds of error reach the caller, so a Receipt is returned only for
// a reply that was accepted.
Awaitable<LocalCoreClient::Receipt>
LocalCoreClient::requestToReceipt(LocalCoreRequest request, CorePendingCommand command,
                                  Uuid generation,
                                  std::optional<LocalCoreDispatchPreparation> preparation) {
    platform::SignpostScope interval(commandSignposter(), "request_to_receipt");
    // Read again after applyReceipt, so the duration includes saving the receipt.
    const auto started = clock_->now();
    std::exception_ptr failure;
    try {
        // The reservation's lease is held until the receipt is saved.
        Reply reply =
            co_await sendHandingOverOwnerProof(request, generation, preparation, Lease::held);
        // Counted as soon as a reply is here, whatever its receipt says.
        recordSend();
        CorePendingCommand settled = co_await applyReceipt(reply.response, command);
        const auto provider = request.provider ? analytics::providerNamed(*request.provider)
                                               : analytics::Provider::unknown;
        // 0 stands for a host without a greeting or without a build number in it.
        const std::uint32_t build = hostHello_ ? hostHello_->hostBuild.value_or(0) : 0;
        const auto elapsed = measuredMilliseconds(clock_->now() - started);
        // The settled lifecycle picks the event, not the text of the reply. After "not_found" that
        // is the state the command was reserved with. Pending, partial and uncertain all count as
        // ambiguous.
        switch (settled.lifecycle.state) {
        case CoreCommand::State::draft:
            break;
        case CoreCommand::State::dispatched:
            emitOutcome(analytics::Event::commandAccepted, analytics::Outcome::succeeded, provider,
                        build, elapsed);
            break;
        case CoreCommand::State::failed:
            emitOutcome(analytics::Event::commandRefused, analytics::Outcome::failed, provider,
                        build, elapsed);
            break;
        default:
            emitOutcome(analytics::Event::receiptAmbiguous, analytics::Outcome::ambiguous, provider,
                        build, elapsed);
            break;
        }
        co_return Receipt{std::move(settled), std::move(reply.response)};
    } catch (...) {
        // Kept to settle the row and count the outcome, then rethrown.
        failure = std::current_exception();
    }
    const auto unknown = analytics::Provider::unknown;
    if (!refusedBeforeDispatch(failure)) {
        // The host may or may not have the command: the row stays uncertain for a later lookup.
        emitOutcome(analytics::Event::receiptAmbiguous, analytics::Outcome::ambiguous, unknown, 0,
                    0);
        std::rethrow_exception(failure);
    }
    // A permission refusal emits two events, this one and the general refusal after it.
    if (permissionRefusal(failure))
        emitOutcome(analytics::Event::commandPermissionDenied, analytics::Outcome::failed, unknown,
                    0, 0);
    emitOutcome(analytics::Event::commandRefused, analytics::Outcome::failed, unknown, 0, 0);
    CorePendingCommand failed = command;
    // The unsent command above was set to failed through validate; here the host has answered, so
    // the state goes in as the value of a confirm observation.
    failed.lifecycle = command.lifecycle.observe(
        CoreCommand::Observation::confirm, static_cast<std::uint64_t>(CoreCommand::State::failed));
    // Saved before the rethrow, so a caller that sees the refusal finds the row already settled.
    co_await database_->run([&failed](storage::CoreConversationDatabase& d) {
        storage::commands::saveCommand(d, failed, false);
    });
    pelko_log::host().notice("Local command refused before dispatch %{public}s",
                             {command.id.string()});
    std::rethrow_exception(failure);
}

// Applies a reply the caller already holds, with the same checks as a fresh send, but sends
// nothing and emits no analytics.
Awaitable<CorePendingCommand> LocalCoreClient::awaitReceipt(LocalCoreResponse response,
                                                            CorePendingCommand command) {
    auto body = [this, &response, &command]() { return applyReceipt(response, command); };
    co_return co_await hop(body);
}

// Builds the next row on a copy and saves it only after every check has passed, so a rejected
// reply leaves the stored row untouched. The target, the failures and the executable can be filled
// in once but not changed: the same value again is accepted, a different one is rejected.
Awaitable<CorePendingCommand> LocalCoreClient::applyReceipt(const LocalCoreResponse& response,
                                                            const CorePendingCommand& command) {
    // Comes before the ID check, so this reply needs no command ID. Nothing is saved.
    if (response.state && *response.state == "not_found")
        co_return command;
    requireResponse(response.commandID && *response.commandID == command.id.string());
    const std::optional<CoreCommand::State> observed = observedState(response.state);
    requireResponse(observed.has_value() && response.bytesWritten.has_value());
    std::optional<CoreSessionTarget> replied;
    if (response.target)
        replied = response.target->sessionTarget();

    const std::string& operation = command.operation;
    const bool failedState = *observed == CoreCommand::State::failed;
    // A known operation may be answered without a target; an unknown one must name a target on the
    // command's host. In both cases a target that the command already has must come back unchanged
    // if the reply names one.
    if (CoreCommand::isKnownOperation(operation)) {
        requireResponse(!command.target || command.target->host == command.host);
        if (replied) {
            requireResponse(replied->host == command.host);
            requireResponse(!command.target || *command.target == *replied);
        }
    } else {
        requireResponse(replied.has_value() && replied->host == command.host);
        requireResponse(!command.target || *command.target == *replied);
    }
    CorePendingCommand next = command;
    if (replied)
        next.target = replied;
    // Accepted only from a login that failed; with any other operation or state the whole reply is
    // rejected.
    if (response.accountFailure) {
        requireResponse(operation == "host.accounts.login" && failedState);
        requireResponse(!command.accountFailure ||
                        *command.accountFailure == *response.accountFailure);
        next.accountFailure = response.accountFailure;
    }
    if (response.launchFailure) {
        requireResponse(launchesSession(operation) && failedState);
        requireResponse(!command.launchFailure ||
                        *command.launchFailure == *response.launchFailure);
        next.launchFailure = response.launchFailure;
    }
    // Must be an absolute path. Unlike a launch failure it is not tied to the failed state.
    if (response.executable) {
        const std::string& path = *response.executable;
        requireResponse(launchesSession(operation) && path.starts_with('/') &&
                        path.size() <= kLongestExecutable);
        requireResponse(!command.executable || *command.executable == path);
        next.executable = path;
    }
    std::uint64_t amount = *response.bytesWritten;
    // A started session reports no payload bytes; its initial prompt went with the start.
    if (operation == "session.start" && *observed == CoreCommand::State::dispatched && amount == 0)
        amount = command.lifecycle.total;
    next.lifecycle = command.lifecycle.validate(*observed, amount);
    co_await database_->run([&next](storage::CoreConversationDatabase& d) {
        storage::commands::saveCommand(d, next, true);
    });
    pelko_log::host().notice(
        "Local receipt %{public}s state %{public}u",
        {next.id.string(), std::to_string(static_cast<std::uint32_t>(next.lifecycle.state))});
    co_return next;
}

} // namespace pelko
