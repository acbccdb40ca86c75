// Device administration while a rotation of the host's key is under review: the plain requests
// sent over the local socket only, to the host the trust context names, under the generation the
// owner expects, and answered only by a host that proves it speaks with that generation.

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"

namespace pelko {

using async::Awaitable;

namespace {

[[noreturn]] void throwHostIdentityChanged() {
    throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
}

// The host must report this very rotation and authenticate as its candidate; at any stage.
void verifyOwnerTrust(const LocalCoreResponse& reply, const CoreTrustContext& trust) {
    if (!reply.trust)
        throwHostIdentityChanged();
    reply.trust->proves(trust, trust.host, trust.candidate.publicKey);
}

} // namespace

Awaitable<LocalCoreRequest> LocalCoreClient::ownerTrustRequest(std::string operation,
                                                               CoreTrustContext trust, Uuid id) {
    auto body = [this, &operation, &trust, id]() {
        return ownerTrustRequestOnStrand(std::move(operation), trust, id);
    };
    co_return co_await hop(body);
}

Awaitable<LocalCoreRequest>
LocalCoreClient::ownerTrustRequestOnStrand(std::string operation, const CoreTrustContext& trust,
                                           Uuid id) {
    requireLocalAdministration();
    const CoreIdentity connected = co_await connectOnStrand();
    if (connected != trust.host)
        throwHostIdentityChanged();
    LocalCoreRequest request(std::move(operation), id);
    request.trustGeneration =
        CoreOwnerTrustSelector{coreHexString(trust.candidate.id), trust.candidate.serial};
    co_return request;
}

Awaitable<LocalCoreClient::Reply>
LocalCoreClient::sendOwnerTrustRead(std::string operation, const CoreTrustContext& trust) {
    LocalCoreRequest request =
        co_await ownerTrustRequestOnStrand(std::move(operation), trust, Uuid::random());
    const Uuid generation = connectionGeneration_;
    Reply reply = co_await sendHandingOverOwnerProof(request, generation);
    verifyOwnerTrust(reply.response, trust);
    co_return reply;
}

Awaitable<LocalCoreClient::Receipt>
LocalCoreClient::sendOwnerTrustCommand(LocalCoreRequest request, const CoreTrustContext& trust,
                                       ReservedHook onReserved) {
    Receipt receipt = co_await sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                    std::nullopt, std::move(onReserved));
    verifyOwnerTrust(receipt.response, trust);
    co_return receipt;
}

Awaitable<CoreHostIdentity> LocalCoreClient::hostIdentity(CoreTrustContext trust) {
    auto body = [this, &trust]() -> Awaitable<CoreHostIdentity> {
        Reply reply = co_await sendOwnerTrustRead("host.identity", trust);
        const LocalCoreResponse& r = reply.response;
        if (!r.host || *r.host != trust.host.text())
            throwHostIdentityChanged();
        const auto key = r.hostPublicKey ? coreDataFromHex(*r.hostPublicKey) : std::nullopt;
        if (!key || *key != trust.candidate.publicKey)
            throwHostIdentityChanged();
        co_return hostIdentityOfReply(r, trust.host, trust.candidate.publicKey);
    };
    co_return co_await hop(body);
}

Awaitable<CoreDeviceInventory> LocalCoreClient::deviceList(CoreTrustContext trust) {
    auto body = [this, &trust]() -> Awaitable<CoreDeviceInventory> {
        Reply reply = co_await sendOwnerTrustRead("device.list", trust);
        const auto& raw = reply.response.rawBody;
        co_return deviceInventoryOfReply(reply.response,
                                         raw ? std::optional<ByteView>(*raw) : std::nullopt,
                                         trust.host, CoreViewerReading::ignored);
    };
    co_return co_await hop(body);
}

Awaitable<CoreEnrollmentInvitation>
LocalCoreClient::inviteDevice(CoreTrustContext trust, CoreDevicePermission permission,
                              std::uint16_t expiresIn, std::optional<std::string> name,
                              Uuid commandID, ReservedHook onReserved) {
    checkInviteLifetime(expiresIn);
    auto body = [this, &trust, permission, expiresIn, &name, commandID,
                 &onReserved]() -> Awaitable<CoreEnrollmentInvitation> {
        using Version = CoreRelayEndpoint::Version;
        LocalCoreRequest request =
            co_await ownerTrustRequestOnStrand("device.invite", trust, commandID);
        request.permission = permission;
        request.expiresIn = expiresIn;
        request.name = std::move(name);
        // A rotation under review only ever invites over the self-certifying route.
        request.relayVersion = Version::selfCertifying;
        Receipt receipt =
            co_await sendOwnerTrustCommand(std::move(request), trust, std::move(onReserved));
        requireResponse(receipt.response.rawBody.has_value());
        auto invitation = CoreEnrollmentInvitation::fromResponseBody(*receipt.response.rawBody);
        requireResponse(invitation.hostID() == trust.host && invitation.trust() == trust &&
                        invitation.permission() == permission);
        requireResponse(!invitation.relay() ||
                        invitation.relay()->version() == Version::selfCertifying);
        co_return invitation;
    };
    co_return co_await hop(body);
}

Awaitable<CoreDeviceStatus> LocalCoreClient::sendOwnerTrustDeviceCommand(
    std::string operation, const CoreTrustContext& trust, Bytes publicKey,
    std::optional<CoreDevicePermission> permission, Uuid commandID, ReservedHook onReserved) {
    LocalCoreRequest request =
        co_await ownerTrustRequestOnStrand(std::move(operation), trust, commandID);
    checkDeviceKey(publicKey);
    request.device = coreHexString(publicKey);
    request.permission = permission;
    Receipt receipt =
        co_await sendOwnerTrustCommand(std::move(request), trust, std::move(onReserved));
    co_return deviceStatusOfReply(receipt.response, trust.host, publicKey);
}

Awaitable<CoreDeviceStatus> LocalCoreClient::approveDevice(CoreTrustContext trust, Bytes publicKey,
                                                           CoreDevicePermission permission,
                                                           Uuid commandID,
                                                           ReservedHook onReserved) {
    auto body = [this, &trust, &publicKey, permission, commandID, &onReserved]() {
        return sendOwnerTrustDeviceCommand("device.approve", trust, std::move(publicKey),
                                           permission, commandID, std::move(onReserved));
    };
    co_return co_await hop(body);
}

Awaitable<CoreDeviceStatus> LocalCoreClient::revokeDevice(CoreTrustContext trust, Bytes publicKey,
                                                          Uuid commandID, ReservedHook onReserved) {
    auto body = [this, &trust, &publicKey, commandID, &onReserved]() {
        return sendOwnerTrustDeviceCommand("device.revoke", trust, std::move(publicKey),
                                           std::nullopt, commandID, std::move(onReserved));
    };
    co_return co_await hop(body);
}

Awaitable<CorePendingCommand> LocalCoreClient::revokeInvitation(CoreTrustContext trust,
                                                                std::string invitationID,
                                                                Uuid commandID,
                                                                ReservedHook onReserved) {
    std::string checked = checkedInvitationID(invitationID);
    auto body = [this, &trust, &checked, commandID,
                 &onReserved]() -> Awaitable<CorePendingCommand> {
        LocalCoreRequest request =
            co_await ownerTrustRequestOnStrand("device.invite.revoke", trust, commandID);
        request.invitationID = std::move(checked);
        Receipt receipt =
            co_await sendOwnerTrustCommand(std::move(request), trust, std::move(onReserved));
        co_return std::move(receipt.command);
    };
    co_return co_await hop(body);
}

} // namespace pelko
