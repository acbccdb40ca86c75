// The host's relay route: its status, enabling the upgraded route and retiring the legacy one.
// The two changes are administration of this computer's host and go only over its local socket.

#include "core-client/local_client/local_core_relay.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"

namespace pelko::local_client::relay {

using async::Awaitable;
using ReservedHook = LocalCoreClient::ReservedHook;

Awaitable<CoreRelayStatus> relayStatusOnStrand(LocalCoreClient& client,
                                               ReportedHostCheck checkHost) {
    LocalCoreRequest request("relay.status", Uuid::random());
    LocalCoreClient::Reply reply =
        co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
    const LocalCoreResponse& r = reply.response;
    // Only the lower-case text of a 16-byte identity names a host.
    const auto named = r.host ? coreDataFromHex(*r.host) : std::nullopt;
    requireResponse(named && named->size() == 16 && coreHexString(*named) == *r.host);
    const CoreIdentity reported = CoreIdentity::fromHex(*r.host);
    checkHost(reported);
    requireResponse(r.relayStatus.has_value());
    auto key = r.hostPublicKey ? coreDataFromHex(*r.hostPublicKey) : std::nullopt;
    requireResponse(key && key->size() == 32);
    // A remote profile pinned the host's key; the local socket is the host itself.
    const CoreHostProfile& profile = client.profile();
    const Bytes* pinned = nullptr;
    if (const auto* direct = profile.connection.asDirect())
        pinned = &direct->hostPublicKey();
    else if (const auto* relay = profile.connection.asRelay())
        pinned = &relay->hostPublicKey();
    if (pinned && *pinned != *key)
        throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
    auto status = CoreRelayStatus::fromWire(*r.relayStatus, reported, *key);
    requireResponse(status.has_value());
    co_return std::move(*status);
}

Awaitable<CoreRelayStatus> relayStatus(LocalCoreClient& client) {
    auto body = [&client]() {
        return relayStatusOnStrand(client, [&client](const CoreIdentity& reported) {
            const std::optional<CoreIdentity>& host = client.connectedHost();
            requireResponse(host && *host == reported);
        });
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> enableUpgradedRelay(LocalCoreClient& client, Uuid commandID,
                                                  ReservedHook onReserved) {
    client.requireLocalAdministration();
    LocalCoreRequest request("relay.enable_v2", commandID);
    co_return (co_await client.sendReservedCommand(std::move(request), 0, std::nullopt,
                                                   std::nullopt, std::move(onReserved)))
        .command;
}

Awaitable<CorePendingCommand> retireLegacyRelay(LocalCoreClient& client,
                                                CoreRelayRetirementReview review, Uuid commandID,
                                                ReservedHook onReserved) {
    client.requireLocalAdministration();
    auto body = [&client, &review, commandID, &onReserved]() -> Awaitable<CorePendingCommand> {
        // The review names the host it was made for; any other one keeps its legacy route.
        const std::optional<CoreIdentity>& host = client.connectedHost();
        if (!host || *host != review.host)
            throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
        LocalCoreRequest request("relay.retire_legacy", commandID);
        request.relayRetirement = review.wire();
        requireResponse(request.relayRetirement.has_value());
        co_return (co_await client.sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                        std::nullopt, std::move(onReserved)))
            .command;
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::relay
