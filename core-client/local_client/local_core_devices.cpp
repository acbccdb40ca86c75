// The host's identity and its devices: two reads the host may hold for the owner's proof, and
// four commands, sent at most once, that invite, approve and revoke devices and withdraw
// invitations. Every reply is checked against the connected host before anything is returned.

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/policy/carrier_policy.h"

namespace pelko {

using async::Awaitable;

void LocalCoreClient::checkInviteLifetime(std::uint16_t lifetime) {
    if (lifetime < 1 || lifetime > CoreClientLimits::inviteLifetime())
        throw CoreConnectionError(CoreConnectionError::Case::invalidInvitation);
}

void LocalCoreClient::checkDeviceKey(const Bytes& publicKey) {
    if (publicKey.size() != 32)
        throwInvalidProfile();
}

std::string LocalCoreClient::checkedInvitationID(std::string_view invitationID) {
    const auto bytes = coreDataFromHex(invitationID);
    if (!bytes || bytes->size() != 16)
        throw CoreConnectionError(CoreConnectionError::Case::invalidInvitation);
    return coreHexString(*bytes);
}

Awaitable<CoreHostIdentity> LocalCoreClient::hostIdentity() {
    auto body = [this]() -> Awaitable<CoreHostIdentity> {
        LocalCoreRequest request("host.identity", Uuid::random());
        Reply reply = co_await sendHandingOverOwnerProof(request, connectionGeneration_);
        const LocalCoreResponse& r = reply.response;
        // The host writes its identity in lower case; any other text is not this host's answer.
        requireResponse(host_ && r.host && *r.host == host_->text());
        auto key = r.hostPublicKey ? coreDataFromHex(*r.hostPublicKey) : std::nullopt;
        requireResponse(key && key->size() == 32);
        co_return hostIdentityOfReply(r, *host_, std::move(*key));
    };
    co_return co_await hop(body);
}

Awaitable<CoreDeviceInventory> LocalCoreClient::deviceList() {
    auto body = [this]() -> Awaitable<CoreDeviceInventory> {
        LocalCoreRequest request("device.list", Uuid::random());
        Reply reply = co_await sendHandingOverOwnerProof(request, connectionGeneration_);
        co_return deviceInventoryOfReply(reply.response, reply.body, host_);
    };
    co_return co_await hop(body);
}

Awaitable<CoreEnrollmentInvitation>
LocalCoreClient::inviteDevice(CoreDevicePermission permission, std::uint16_t lifetime,
                              std::optional<CoreRelayEndpoint::Version> relayVersion,
                              std::optional<std::string> name, Uuid commandID,
                              ReservedHook onReserved) {
    checkInviteLifetime(lifetime);
    LocalCoreRequest request("device.invite", commandID);
    request.name = std::move(name);
    request.permission = permission;
    request.expiresIn = lifetime;
    request.relayVersion = relayVersion;
    auto body = [this, &request, permission, relayVersion,
                 &onReserved]() -> Awaitable<CoreEnrollmentInvitation> {
        Receipt receipt = co_await sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                        std::nullopt, std::move(onReserved));
        requireResponse(host_.has_value() && receipt.response.rawBody.has_value());
        auto invitation = CoreEnrollmentInvitation::fromResponseBody(*receipt.response.rawBody);
        requireResponse(invitation.hostID() == *host_ && invitation.permission() == permission);
        if (relayVersion)
            requireResponse(invitation.relay() && invitation.relay()->version() == *relayVersion);
        co_return invitation;
    };
    co_return co_await hop(body);
}

Awaitable<CoreDeviceStatus> LocalCoreClient::sendDeviceCommand(LocalCoreRequest request,
                                                               Bytes publicKey,
                                                               ReservedHook onReserved) {
    Receipt receipt = co_await sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                    std::nullopt, std::move(onReserved));
    requireResponse(host_ && receipt.response.deviceStatus);
    // The state is the host's to report; approving an unknown device answers "not_found".
    co_return deviceStatusOfWire(*receipt.response.deviceStatus, *host_, publicKey);
}

Awaitable<CoreDeviceStatus> LocalCoreClient::approveDevice(Bytes publicKey,
                                                           CoreDevicePermission permission,
                                                           Uuid commandID,
                                                           ReservedHook onReserved) {
    checkDeviceKey(publicKey);
    LocalCoreRequest request("device.approve", commandID);
    request.device = coreHexString(publicKey);
    request.permission = permission;
    auto body = [this, &request, &publicKey, &onReserved]() {
        return sendDeviceCommand(std::move(request), std::move(publicKey), std::move(onReserved));
    };
    co_return co_await hop(body);
}

Awaitable<CoreDeviceStatus> LocalCoreClient::revokeDevice(Bytes publicKey, Uuid commandID,
                                                          ReservedHook onReserved) {
    checkDeviceKey(publicKey);
    LocalCoreRequest request("device.revoke", commandID);
    request.device = coreHexString(publicKey);
    auto body = [this, &request, &publicKey, &onReserved]() {
        return sendDeviceCommand(std::move(request), std::move(publicKey), std::move(onReserved));
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::revokeInvitation(std::string invitationID,
                                                                Uuid commandID,
                                                                ReservedHook onReserved) {
    LocalCoreRequest request("device.invite.revoke", commandID);
    request.invitationID = checkedInvitationID(invitationID);
    co_return (co_await sendReservedCommand(std::move(request), 0, std::nullopt, std::nullopt,
                                            std::move(onReserved)))
        .command;
}

} // namespace pelko
