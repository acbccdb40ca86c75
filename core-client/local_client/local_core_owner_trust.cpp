// Device administration while a rotation of the host's key is under review: the plain requests
// sent over the local socket only, to the host the trust context names, under the generation the
// owner expects, and answered only by a host that proves it speaks with that generation.

#include "core-client/local_client/local_core_owner_trust.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/local_core_devices.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"

namespace pelko::local_client::owner_trust {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;
using Receipt = LocalCoreClient::Receipt;

namespace {

// Builds, sends and checks the device requests made under a trust context. Public functions keep
// their arguments in their own coroutine frame and run a body on the client's strand. That body
// has the request built, which requires local administration, connects and compares the host, then
// sends it as a read or as a reserved command. Both sending helpers verify the reply's trust
// before handing it back, so the code that reads devices, invitations or identities from a reply
// runs only after that check.
[[noreturn]] void throwHostIdentityChanged() {
    throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
}

// The host must report this very rotation and authenticate as its candidate; at any stage.
void verifyOwnerTrust(const LocalCoreResponse& reply, const CoreTrustContext& trust) {
    // A reply without a trust report counts as a changed host, not as a malformed answer.
    if (!reply.trust)
        throwHostIdentityChanged();
    // The result is not used, so a refusal reaches the caller only as an exception.
    reply.trust->proves(trust, trust.host, trust.candidate.publicKey);
}

} // namespace

namespace {

// Must run on the client's strand, and trust is held by reference, so the caller has to keep it
// alive until the request is returned.
Awaitable<LocalCoreRequest> ownerTrustRequestOnStrand(LocalCoreClient& client,
                                                      std::string operation,
                                                      const CoreTrustContext& trust, Uuid id) {
    // Comes before connecting, so a client that may not administer locally is refused without
    // opening a connection.
    client.requireLocalAdministration();
    const CoreIdentity connected = co_await client.connectOnStrand();
    // Compared before the request exists, so nothing goes out under the owner's expected
    // generation to another host.
    if (connected != trust.host)
        throwHostIdentityChanged();
    LocalCoreRequest request(std::move(operation), id);
    // Names the candidate generation, not the current one, by its id in hex and its serial.
    request.trustGeneration =
        CoreOwnerTrustSelector{coreHexString(trust.candidate.id), trust.candidate.serial};
    co_return request;
}

Awaitable<Reply> sendOwnerTrustRead(LocalCoreClient& client, std::string operation,
                                    const CoreTrustContext& trust) {
    LocalCoreRequest request =
        co_await ownerTrustRequestOnStrand(client, std::move(operation), trust, Uuid::random());
    // Read after the request is built, because building it may connect; a value taken earlier
    // could belong to a previous connection.
    const Uuid generation = client.connectionGeneration();
    Reply reply = co_await client.sendHandingOverOwnerProof(request, generation);
    // Verified here, so that callers can read the other fields of the reply without repeating the
    // check.
    verifyOwnerTrust(reply.response, trust);
    co_return reply;
}

Awaitable<Receipt> sendOwnerTrustCommand(LocalCoreClient& client, LocalCoreRequest request,
                                         const CoreTrustContext& trust, ReservedHook onReserved) {
    Receipt receipt = co_await client.sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                           std::nullopt, std::move(onReserved));
    // The host has already answered at this point, so an exception from this check does not tell
    // the caller that the command was not carried out.
    verifyOwnerTrust(receipt.response, trust);
    co_return receipt;
}

} // namespace

