// The host's identity and its devices: two reads the host may hold for the owner's proof, and
// four commands, sent at most once, that invite, approve and revoke devices and withdraw
// invitations. Every reply is checked against the connected host before anything is returned.

#include "core-client/local_client/local_core_devices.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/policy/carrier_policy.h"

namespace pelko::local_client::devices {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;
using Receipt = LocalCoreClient::Receipt;

// Both ends of the range are allowed: 1 passes, and so does the limit itself, while 0 is refused.
void checkInviteLifetime(std::uint16_t lifetime) {
    if (lifetime < 1 || lifetime > CoreClientLimits::inviteLifetime())
        throw CoreConnectionError(CoreConnectionError::Case::invalidInvitation);
}

// Looks at the length alone; whether the 32 bytes are a key the host knows is answered by the
// host's reply.
void checkDeviceKey(const Bytes& publicKey) {
    if (publicKey.size() != 32)
        throwInvalidProfile();
}

// Decodes the text and encodes it again, so that either case ends up as one spelling: 32 digits of
// "AB" repeated come back as "ab" repeated. Text that does not decode and text of another length
// get the same error.
std::string checkedInvitationID(std::string_view invitationID) {
    const auto bytes = coreDataFromHex(invitationID);
    if (!bytes || bytes->size() != 16)
        throw CoreConnectionError(CoreConnectionError::Case::invalidInvitation);
    return coreHexString(*bytes);
}

// The whole exchange runs on the client's strand, where the generation is read for the send and
// the connected host is read again for the check of the reply.
Awaitable<CoreHostIdentity> hostIdentity(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<CoreHostIdentity> {
        LocalCoreRequest request("host.identity", Uuid::random());
        Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        const LocalCoreResponse& r = reply.response;
        // The host writes its identity in lower case; any other text is not this host's answer.
        requireResponse(client.connectedHost() && r.host &&
                        *r.host == client.connectedHost()->text());
        // A missing key and one that is not hexadecimal both become an empty optional, so the next
        // check refuses them together with a key of the wrong length.
        auto key = r.hostPublicKey ? coreDataFromHex(*r.hostPublicKey) : std::nullopt;
        requireResponse(key && key->size() == 32);
        // Dereferencing the connected host relies on the check above; nothing is awaited in
        // between, so keep it that way if a step is added.
        co_return hostIdentityOfReply(r, *client.connectedHost(), std::move(*key));
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreDeviceInventory> deviceList(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<CoreDeviceInventory> {
        LocalCoreRequest request("device.list", Uuid::random());
        Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        // The connected host is passed on as the optional it is, not dereferenced here, together
        // with both the decoded response and the raw body.
        co_return deviceInventoryOfReply(reply.response, reply.body, client.connectedHost());
    };
    co_return co_await client.onStrand(body);
}

// Reserves and sends the invitation command, then compares the invitation in the reply with what
// was asked for. The lambda refers to this coroutine's locals, so the call has to be awaited here
// and not handed back to the caller unfinished.
Awaitable<CoreEnrollmentInvitation>
inviteDevice(LocalCoreClient& client, CoreDevicePermission permission, std::uint16_t lifetime,
             std::optional<CoreRelayEndpoint::Version> relayVersion,
             std::optional<std::string> name, Uuid commandID, ReservedHook onReserved) {
    checkInviteLifetime(lifetime);
    LocalCoreRequest request("device.invite", commandID);
    request.name = std::move(name);
    request.permission = permission;
    request.expiresIn = lifetime;
    request.relayVersion = relayVersion;
    auto body = [&client, &request, permission, relayVersion,
                 &onReserved]() -> Awaitable<CoreEnrollmentInvitation> {
        // Moves the request and the hook out of the enclosing coroutine, so `body` can run once
        // and no more.
        Receipt receipt = co_await client.sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                               std::nullopt, std::move(onReserved));
        // From here on a refusal concerns the reply alone: the command has gone out, and the host
        // may have made the invitation.
        requireResponse(client.connectedHost().has_value() && receipt.response.rawBody.has_value());
        auto invitation = CoreEnrollmentInvitation::fromResponseBody(*receipt.response.rawBody);
        requireResponse(invitation.hostID() == *client.connectedHost() &&
                        invitation.permission() == permission);
        // Checked only if the caller named a version; without one, an invitation is accepted with
        // or without a relay.
        if (relayVersion)
            requireResponse(invitation.relay() && invitation.relay()->version() == *relayVersion);
        co_return invitation;
    };
    co_return co_await client.onStrand(body);
}

namespace {

// The common path of approveDevice and revokeDevice. The request, key and hook are taken by value
// because this coroutine outlives the lambda call that creates it; the key is needed again after
// the send, to read the status against it.
Awaitable<CoreDeviceStatus> sendDeviceCommand(LocalCoreClient& client, LocalCoreRequest request,
                                              Bytes publicKey, ReservedHook onReserved) {
    Receipt receipt = co_await client.sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                           std::nullopt, std::move(onReserved));
    requireResponse(client.connectedHost() && receipt.response.deviceStatus);
    // The state is the host's to report; approving an unknown device answers "not_found".
    co_return deviceStatusOfWire(*receipt.response.deviceStatus, *client.connectedHost(),
                                 publicKey);
}

} // namespace

// The key is used twice: as hexadecimal text in the request, and as bytes for reading the status
// in the reply. The text is made first, since `body` moves the bytes away.
Awaitable<CoreDeviceStatus> approveDevice(LocalCoreClient& client, Bytes publicKey,
                                          CoreDevicePermission permission, Uuid commandID,
                                          ReservedHook onReserved) {
    checkDeviceKey(publicKey);
    LocalCoreRequest request("device.approve", commandID);
    request.device = coreHexString(publicKey);
    request.permission = permission;
    // A plain function that returns sendDeviceCommand's coroutine. It empties the captured
    // request, key and hook when called, so it serves a single call.
    auto body = [&client, &request, &publicKey, &onReserved]() {
        return sendDeviceCommand(client, std::move(request), std::move(publicKey),
                                 std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

// Takes the same path as approveDevice, but the request carries no permission.
Awaitable<CoreDeviceStatus> revokeDevice(LocalCoreClient& client, Bytes publicKey, Uuid commandID,
                                         ReservedHook onReserved) {
    checkDeviceKey(publicKey);
    LocalCoreRequest request("device.revoke", commandID);
    request.device = coreHexString(publicKey);
    auto body = [&client, &request, &publicKey, &onReserved]() {
        return sendDeviceCommand(client, std::move(request), std::move(publicKey),
                                 std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

// Reads nothing of the client's state itself, so it calls sendReservedCommand without going
// through onStrand. The reply's body is not examined; the caller gets the command from the
// receipt.
Awaitable<CorePendingCommand> revokeInvitation(LocalCoreClient& client, std::string invitationID,
                                               Uuid commandID, ReservedHook onReserved) {
    LocalCoreRequest request("device.invite.revoke", commandID);
    request.invitationID = checkedInvitationID(invitationID);
    co_return (co_await client.sendReservedCommand(std::move(request), 0, std::nullopt,
                                                   std::nullopt, std::move(onReserved)))
        .command;
}

} // namespace pelko::local_client::devices
