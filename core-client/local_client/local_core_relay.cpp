// The host's relay route: its status, enabling the upgraded route and retiring the legacy one.
// The two changes are administration of this computer's host and go only over its local socket.

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"

namespace pelko {

using async::Awaitable;

void LocalCoreClient::requireLocalAdministration() const {
    if (!profile_.connection.asLocalSocket())
        throw LocalCoreError::refused("LocalAdminRequired");
}

Awaitable<CoreRelayStatus> LocalCoreClient::relayStatus() {
    auto body = [this]() -> Awaitable<CoreRelayStatus> {
        LocalCoreRequest request("relay.status", Uuid::random());
        Reply reply = co_await sendHandingOverOwnerProof(request, connectionGeneration_);
        const LocalCoreResponse& r = reply.response;
        requireResponse(host_ && r.host && *r.host == host_->text());
        requireResponse(r.relayStatus.has_value());
        auto key = r.hostPublicKey ? coreDataFromHex(*r.hostPublicKey) : std::nullopt;
        requireResponse(key && key->size() == 32);
        // A remote profile pinned the host's key; the local socket is the host itself.
        const Bytes* pinned = nullptr;
        if (const auto* direct = profile_.connection.asDirect())
            pinned = &direct->hostPublicKey();
        else if (const auto* relay = profile_.connection.asRelay())
            pinned = &relay->hostPublicKey();
        if (pinned && *pinned != *key)
            throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
        auto status = CoreRelayStatus::fromWire(*r.relayStatus, *host_, *key);
        requireResponse(status.has_value());
        co_return std::move(*status);
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::enableUpgradedRelay(Uuid commandID,
                                                                   ReservedHook onReserved) {
    requireLocalAdministration();
    LocalCoreRequest request("relay.enable_v2", commandID);
    co_return (co_await sendReservedCommand(std::move(request), 0, std::nullopt, std::nullopt,
                                            std::move(onReserved)))
        .command;
}

Awaitable<CorePendingCommand> LocalCoreClient::retireLegacyRelay(CoreRelayRetirementReview review,
                                                                 Uuid commandID,
                                                                 ReservedHook onReserved) {
    requireLocalAdministration();
    auto body = [this, &review, commandID, &onReserved]() -> Awaitable<CorePendingCommand> {
        // The review names the host it was made for; any other one keeps its legacy route.
        if (!host_ || *host_ != review.host)
            throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
        LocalCoreRequest request("relay.retire_legacy", commandID);
        request.relayRetirement = review.wire();
        requireResponse(request.relayRetirement.has_value());
        co_return (co_await sendReservedOnStrand(std::move(request), 0, std::nullopt, std::nullopt,
                                                 std::move(onReserved)))
            .command;
    };
    co_return co_await hop(body);
}

} // namespace pelko
