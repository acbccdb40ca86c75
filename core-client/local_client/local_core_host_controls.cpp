// The computer's status and controls.

#include "core-client/local_client/local_core_host_controls.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/json/json_reader.h"

namespace pelko::local_client::host_controls {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

namespace {

// Reads the computer's status and sends the commands that rename it, pause it or approve a
// project's hooks. Each command function fills only the fields its operation uses and hands the
// request to `sendHostCommand`, which goes through the client's reserved send and keeps only the
// command from the receipt. The status read is sent with the owner-proof hand-over instead, and
// its body is parsed only after the host has been compared.
Awaitable<CorePendingCommand> sendHostCommand(LocalCoreClient& client, LocalCoreRequest request,
                                              ReservedHook onReserved) {
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(
        std::move(request), 0, std::nullopt, std::nullopt, std::move(onReserved));
    co_return std::move(receipt.command);
}

} // namespace

Awaitable<CoreComputerStatus> hostStatus(LocalCoreClient& client) {
    Reply reply =
        co_await client.sendReadingOwnerProof(LocalCoreRequest("host.status", Uuid::random()));
    // Looked up after the send, because nothing here connects beforehand to learn the host's
    // identity.
    const std::optional<CoreIdentity> host = co_await client.knownHost();
    // No known host, a reply without a host and a different host fail alike.
    if (!host || !reply.response.host || *reply.response.host != host->text())
        throw LocalCoreError::wrongResponse();
    co_return CoreComputerStatus::fromJSON(json::parse(reply.body));
}

Awaitable<CorePendingCommand> renameHost(LocalCoreClient& client, std::string name, Uuid commandID,
                                         ReservedHook onReserved) {
    LocalCoreRequest request("host.rename", commandID);
    request.name = std::move(name);
    co_return co_await sendHostCommand(client, std::move(request), std::move(onReserved));
}

Awaitable<CorePendingCommand> setHostPaused(LocalCoreClient& client, bool paused, Uuid commandID,
                                            ReservedHook onReserved) {
    LocalCoreRequest request("host.pause", commandID);
    request.paused = paused;
    co_return co_await sendHostCommand(client, std::move(request), std::move(onReserved));
}

Awaitable<CorePendingCommand> approveRepositoryHooks(LocalCoreClient& client, std::string project,
                                                     std::string data, Uuid commandID) {
    LocalCoreRequest request("repo.approve_hooks", commandID);
    request.project = std::move(project);
    request.data = std::move(data);
    // The empty hook is passed because this command takes none from its caller, unlike the rename
    // and the pause.
    co_return co_await sendHostCommand(client, std::move(request), {});
}

} // namespace pelko::local_client::host_controls
