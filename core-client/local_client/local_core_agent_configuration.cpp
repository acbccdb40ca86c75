// A session's agent configuration: its status as the host reports it, and a change sent as a
// reserved command once the connected host is the session's and offers configuration changes.

#include "core-client/local_client/local_core_agent_configuration.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/journals/acp_configuration_operations.h"

#include <algorithm>

namespace pelko::local_client::agent_configuration {

using async::Awaitable;
using ACPCase = CoreACPConfigurationError::Case;
using Reply = LocalCoreClient::Reply;

namespace {

// An operation of the status must be about the requested session; its incarnation may be an
// earlier one, but must still be an identity.
void checkOperation(const std::optional<CoreACPConfigurationOperation>& operation,
                    const CoreSessionTarget& target) {
    // A status may lack either operation, and an absent one passes.
    if (!operation)
        return;
    const auto& wire = operation->target;
    const auto host = CoreIdentity::fromHex(wire.host);
    const auto session = CoreIdentity::fromHex(wire.session);
    CoreIdentity::fromHex(wire.incarnation);
    // Host and session are compared as parsed identities. An operation with the same two but
    // another incarnation passes, while one of another session is refused as wrongResponse.
    if (host != target.host || session != target.session)
        throw LocalCoreError::wrongResponse();
}

} // namespace

Awaitable<CoreACPConfigurationStatus> acpConfigurationStatus(LocalCoreClient& client,
                                                             CoreSessionTarget target,
                                                             std::optional<Uuid> expecting) {
    // The lambda borrows the parameters by reference. They live in this coroutine's frame, which
    // stays suspended at the final `co_await` until the body is done.
    auto body = [&client, &target, &expecting]() -> Awaitable<CoreACPConfigurationStatus> {
        LocalCoreRequest request("session.status", Uuid::random());
        request.target = LocalCoreTarget(target);
        if (expecting)
            request.configurationCommand = expecting->string();
        Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        auto& response = reply.response;
        // The reply must echo the requested target, so the status of another session is never
        // saved under this one. This test also guards the dereference of `acpConfiguration` just
        // below.
        if (!response.target || response.target->sessionTarget() != target ||
            response.provider != "acp" || !response.acpConfiguration)
            throw CoreACPConfigurationError(ACPCase::unavailable);
        CoreACPConfigurationStatus status = std::move(*response.acpConfiguration);
        // Both operations are checked before the save, so a status that names a foreign one leaves
        // the database untouched.
        checkOperation(status.pending, target);
        checkOperation(status.operation, target);
        // Only a differing operation is refused: when A is expected and the status reports B, this
        // throws, but a status without an operation is still saved and returned. `pending` is not
        // compared with the expected command.
        if (expecting && status.operation && status.operation->id != expecting->string())
            throw LocalCoreError::wrongResponse();
        // The save is awaited before the return, so the caller gets the status only once it is
        // stored, and a failing save surfaces instead of the status.
        co_await client.database()->run([&](storage::CoreConversationDatabase& d) {
            storage::acp_configurations::saveACPConfiguration(d, status, target);
        });
        co_return status;
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> configureACP(LocalCoreClient& client,
                                           CoreACPConfigurationChange change,
                                           CoreSessionTarget target, Uuid commandID,
                                           LocalCoreClient::ReservedHook hook) {
    auto body = [&client, &change, &target, commandID, &hook]() -> Awaitable<CorePendingCommand> {
        const CoreIdentity host = co_await client.connectOnStrand();
        // The capabilities are taken from a hello asked for now, after connecting, and that reply
        // must name the same host as the connection. A host that sends no capability list counts
        // as not offering the change, and `words` is tested before it is searched.
        Reply hello = co_await client.freshHello();
        const auto& words = hello.response.capabilities;
        const bool configurable =
            host == target.host && hello.response.host == host.text() && words &&
            std::find(words->begin(), words->end(), kACPConfiguration) != words->end();
        if (!configurable)
            throw CoreACPConfigurationError(ACPCase::unavailable);
        LocalCoreRequest request("session.configure", commandID);
        request.target = LocalCoreTarget(target);
        // The change and later the hook are moved out through the captured references, so the body
        // can run only once.
        request.configuration = std::move(change);
        auto receipt = co_await client.sendReservedCommand(std::move(request), 0, std::nullopt,
                                                           std::nullopt, std::move(hook));
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::agent_configuration