Awaitable<LocalCoreRequest> ownerTrustRequest(LocalCoreClient& client, std::string operation,
                                              CoreTrustContext trust, Uuid id) {
    // The body refers to this coroutine's parameters, which stay valid because the coroutine is
    // suspended until the strand has finished it. It moves the operation out, so it can run only
    // once.
    auto body = [&client, &operation, &trust, id]() {
        return ownerTrustRequestOnStrand(client, std::move(operation), trust, id);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreHostIdentity> hostIdentity(LocalCoreClient& client, CoreTrustContext trust) {
    auto body = [&client, &trust]() -> Awaitable<CoreHostIdentity> {
        Reply reply = co_await sendOwnerTrustRead(client, "host.identity", trust);
        const LocalCoreResponse& r = reply.response;
        // The trust check has already passed, yet the plain identity fields must agree with it
        // too, or the reply would contradict itself.
        if (!r.host || *r.host != trust.host.text())
            throwHostIdentityChanged();
        // Hex that does not decode gives no value and is refused below just like a missing key.
        const auto key = r.hostPublicKey ? coreDataFromHex(*r.hostPublicKey) : std::nullopt;
        // Compared with the candidate's key: during the review, a host that still reports the
        // earlier key is refused.
        if (!key || *key != trust.candidate.publicKey)
            throwHostIdentityChanged();
        co_return hostIdentityOfReply(r, trust.host, trust.candidate.publicKey);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreDeviceInventory> deviceList(LocalCoreClient& client, CoreTrustContext trust) {
    auto body = [&client, &trust]() -> Awaitable<CoreDeviceInventory> {
        Reply reply = co_await sendOwnerTrustRead(client, "device.list", trust);
        // The inventory reader gets a view of these bytes, not a copy, so the reply has to stay in
        // this frame while it runs.
        const auto& raw = reply.response.rawBody;
        co_return deviceInventoryOfReply(reply.response,
                                         raw ? std::optional<ByteView>(*raw) : std::nullopt,
                                         trust.host, CoreViewerReading::ignored);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreEnrollmentInvitation> inviteDevice(LocalCoreClient& client, CoreTrustContext trust,
                                                 CoreDevicePermission permission,
                                                 std::uint16_t expiresIn,
                                                 std::optional<std::string> name, Uuid commandID,
                                                 ReservedHook onReserved) {
    // Checked before taking the strand, so a lifetime out of range costs no connection and
    // reserves no command.
    devices::checkInviteLifetime(expiresIn);
    auto body = [&client, &trust, permission, expiresIn, &name, commandID,
                 &onReserved]() -> Awaitable<CoreEnrollmentInvitation> {
        using Version = CoreRelayEndpoint::Version;
        // The caller's command id becomes the request's id, whereas the reads in this namespace
        // draw a random one.
        LocalCoreRequest request =
            co_await ownerTrustRequestOnStrand(client, "device.invite", trust, commandID);
        request.permission = permission;
        request.expiresIn = expiresIn;
        request.name = std::move(name);
        // A rotation under review only ever invites over the self-certifying route.
        request.relayVersion = Version::selfCertifying;
        Receipt receipt = co_await sendOwnerTrustCommand(client, std::move(request), trust,
                                                         std::move(onReserved));
        // The invitation is decoded from the raw body, so a reply that came without one cannot be
        // used.
        requireResponse(receipt.response.rawBody.has_value());
        auto invitation = CoreEnrollmentInvitation::fromResponseBody(*receipt.response.rawBody);
        // The invitation must repeat what was asked for: the same host, the same trust context and
        // the same permission. One that grants another permission than the owner chose is refused,
        // even though it decodes.
        requireResponse(invitation.hostID() == trust.host && invitation.trust() == trust &&
                        invitation.permission() == permission);
        // An invitation without a relay passes; one that names a relay must use the version asked
        // for above.
        requireResponse(!invitation.relay() ||
                        invitation.relay()->version() == Version::selfCertifying);
        co_return invitation;
    };
    co_return co_await client.onStrand(body);
}

namespace {

// Shared by approval and revocation, which differ in the operation word and in whether a
// permission is given.
Awaitable<CoreDeviceStatus> sendOwnerTrustDeviceCommand(
    LocalCoreClient& client, std::string operation, const CoreTrustContext& trust, Bytes publicKey,
    std::optional<CoreDevicePermission> permission, Uuid commandID, ReservedHook onReserved) {
    LocalCoreRequest request =
        co_await ownerTrustRequestOnStrand(client, std::move(operation), trust, commandID);
    // Runs after the host comparison, so a caller with both a wrong host and a malformed key sees
    // hostIdentityChanged. It still precedes sending, so a malformed key never reaches the host.
    devices::checkDeviceKey(publicKey);
    request.device = coreHexString(publicKey);
    request.permission = permission;
    Receipt receipt =
        co_await sendOwnerTrustCommand(client, std::move(request), trust, std::move(onReserved));
    // The key is passed along with the reply so that the status is read for the device this
    // command was about.
    co_return deviceStatusOfReply(receipt.response, trust.host, publicKey);
}

} // namespace

Awaitable<CoreDeviceStatus> approveDevice(LocalCoreClient& client, CoreTrustContext trust,
                                          Bytes publicKey, CoreDevicePermission permission,
                                          Uuid commandID, ReservedHook onReserved) {
    auto body = [&client, &trust, &publicKey, permission, commandID, &onReserved]() {
        return sendOwnerTrustDeviceCommand(client, "device.approve", trust, std::move(publicKey),
                                           permission, commandID, std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreDeviceStatus> revokeDevice(LocalCoreClient& client, CoreTrustContext trust,
                                         Bytes publicKey, Uuid commandID, ReservedHook onReserved) {
    // Revocation passes no permission, which leaves that field of the request empty.
    auto body = [&client, &trust, &publicKey, commandID, &onReserved]() {
        return sendOwnerTrustDeviceCommand(client, "device.revoke", trust, std::move(publicKey),
                                           std::nullopt, commandID, std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> revokeInvitation(LocalCoreClient& client, CoreTrustContext trust,
                                               std::string invitationID, Uuid commandID,
                                               ReservedHook onReserved) {
    // The checked form is what gets sent, not the caller's string, and a bad id fails before any
    // connection is made.
    std::string checked = devices::checkedInvitationID(invitationID);
    auto body = [&client, &trust, &checked, commandID,
                 &onReserved]() -> Awaitable<CorePendingCommand> {
        LocalCoreRequest request =
            co_await ownerTrustRequestOnStrand(client, "device.invite.revoke", trust, commandID);
        request.invitationID = std::move(checked);
        Receipt receipt = co_await sendOwnerTrustCommand(client, std::move(request), trust,
                                                         std::move(onReserved));
        // Only the reserved command is returned; the reply has served its purpose once its trust
        // was verified.
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::owner_trust
