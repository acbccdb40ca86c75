// Enrolling this device with a host and following where it stands: each operation runs on an
// auxiliary client over a status-only connector, or, for the status stream, on a connection of
// its own.

#include "core-client/local_client/local_core_enrollment.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/frame_connection/core_enrollment_connector.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/async/cancellation.h"
#include "core/async/task.h"
#include "core/policy/client_policy.h"

#include <chrono>

namespace pelko::local_client::enrollment {

namespace asio = async::asio;
using async::Awaitable;
using Receipt = LocalCoreClient::Receipt;
using Reply = LocalCoreClient::Reply;

namespace {

// The frame kind followDeviceStatus requires of each frame after the answer to its subscription;
// another kind ends the stream with wrongResponse.
constexpr std::uint32_t kPushedUpdate = 8;

// A moment 1.9 seconds after the epoch gives 1, so for times after the epoch the expiry sent is
// never later than the invitation's own.
std::int64_t wholeSeconds(std::chrono::system_clock::time_point moment) {
    // duration_cast cuts toward zero, as the host expects.
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

// Opens a connection of its own, subscribes on it, and yields the first answer and then each
// pushed update to `stream`. It returns normally when it sees a cancellation between frames and
// throws on other endings; either way the connection is closed first. Ending the stream is left to
// deviceStatusUpdates.
Awaitable<void> followDeviceStatus(LocalCoreClient& client,
                                   std::shared_ptr<async::AsyncStream<CoreDeviceStatus>> stream) {
    auto subscribe = [&client, stream]() -> Awaitable<void> {
        // The configuration, the credential and the connect come before the try block: if one of
        // them throws, there is no connection here to close.
        CoreEnrollmentConfiguration configuration = enrollmentConfiguration(client, std::nullopt);
        CoreDeviceCredential credential =
            co_await configuration.credentials->credential(configuration.reference);
        const Bytes device = credential.keyPair.publicKey;
        std::shared_ptr<CoreFrameConnection> connection =
            co_await configuration.connector->connect();
        std::exception_ptr failure;
        try {
            // This one id ties the subscription together: the first answer is decoded against it,
            // and each later push must correlate with it.
            const Uuid id = Uuid::random();
            LocalCoreRequest request("device.status.subscribe", id);
            LocalCoreFrame first = co_await LocalCoreClient::requestOver(*connection, request, id);
            LocalCoreResponse response = LocalCoreClient::decodeResponse(first, id);
            CoreDeviceStatus status = deviceStatusOfFields(response, configuration.host, device);
            // The trust check stands before the yield, here and in the loop, so that a status that
            // fails it never reaches the reader.
            status.requirePinnedTrust(client.profile());
            stream->yield(std::move(status));
            for (;;) {
                // Looked at before each wait. Leaving the loop this way sets no failure, so the
                // function returns normally once the connection is closed.
                asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
                if (state.cancelled() != asio::cancellation_type::none)
                    break;
                // A cancellation while this waits shuts the connection down, which ends it.
                LocalCoreFrame pushed = co_await connection->receive();
                if (pushed.kind != kPushedUpdate || !pushed.correlates(id))
                    throw LocalCoreError::wrongResponse();
                LocalCoreResponse update = LocalCoreResponse::decode(pushed.body);
                // The id is checked again in the body, besides the frame's own correlation. Host,
                // device and state must all be present and the state must be one deviceState
                // recognises, so a push with an unknown state word ends the stream instead of
                // being passed over.
                if (!update.id || *update.id != id.string() || !update.succeeded || !update.host ||
                    !update.device || !update.state || !deviceState(*update.state))
                    throw LocalCoreError::wrongResponse();
                CoreDeviceStatus next = deviceStatusOfFields(update, configuration.host, device);
                next.requirePinnedTrust(client.profile());
                stream->yield(std::move(next));
            }
        } catch (...) {
            // Kept while the connection is shut, and rethrown after it.
            failure = std::current_exception();
        }
        // The clean-up stands after the handler because C++ does not allow co_await inside a catch
        // block.
        connection->shutdown();
        // Clears a cancellation that has already arrived; otherwise awaiting the close would throw
        // and the connection would not be closed in full.
        co_await asio::this_coro::reset_cancellation_state();
        co_await connection->close();
        if (failure)
            std::rethrow_exception(failure);
    };
    co_await client.onStrand(subscribe);
}

} // namespace

// Gathers what an enrollment exchange needs: the host and credential reference from the profile,
// the credentials and a connector from the client's own connector. The status operations pass no
// invitation; enrollDevice passes the one it was given.
CoreEnrollmentConfiguration
enrollmentConfiguration(const LocalCoreClient& client,
                        const std::optional<CoreEnrollmentInvitation>& invitation) {
    // The cast gives null when the client's connector is of another type, and that is reported as
    // an invalid profile.
    auto enrollment = std::dynamic_pointer_cast<CoreEnrollmentConnector>(client.connector());
    const CoreHostProfile& profile = client.profile();
    if (!enrollment)
        throwInvalidProfile();
    CoreEnrollmentConfiguration configuration;
    if (const auto* direct = profile.connection.asDirect()) {
        configuration.host = direct->hostID();
        configuration.reference = direct->credentialReference();
    } else if (const auto* relay = profile.connection.asRelay()) {
        configuration.host = relay->hostID();
        configuration.reference = relay->credentialReference();
    } else {
        throwInvalidProfile();
    }
    configuration.credentials = enrollment->credentials();
    configuration.connector = enrollment->enrollmentConnector(profile, invitation);
    return configuration;
}

// Runs `body` on a temporary auxiliary client and returns its result. It works on the strand of
// `client`, fixes the connection generation at the start and throws disconnected if that has moved
// by the time the result is ready. The auxiliary client is disconnected and released before the
// result or the failure is passed on.
template <class R>
Awaitable<R> withEnrollmentClient(LocalCoreClient& client,
                                  std::optional<CoreEnrollmentInvitation> invitation,
                                  EnrollmentBody<R> body) {
    auto run = [&client, &invitation, &body]() -> Awaitable<R> {
        const Uuid generation = client.connectionGeneration();
        if (client.generationMoved(generation))
            throw LocalCoreError::disconnected();
        CoreEnrollmentConfiguration configuration = enrollmentConfiguration(client, invitation);
        CoreDeviceCredential credential =
            co_await configuration.credentials->credential(configuration.reference);
        // The credential read suspends, and the generation may have moved meanwhile. Checking
        // again here avoids making an auxiliary client for a connection that is gone.
        if (client.generationMoved(generation))
            throw LocalCoreError::disconnected();
        // The last point at which a cancellation can leave without any auxiliary client to take
        // down.
        co_await async::throwIfCancelled();

        // It gets this client's profile and database but the enrollment connector, so commands it
        // reserves can be found later through `client.database()`, as enrollmentStatus does. Its
        // executor is the one beneath this client's strand, not the strand itself.
        auto auxiliary =
            LocalCoreClient::make(client.taskStrand().get_inner_executor(), client.profile(),
                                  client.database(), configuration.connector);
        // Held with no await since it was made, so a disconnect of this client cannot slip in
        // before it is registered.
        const Uuid key = client.holdAuxiliaryClient(auxiliary);
        // Filled inside the try block and read after the clean-up; it is empty only when `failure`
        // is set, which is rethrown before the dereference below.
        std::optional<R> result;
        std::exception_ptr failure;
        try {
            result.emplace(co_await body(auxiliary, configuration.host, credential.keyPair));
        } catch (...) {
            // Kept while the auxiliary client is taken down, and rethrown after it.
            failure = std::current_exception();
        }
        // Taken down whatever happened; a disconnect of this client may have done it already. A
        // cancelled caller takes it down too: its cancellation is kept in the failure and
        // cleared here, since a cancelled coroutine cannot await the disconnect.
        co_await asio::this_coro::reset_cancellation_state();
        co_await auxiliary->disconnect();
        // Released after the disconnect has finished, so it stays registered for as long as it is
        // being taken down.
        client.releaseAuxiliaryClient(key);
        // The body's own error goes first: if it failed and the generation moved as well, the
        // caller sees the body's error and not disconnected.
        if (failure)
            std::rethrow_exception(failure);
        // Discards even a finished result. For an enrollment this means disconnected can be thrown
        // although the host accepted the command; enrollmentStatus with the same command id can
        // then tell.
        if (client.generationMoved(generation))
            throw LocalCoreError::disconnected();
        co_return std::move(*result);
    };
    co_return co_await client.onStrand(run);
}

// The template's body is in this source file, so each result type used from another one needs an
// explicit instantiation like these two.
template Awaitable<CoreEnrollmentResult>
withEnrollmentClient<CoreEnrollmentResult>(LocalCoreClient&,
                                           std::optional<CoreEnrollmentInvitation>,
                                           EnrollmentBody<CoreEnrollmentResult>);
template Awaitable<CoreDeviceStatus>
withEnrollmentClient<CoreDeviceStatus>(LocalCoreClient&, std::optional<CoreEnrollmentInvitation>,
                                       EnrollmentBody<CoreDeviceStatus>);

// Reads the count on the client's strand, where withEnrollmentClient also adds and removes its
// entries.
Awaitable<std::size_t> auxiliaryClientCount(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<std::size_t> { co_return client.auxiliaryClients(); };
    co_return co_await client.onStrand(body);
}

// Sends the enrollment as a reserved command on an auxiliary client, then requires the status in
// the reply to pass the profile's trust check and to name this very command. The result pairs that
// status with the command from the receipt.
Awaitable<CoreEnrollmentResult> enrollDevice(LocalCoreClient& client,
                                             CoreEnrollmentInvitation invitation, std::string name,
                                             Uuid commandID, CoreDeviceKind kind,
                                             ReservedHook onReserved) {
    if (!CoreClientPolicy::isValidDisplayName(name))
        throwInvalidProfile();
    const CoreHostProfile profile = client.profile();
    LocalCoreRequest request("device.enroll", commandID);
    request.name = std::move(name);
    // Permission and expiry are copied from the invitation here, before it is moved into
    // withEnrollmentClient at the end.
    request.permission = invitation.permission();
    request.expiresAt = wholeSeconds(invitation.expiresAt());
    request.deviceKind = kind;
    // Captures by value, so the body depends on none of this function's locals; the request is
    // copied again for the send.
    EnrollmentBody<CoreEnrollmentResult> body =
        [request, commandID, onReserved,
         profile](std::shared_ptr<LocalCoreClient> auxiliary, CoreIdentity host,
                  NoiseKeyPair keyPair) -> Awaitable<CoreEnrollmentResult> {
        // No payload travels with an enrollment: nothing to count as written.
        Receipt receipt = co_await auxiliary->sendReservedCommand(request, 0, std::nullopt,
                                                                  std::nullopt, onReserved);
        CoreDeviceStatus status = deviceStatusOfReply(receipt.response, host, keyPair.publicKey);
        status.requirePinnedTrust(profile);
        // A status without a command id is refused too, which is stricter than enrollmentStatus.
        if (!status.enrollmentCommandID || *status.enrollmentCommandID != commandID)
            throw LocalCoreError::wrongResponse();
        co_return CoreEnrollmentResult{std::move(status), std::move(receipt.command)};
    };
    co_return co_await withEnrollmentClient(client, std::move(invitation), std::move(body));
}

// Asks the host for the device's status, then looks for the enrollment command in the local
// database. With no row kept, the result is the status alone; with one, the command comes from a
// fresh receipt lookup.
Awaitable<CoreEnrollmentResult> enrollmentStatus(LocalCoreClient& client, Uuid commandID) {
    const CoreHostProfile profile = client.profile();
    auto database = client.database();
    EnrollmentBody<CoreEnrollmentResult> body =
        [commandID, profile, database](std::shared_ptr<LocalCoreClient> auxiliary,
                                       CoreIdentity host,
                                       NoiseKeyPair keyPair) -> Awaitable<CoreEnrollmentResult> {
        Reply reply =
            co_await auxiliary->sendRequest(LocalCoreRequest("device.status", Uuid::random()));
        CoreDeviceStatus status = deviceStatusOfFields(reply.response, host, keyPair.publicKey);
        status.requirePinnedTrust(profile);
        // An absent id is accepted here; only a status that names a different command is refused.
        if (status.enrollmentCommandID && *status.enrollmentCommandID != commandID)
            throw LocalCoreError::wrongResponse();
        auto read = [commandID, host](storage::CoreConversationDatabase& d) {
            return storage::commands::clientCommand(d, commandID, host);
        };
        // The row is looked up by command id and host together, so the same id kept for another
        // host does not count.
        std::optional<CorePendingCommand> kept = co_await database->run(read);
        if (!kept)
            co_return CoreEnrollmentResult{std::move(status), std::nullopt};
        // The caller's id may belong to some other command. A row that is not an enrollment, or
        // that names a session target, is refused before the host is asked for a receipt.
        if (kept->operation != "device.enroll" || kept->target)
            throw LocalCoreError::wrongResponse();
        sessions::ReceiptLookup receipt =
            co_await sessions::commandReceipt(*auxiliary, std::move(*kept), 0);
        co_return CoreEnrollmentResult{std::move(status), std::move(receipt.command)};
    };
    co_return co_await withEnrollmentClient(client, std::nullopt, std::move(body));
}

// Like enrollmentStatus, but it compares no command id and looks up no stored command.
Awaitable<CoreDeviceStatus> deviceStatus(LocalCoreClient& client) {
    const CoreHostProfile profile = client.profile();
    EnrollmentBody<CoreDeviceStatus> body =
        [profile](std::shared_ptr<LocalCoreClient> auxiliary, CoreIdentity host,
                  NoiseKeyPair keyPair) -> Awaitable<CoreDeviceStatus> {
        Reply reply =
            co_await auxiliary->sendRequest(LocalCoreRequest("device.status", Uuid::random()));
        CoreDeviceStatus status = deviceStatusOfFields(reply.response, host, keyPair.publicKey);
        status.requirePinnedTrust(profile);
        co_return status;
    };
    co_return co_await withEnrollmentClient(client, std::nullopt, std::move(body));
}

// Returns the stream at once and fills it from a task that runs followDeviceStatus. The task ends
// the stream, with an error only if the failure was not a cancellation.
std::shared_ptr<async::AsyncStream<CoreDeviceStatus>> deviceStatusUpdates(LocalCoreClient& client) {
    auto stream = std::make_shared<async::AsyncStream<CoreDeviceStatus>>(async::Buffering::newest);
    // The client must already be owned by a shared_ptr for this call. The weak pointer means a
    // task that has not started yet does not keep the client alive; if the client is gone by then,
    // the stream fails with disconnected.
    std::weak_ptr<LocalCoreClient> weak = client.shared_from_this();
    auto run = [weak, stream]() -> Awaitable<void> {
        auto held = weak.lock();
        if (!held) {
            stream->fail(std::make_exception_ptr(LocalCoreError::disconnected()));
            co_return;
        }
        std::exception_ptr failure;
        try {
            co_await followDeviceStatus(*held, stream);
        } catch (...) {
            // Kept to end the stream with it once the client is released.
            failure = async::normalizedError(std::current_exception());
        }
        // Gives up the client before ending the stream, so a reader that sees the end does not
        // find this task still holding it.
        held.reset();
        asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        // Cancellation is tested on the task and on the error, since closing the connection may
        // surface as an ordinary error; both count as a normal end.
        if (!failure || state.cancelled() != asio::cancellation_type::none ||
            async::isCancellation(failure))
            stream->finish();
        else
            stream->fail(failure);
    };
    // Started on the executor beneath the strand; followDeviceStatus moves to the client's strand
    // by itself.
    auto task =
        async::spawnTask(client.taskStrand().get_inner_executor(), async::emptyContext(), run);
    // Ties the task to the stream: once the stream terminates, the task is cancelled and
    // followDeviceStatus closes its connection.
    stream->onTermination([task](async::Termination) { task.cancel(); });
    return stream;
}

} // namespace pelko::local_client::enrollment
