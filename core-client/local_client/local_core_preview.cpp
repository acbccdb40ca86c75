// Web previews through the client of a session's host. Only working out the context reads the
// hello, the session's state, the device status, the host's identity and the relay status;
// revoking and reading a grant check the review against the profile's trust alone.

#include "core-client/local_client/local_core_preview.h"

#include "core-client/local_client/local_core_enrollment.h"
#include "core-client/local_client/local_core_relay.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/preview/preview_trust.h"
#include "core-client/protocol/device_replies.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/diagnostics/core_timing_call.h"
#include "core/json/json_reader.h"
#include "core/preview/preview_error.h"

#include <algorithm>

namespace pelko::local_client::preview {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;
using Receipt = LocalCoreClient::Receipt;
using Boundary = runtime_timing::Boundary;

namespace {

// Works out which host key, relay endpoint and trust generation a web preview should use, and
// creates, revokes and reads preview grants. With a trust context, the values come from the
// profile's pins checked against the device status and the host's identity; without one, they come
// from the relay status. Creating a grant works the context out afresh and compares it with the
// review before sending, while revoking and reading check the review against the profile's
// connection. Functions ending in OnStrand must run inside the client's strand.
[[noreturn]] void fail(CorePreviewErrorCase reason) {
    throw CorePreviewError(reason);
}

// Throws on failure, so the lines after a call may dereference the optionals it tested.
void require(bool holds, CorePreviewErrorCase reason) {
    if (!holds)
        fail(reason);
}

// A host that sent no list offers nothing, the same as one whose list lacks the word.
bool offers(const std::optional<std::vector<std::string>>& words, std::string_view word) {
    return words && std::find(words->begin(), words->end(), word) != words->end();
}

// The identity, key and trust a direct or relay profile pins; none for a local socket.
struct PinnedHost {
    CoreIdentity host;
    Bytes publicKey;
    // Empty when the profile pins a host without a trust context; the trusted path below refuses
    // such a profile.
    std::optional<CoreTrustContext> trust;
};

std::optional<PinnedHost> pinnedHost(const CoreHostProfile& profile) {
    if (const auto* direct = profile.connection.asDirect())
        return PinnedHost{direct->hostID(), direct->hostPublicKey(), direct->trust()};
    if (const auto* relay = profile.connection.asRelay())
        return PinnedHost{relay->hostID(), relay->hostPublicKey(), relay->trust()};
    return std::nullopt;
}

// This device's status at the host and its key, read over a status-only connection.
struct DeviceRead {
    CoreDeviceStatus status;
    Bytes deviceKey;
};

Awaitable<DeviceRead> readDeviceStatus(LocalCoreClient& client) {
    // The body can return only the status, so the key travels out through this shared buffer,
    // which both the body and this coroutine own.
    auto key = std::make_shared<Bytes>();
    enrollment::EnrollmentBody<CoreDeviceStatus> body =
        [key](std::shared_ptr<LocalCoreClient> auxiliary, CoreIdentity host,
              NoiseKeyPair keyPair) -> Awaitable<CoreDeviceStatus> {
        // Sent on the auxiliary client, not on the one passed in.
        Reply reply =
            co_await auxiliary->sendRequest(LocalCoreRequest("device.status", Uuid::random()));
        *key = keyPair.publicKey;
        co_return deviceStatusOfFields(reply.response, host, keyPair.publicKey);
    };
    CoreDeviceStatus status =
        co_await enrollment::withEnrollmentClient(client, std::nullopt, std::move(body));
    co_return DeviceRead{std::move(status), std::move(*key)};
}

Awaitable<CorePreviewContext> trustedContextOnStrand(LocalCoreClient& client,
                                                     const CoreIdentity& host) {
    const CoreHostProfile& profile = client.profile();
    const std::optional<PinnedHost> pinned = pinnedHost(profile);
    // A local socket profile pins nothing and a pinned host may lack a trust context; both end
    // here before any request is made.
    require(pinned && pinned->trust, CorePreviewErrorCase::changed);

    DeviceRead device = co_await readDeviceStatus(client);
    const CoreDeviceStatus& status = device.status;
    require(status.state == CoreDeviceStatus::State::approved && status.trust,
            CorePreviewErrorCase::unavailable);
    // The trust the host reported for this device must fit the profile's pin before the identity
    // request is sent.
    status.trust->verifyPin(profile);

    LocalCoreRequest request("host.identity", Uuid::random());
    Reply reply = co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
    const LocalCoreResponse& r = reply.response;
    // Together with the next check this makes three identities equal: the one the host reports,
    // the one the caller asked for and the one the profile pins.
    require(r.host && *r.host == host.text(), CorePreviewErrorCase::changed);
    require(host == pinned->host, CorePreviewErrorCase::changed);
    require(r.hostPublicKey && *r.hostPublicKey == coreHexString(pinned->publicKey),
            CorePreviewErrorCase::changed);
    // The two reports came over different connections, so equal contexts show that both describe
    // the same trust state.
    require(r.trust && r.trust->context == status.trust->context, CorePreviewErrorCase::changed);
    require(r.relay && r.relay->ready == true, CorePreviewErrorCase::changed);

    // The profile is held by reference, so this second check reads it as it stands after the
    // awaited request.
    status.trust->verifyPin(profile);
    CoreRelayEndpoint endpoint = r.relay->endpoint();
    require(endpoint.version() == CoreRelayEndpoint::Version::selfCertifying,
            CorePreviewErrorCase::changed);
    // Only a relay profile pins an endpoint to compare; a direct profile takes the one the host
    // reports.
    if (const auto* relay = profile.connection.asRelay())
        require(endpoint.sameEndpoint(relay->endpoint()), CorePreviewErrorCase::changed);
    // Binds the context to this device's key as well as to the trust context, so another device's
    // review does not match it.
    CorePreviewGeneration generation(status.trust->context, device.deviceKey);
    co_return CorePreviewContext{pinned->host, pinned->publicKey, std::move(endpoint),
                                 std::move(generation)};
}

// The relay generation a browser reaches the host through, when no trust context binds it.
const CoreRelayStatus::Generation* chosenGeneration(const CoreHostProfile& profile,
                                                    const CoreRelayStatus& status) {
    if (const auto* relay = profile.connection.asRelay()) {
        // A relay profile gets the generation of its own endpoint version or an error, never a
        // fallback. If it pins a self-certifying endpoint and the host reports only the legacy
        // one, the result is changed.
        const bool upgraded =
            relay->endpoint().version() == CoreRelayEndpoint::Version::selfCertifying;
        const auto& chosen = upgraded ? status.upgraded : status.legacy;
        require(chosen && chosen->endpoint.sameEndpoint(relay->endpoint()),
                CorePreviewErrorCase::changed);
        return &*chosen;
    }
    // Without a pinned relay a ready upgraded generation wins. If upgraded is not ready and legacy
    // exists, legacy is returned whether ready or not, which is why the caller tests ready itself.
    // With neither usable the result is null.
    if (status.upgraded && status.upgraded->ready)
        return &*status.upgraded;
    return status.legacy ? &*status.legacy : nullptr;
}

Awaitable<CorePreviewContext> targetContextOnStrand(LocalCoreClient& client,
                                                    const CoreSessionTarget& target) {
    // Asked anew, because both the capabilities and the connected host are judged from it.
    Reply hello = co_await client.freshHello();
    const std::optional<CoreIdentity> connected = client.connectedHost();
    require(connected && *connected == target.host &&
                offers(hello.response.capabilities, kScopedPreview),
            CorePreviewErrorCase::unavailable);

    const LocalCoreStatus status = co_await CoreTimingCall::runBoundaryAsync(
        Boundary::status, sessions::statusOnStrand(client, target));
    // A preview needs a running session; any other state is reported as expired, not as
    // unavailable.
    require(status.state == "running", CorePreviewErrorCase::expired);

    // A profile with trust must go the trusted way: if the host does not offer it, the call fails
    // and does not fall through to the relay status below.
    if (client.profile().connection.trust()) {
        require(offers(hello.response.capabilities, kTrustedPreview),
                CorePreviewErrorCase::unavailable);
        co_return co_await trustedContextOnStrand(client, target.host);
    }

    // The callback throws when the relay status names another host than the one the hello reached.
    const CoreRelayStatus relay =
        co_await relay::relayStatusOnStrand(client, [&](const CoreIdentity& reported) {
            require(reported == *connected, CorePreviewErrorCase::unavailable);
        });
    // The pointer leads into relay, which therefore has to stay in this frame until the endpoint
    // is copied out.
    const CoreRelayStatus::Generation* chosen = chosenGeneration(client.profile(), relay);
    require(chosen && chosen->ready, CorePreviewErrorCase::unavailable);
    // The empty generation records that no trust context binds this preview, and a review must
    // then carry none either.
    co_return CorePreviewContext{relay.host, relay.hostPublicKey, chosen->endpoint, std::nullopt};
}

// The id identifies the request itself, while the preview id names the grant it acts on; revoking
// and reading use a different id for each.
LocalCoreRequest grantRequest(std::string operation, const Uuid& id,
                              const CorePreviewReview& review) {
    LocalCoreRequest request(std::move(operation), id);
    request.target = LocalCoreTarget(review.scope.target);
    request.previewID = review.grantID.text();
    return request;
}

} // namespace

// Takes only a host, so no session state is looked at and a profile without trust is refused.
Awaitable<CorePreviewContext> previewContext(LocalCoreClient& client, CoreIdentity host) {
    auto body = [&client, &host]() { return trustedContextOnStrand(client, host); };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePreviewContext> previewContext(LocalCoreClient& client, CoreSessionTarget target) {
    auto body = [&client, &target]() { return targetContextOnStrand(client, target); };
    co_return co_await client.onStrand(body);
}

// Only the profile's connection is consulted, so the check sends nothing and can run outside the
// strand.
void checkPreviewTrust(const LocalCoreClient& client, const CorePreviewReview& review) {
    pelko::checkPreviewTrust(client.profile().connection, review);
}

Awaitable<CorePendingCommand> createPreview(LocalCoreClient& client, CorePreviewReview review,
                                            ReservedHook onReserved) {
    review.validate();
    auto body = [&client, &review, &onReserved]() -> Awaitable<CorePendingCommand> {
        // The context is worked out again because host, trust or relay may have moved on since the
        // owner reviewed it.
        const CorePreviewContext context =
            co_await targetContextOnStrand(client, review.scope.target);
        const CorePreviewReview::Browser& browser = review.browser;
        // Both sides are optional: two empty generations match, but a review made without trust
        // fails once the profile has it, and the reverse.
        require(context.generation == browser.generation, CorePreviewErrorCase::changed);
        require(context.publicKey == browser.hostPublicKey, CorePreviewErrorCase::changed);
        // Bytes that are not an endpoint are the decoder's own error.
        const CoreRelayEndpoint reviewed = CoreRelayEndpoint::fromJSON(json::parse(browser.relay));
        require(reviewed.sameEndpoint(context.relay), CorePreviewErrorCase::changed);

        // The review's own id is the command id, so sending the same review again repeats the same
        // id.
        LocalCoreRequest request = grantRequest("preview.create", review.id, review);
        request.browserKey = coreHexString(browser.publicKey);
        request.port = review.scope.port;
        request.ipv6 = review.scope.ipv6;
        request.expiresIn = review.scope.lifetime;
        Receipt receipt = co_await client.sendReservedOnStrand(std::move(request), 0, std::nullopt,
                                                               std::nullopt, std::move(onReserved));
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> revokePreview(LocalCoreClient& client, CorePreviewReview review,
                                            Uuid commandID, ReservedHook onReserved) {
    review.validate();
    // Neither the hello nor the session's state is read, so this code does not require the session
    // to be running for its grant to be revoked.
    checkPreviewTrust(client, review);
    LocalCoreRequest request = grantRequest("preview.revoke", commandID, review);
    // This function is not on the strand, so it uses the general sending call and not the OnStrand
    // one that creation uses.
    Receipt receipt = co_await client.sendReservedCommand(std::move(request), 0, std::nullopt,
                                                          std::nullopt, std::move(onReserved));
    co_return std::move(receipt.command);
}

Awaitable<CorePreviewStatus> readPreview(LocalCoreClient& client, CorePreviewReview review) {
    review.validate();
    checkPreviewTrust(client, review);
    auto body = [&client, &review]() -> Awaitable<CorePreviewStatus> {
        const LocalCoreRequest request = grantRequest("preview.read", Uuid::random(), review);
        Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        const std::optional<CorePreviewStatusWire>& wire = reply.response.preview;
        if (!wire)
            throw LocalCoreError::wrongResponse();
        // The wire values are interpreted against the review, so the status returned is that of
        // the reviewed grant.
        co_return previewStatusOf(review, wire->generation, wire->grant);
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::preview
