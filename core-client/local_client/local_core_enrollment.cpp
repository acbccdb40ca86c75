// Enrolling this device with a host and following where it stands: each operation runs on an
// auxiliary client over a status-only connector, or, for the status stream, on a connection of
// its own.

#include "core-client/addressing/connection_error.h"
#include "core-client/frame_connection/core_enrollment_connector.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/async/task.h"
#include "core/policy/client_policy.h"

#include <chrono>

namespace pelko {

namespace asio = async::asio;
using async::Awaitable;

namespace {

constexpr std::uint32_t kPushedUpdate = 8;

std::int64_t wholeSeconds(std::chrono::system_clock::time_point moment) {
    // duration_cast cuts toward zero, as the host expects.
    return std::chrono::duration_cast<std::chrono::seconds>(moment.time_since_epoch()).count();
}

} // namespace

LocalCoreClient::EnrollmentConfiguration LocalCoreClient::enrollmentConfiguration(
    const std::optional<CoreEnrollmentInvitation>& invitation) const {
    auto enrollment = std::dynamic_pointer_cast<CoreEnrollmentConnector>(connector_);
    if (!enrollment)
        throwInvalidProfile();
    EnrollmentConfiguration configuration;
    if (const auto* direct = profile_.connection.asDirect()) {
        configuration.host = direct->hostID();
        configuration.reference = direct->credentialReference();
    } else if (const auto* relay = profile_.connection.asRelay()) {
        configuration.host = relay->hostID();
        configuration.reference = relay->credentialReference();
    } else {
        throwInvalidProfile();
    }
    configuration.credentials = enrollment->credentials();
    configuration.connector = enrollment->enrollmentConnector(profile_, invitation);
    return configuration;
}

template <class R>
Awaitable<R>
LocalCoreClient::withEnrollmentClient(std::optional<CoreEnrollmentInvitation> invitation,
                                      EnrollmentBody<R> body) {
    auto run = [this, &invitation, &body]() -> Awaitable<R> {
        const Uuid generation = connectionGeneration_;
        if (disconnecting_)
            throw LocalCoreError::disconnected();
        EnrollmentConfiguration configuration = enrollmentConfiguration(invitation);
        CoreDeviceCredential credential =
            co_await configuration.credentials->credential(configuration.reference);
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
        co_await async::throwIfCancelled();

        auto auxiliary =
            make(strand().get_inner_executor(), profile_, database_, configuration.connector);
        const Uuid key = Uuid::random();
        auxiliaryClients_.emplace(key, auxiliary);
        std::optional<R> result;
        std::exception_ptr failure;
        try {
            result.emplace(co_await body(auxiliary, configuration.host, credential.keyPair));
        } catch (...) {
            // Kept while the auxiliary client is taken down, and rethrown after it.
            failure = std::current_exception();
        }
        // Taken down whatever happened; a disconnect of this client may have done it already.
        co_await auxiliary->disconnect();
        auxiliaryClients_.erase(key);
        if (failure)
            std::rethrow_exception(failure);
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
        co_return std::move(*result);
    };
    co_return co_await hop(run);
}

template Awaitable<CoreEnrollmentResult>
    LocalCoreClient::withEnrollmentClient<CoreEnrollmentResult>(
        std::optional<CoreEnrollmentInvitation>, EnrollmentBody<CoreEnrollmentResult>);
template Awaitable<CoreDeviceStatus>
    LocalCoreClient::withEnrollmentClient<CoreDeviceStatus>(std::optional<CoreEnrollmentInvitation>,
                                                            EnrollmentBody<CoreDeviceStatus>);

Awaitable<void> LocalCoreClient::disconnectAuxiliaryClients() {
    auto taken = std::exchange(auxiliaryClients_, {});
    for (auto& [key, auxiliary] : taken)
        co_await auxiliary->disconnect();
}

Awaitable<std::size_t> LocalCoreClient::auxiliaryClientCount() {
    auto body = [this]() -> Awaitable<std::size_t> { co_return auxiliaryClients_.size(); };
    co_return co_await hop(body);
}

Awaitable<CoreEnrollmentResult> LocalCoreClient::enrollDevice(CoreEnrollmentInvitation invitation,
                                                              std::string name, Uuid commandID,
                                                              CoreDeviceKind kind,
                                                              ReservedHook onReserved) {
    if (!CoreClientPolicy::isValidDisplayName(name))
        throwInvalidProfile();
    const CoreHostProfile profile = profile_;
    LocalCoreRequest request("device.enroll", commandID);
    request.name = std::move(name);
    request.permission = invitation.permission();
    request.expiresAt = wholeSeconds(invitation.expiresAt());
    request.deviceKind = kind;
    EnrollmentBody<CoreEnrollmentResult> body =
        [request, commandID, onReserved,
         profile](std::shared_ptr<LocalCoreClient> auxiliary, CoreIdentity host,
                  NoiseKeyPair keyPair) -> Awaitable<CoreEnrollmentResult> {
        // No payload travels with an enrollment: nothing to count as written.
        Receipt receipt = co_await auxiliary->sendReservedCommand(request, 0, std::nullopt,
                                                                  std::nullopt, onReserved);
        CoreDeviceStatus status = deviceStatusOfReply(receipt.response, host, keyPair.publicKey);
        status.requirePinnedTrust(profile);
        if (!status.enrollmentCommandID || *status.enrollmentCommandID != commandID)
            throw LocalCoreError::wrongResponse();
        co_return CoreEnrollmentResult{std::move(status), std::move(receipt.command)};
    };
    co_return co_await withEnrollmentClient(std::move(invitation), std::move(body));
}

Awaitable<CoreEnrollmentResult> LocalCoreClient::enrollmentStatus(Uuid commandID) {
    const CoreHostProfile profile = profile_;
    auto database = database_;
    EnrollmentBody<CoreEnrollmentResult> body =
        [commandID, profile, database](std::shared_ptr<LocalCoreClient> auxiliary,
                                       CoreIdentity host,
                                       NoiseKeyPair keyPair) -> Awaitable<CoreEnrollmentResult> {
        Reply reply =
            co_await auxiliary->sendRequest(LocalCoreRequest("device.status", Uuid::random()));
        CoreDeviceStatus status = deviceStatusOfFields(reply.response, host, keyPair.publicKey);
        status.requirePinnedTrust(profile);
        if (status.enrollmentCommandID && *status.enrollmentCommandID != commandID)
            throw LocalCoreError::wrongResponse();
        auto read = [commandID, host](storage::CoreConversationDatabase& d) {
            return d.clientCommand(commandID, host);
        };
        std::optional<CorePendingCommand> kept = co_await database->run(read);
        if (!kept)
            co_return CoreEnrollmentResult{std::move(status), std::nullopt};
        if (kept->operation != "device.enroll" || kept->target)
            throw LocalCoreError::wrongResponse();
        ReceiptLookup receipt = co_await auxiliary->commandReceipt(std::move(*kept), 0);
        co_return CoreEnrollmentResult{std::move(status), std::move(receipt.command)};
    };
    co_return co_await withEnrollmentClient(std::nullopt, std::move(body));
}

Awaitable<CoreDeviceStatus> LocalCoreClient::deviceStatus() {
    const CoreHostProfile profile = profile_;
    EnrollmentBody<CoreDeviceStatus> body =
        [profile](std::shared_ptr<LocalCoreClient> auxiliary, CoreIdentity host,
                  NoiseKeyPair keyPair) -> Awaitable<CoreDeviceStatus> {
        Reply reply =
            co_await auxiliary->sendRequest(LocalCoreRequest("device.status", Uuid::random()));
        CoreDeviceStatus status = deviceStatusOfFields(reply.response, host, keyPair.publicKey);
        status.requirePinnedTrust(profile);
        co_return status;
    };
    co_return co_await withEnrollmentClient(std::nullopt, std::move(body));
}

std::shared_ptr<async::AsyncStream<CoreDeviceStatus>> LocalCoreClient::deviceStatusUpdates() {
    auto stream = std::make_shared<async::AsyncStream<CoreDeviceStatus>>(async::Buffering::newest);
    std::weak_ptr<LocalCoreClient> weak = shared_from_this();
    auto run = [weak, stream]() -> Awaitable<void> {
        auto client = weak.lock();
        if (!client) {
            stream->fail(std::make_exception_ptr(LocalCoreError::disconnected()));
            co_return;
        }
        std::exception_ptr failure;
        try {
            co_await client->followDeviceStatus(stream);
        } catch (...) {
            // Kept to end the stream with it once the client is released.
            failure = async::normalizedError(std::current_exception());
        }
        client.reset();
        asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (!failure || state.cancelled() != asio::cancellation_type::none ||
            async::isCancellation(failure))
            stream->finish();
        else
            stream->fail(failure);
    };
    auto task = async::spawnTask(strand().get_inner_executor(), async::emptyContext(), run);
    stream->onTermination([task](async::Termination) { task.cancel(); });
    return stream;
}

Awaitable<void>
LocalCoreClient::followDeviceStatus(std::shared_ptr<async::AsyncStream<CoreDeviceStatus>> stream) {
    auto subscribe = [this, stream]() -> Awaitable<void> {
        EnrollmentConfiguration configuration = enrollmentConfiguration(std::nullopt);
        CoreDeviceCredential credential =
            co_await configuration.credentials->credential(configuration.reference);
        const Bytes device = credential.keyPair.publicKey;
        std::shared_ptr<CoreFrameConnection> connection =
            co_await configuration.connector->connect();
        std::exception_ptr failure;
        try {
            const Uuid id = Uuid::random();
            LocalCoreRequest request("device.status.subscribe", id);
            LocalCoreFrame first = co_await connection->request(request, id);
            LocalCoreResponse response = decodeResponse(first, id);
            CoreDeviceStatus status = deviceStatusOfFields(response, configuration.host, device);
            status.requirePinnedTrust(profile_);
            stream->yield(std::move(status));
            for (;;) {
                asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
                if (state.cancelled() != asio::cancellation_type::none)
                    break;
                // A cancellation while this waits shuts the connection down, which ends it.
                LocalCoreFrame pushed = co_await connection->receive();
                if (pushed.kind != kPushedUpdate || !pushed.correlates(id))
                    throw LocalCoreError::wrongResponse();
                LocalCoreResponse update = LocalCoreResponse::decode(pushed.body);
                if (!update.id || *update.id != id.string() || !update.succeeded || !update.host ||
                    !update.device || !update.state || !deviceState(*update.state))
                    throw LocalCoreError::wrongResponse();
                CoreDeviceStatus next = deviceStatusOfFields(update, configuration.host, device);
                next.requirePinnedTrust(profile_);
                stream->yield(std::move(next));
            }
        } catch (...) {
            // Kept while the connection is shut, and rethrown after it.
            failure = std::current_exception();
        }
        connection->shutdown();
        co_await asio::this_coro::reset_cancellation_state();
        co_await connection->close();
        if (failure)
            std::rethrow_exception(failure);
    };
    co_await hop(subscribe);
}

} // namespace pelko
