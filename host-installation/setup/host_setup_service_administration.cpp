// Reviewed administration: fresh checks against the host, the intent recorded in the journal,
// and its command sent under the intent's id, authorised by the journal once, right before it
// leaves.

#include "core-client/addressing/connection_error.h"
#include "core-client/addressing/relay_pairing.h"
#include "core-client/local_client/local_core_devices.h"
#include "core-client/local_client/local_core_owner_trust.h"
#include "core-client/local_client/local_core_relay.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"
#include "core/policy/carrier_policy.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/setup/host_display_name.h"
#include "host-installation/setup/host_setup_service.h"
#include "host-installation/setup/host_setup_service_texts.h"

namespace pelko {

using async::Awaitable;
using Kind = HostAdministrationIntent::Kind;

namespace {

// Raised for an intent that lacks a field its kind needs, or whose subject does not decode. Being
// noreturn, it lets callers dereference the optional right after their check.
[[noreturn]] void malformed() {
    throw LocalCoreError::wrongResponse();
}

// The subject of approve and revoke is the device's public key in hex. A missing subject and one
// that does not decode end in the same error.
Bytes deviceKey(const HostAdministrationIntent& intent) {
    if (!intent.subject)
        malformed();
    std::optional<Bytes> key = coreDataFromHex(*intent.subject);
    if (!key)
        malformed();
    return std::move(*key);
}

// The parameters are taken by value so that they live in the coroutine's frame: the lambda from
// authorization returns before this work is done, and its command reference may not last. The
// references in mark point into that frame, which waits for the blocking call.
Awaitable<void> authorizeInJournal(std::shared_ptr<HostAdministrationJournal> journal,
                                   async::asio::any_io_executor blocking,
                                   std::function<void(std::string_view)> stepHook,
                                   CorePendingCommand command) {
    auto mark = [&journal, &command] { journal->authorize(command); };
    co_await async::runBlocking(blocking, mark);
    // Reached only if the journal authorised the command; otherwise the exception goes to whoever
    // awaits this.
    if (stepHook)
        stepHook("dispatch.authorized");
}

} // namespace

HostSetupService::Authorize HostSetupService::authorization() {
    // Copies are captured instead of this, so the result does not depend on the service staying
    // alive. The step hook is also copied now, so one set later does not reach this authorisation.
    return [journal = journal_, blocking = blocking_,
            hook = stepHook_](const CorePendingCommand& command) {
        return authorizeInJournal(journal, blocking, hook, command);
    };
}

Awaitable<std::optional<CoreEnrollmentInvitation>>
HostSetupService::dispatch(HostAdministrationIntent intent) {
    // dispatchStep only borrows the intent by reference from this lambda, so the lambda must
    // outlive the whole dispatch.
    auto body = [this, intent = std::move(intent)] { return dispatchStep(intent); };
    return hop(body);
}

// The order carries the guarantees: identity and relay checks first, then the journal record, then
// the send. A failed check leaves the journal untouched, while an error after prepare, even a
// malformed intent, leaves a prepared record behind. Only an invite returns a value.
Awaitable<std::optional<CoreEnrollmentInvitation>>
HostSetupService::dispatchStep(const HostAdministrationIntent& intent) {
    auto opened = co_await openClient();
    const CoreHostIdentity found = co_await identity(*opened);
    // Both the host and the trust context must be those of the review. An intent reviewed without
    // a trust context is refused by a service that has one, even on the same host.
    if (found.hostID != intent.host || intent.trustContext != trustContext_)
        throw CoreConnectionError(CoreConnectionError::Case::hostIdentityChanged);
    co_await checkRelayReview(intent, opened);

    auto prepare = [journal = journal_, &intent] { journal->prepare(intent); };
    // Awaited before any command can leave, so a process that dies during the send has already
    // recorded the intent.
    co_await blocking(prepare);
    step("dispatch.prepared");

    Authorize authorize = authorization();
    switch (intent.kind) {
    case Kind::invite:
        // The identity just read is passed along, so invite does not ask for it again.
        co_return co_await invite(intent, opened, found, authorize);
    case Kind::approve:
        co_await approve(intent, opened, authorize);
        break;
    case Kind::revoke:
        co_await revoke(intent, opened, authorize);
        break;
    case Kind::revokeInvitation:
        co_await revokeInvitation(intent, opened, authorize);
        break;
    case Kind::enableRelayV2:
        co_await local_client::relay::enableUpgradedRelay(*opened, intent.id, authorize);
        break;
    case Kind::retireLegacyRelay:
        // checkRelayReview has already refused an intent without this value; the test keeps the
        // dereference below valid on its own.
        if (!intent.relayRetirement)
            malformed();
        co_await local_client::relay::retireLegacyRelay(*opened, *intent.relayRetirement, intent.id,
                                                        authorize);
        break;
    }
    co_return std::nullopt;
}

Awaitable<void> HostSetupService::checkRelayReview(HostAdministrationIntent intent,
                                                   std::shared_ptr<LocalCoreClient> client) {
    // Other kinds return here without a request to the host.
    if (intent.kind != Kind::enableRelayV2 && intent.kind != Kind::retireLegacyRelay)
        co_return;
    const CoreRelayStatus status = co_await local_client::relay::relayStatus(*client);
    if (intent.kind == Kind::enableRelayV2) {
        // Only a relay that is configured and not yet upgraded passes; with none configured, or
        // one already upgraded, there is nothing to enable.
        if (!status.configured || status.upgraded)
            throw HostServiceError::invalid(
                platform::localized(host_setup_service_texts::kRelayUpgrade));
        co_return;
    }
    // The review is rebuilt from the status just read and must equal the one in the intent, so a
    // relay that changed since the review stops the retirement before anything is recorded.
    std::optional<CoreRelayRetirementReview> current =
        CoreRelayRetirementReview::fromStatus(status);
    if (!current)
        throw LocalCoreError::refused("RelayUnavailable");
    if (!intent.relayRetirement || *intent.relayRetirement != *current)
        throw HostServiceError::invalid(
            platform::localized(host_setup_service_texts::kRelayRoutes));
}

Awaitable<CoreEnrollmentInvitation>
HostSetupService::invite(HostAdministrationIntent intent, std::shared_ptr<LocalCoreClient> client,
                         CoreHostIdentity identity, Authorize authorize) {
    std::optional<CoreRelayStatus> status;
    // With a trust context the status stays empty. The first branch below, which dereferences it,
    // is then not taken, and the pairing is judged with the empty status.
    if (!trustContext_)
        status = co_await local_client::relay::relayStatus(*client);
    bool ready = false;
    // A self-certifying invite without a trust context needs an upgraded relay that is also ready;
    // an upgrade that is present but not ready is refused.
    if (!trustContext_ && intent.relayVersion == CoreRelayEndpoint::Version::selfCertifying)
        ready = status->upgraded && status->upgraded->ready;
    else
        ready = CoreRelayPairing(identity, status).ready();
    // A missing permission ends in the same error, which also keeps the dereferences below valid.
    if (!ready || !intent.permission)
        throw HostServiceError::unavailable(
            platform::localized(host_setup_service_texts::kRelayNotConnected));

    std::optional<std::string> name = HostDisplayName::current();
    const std::uint16_t lifetime = CoreClientLimits::inviteLifetime();
    // This variant takes no relay version, so the intent's relayVersion has no effect when there
    // is a trust context.
    if (trustContext_)
        co_return co_await local_client::owner_trust::inviteDevice(
            *client, *trustContext_, *intent.permission, lifetime, std::move(name), intent.id,
            std::move(authorize));
    co_return co_await local_client::devices::inviteDevice(*client, *intent.permission, lifetime,
                                                           intent.relayVersion, std::move(name),
                                                           intent.id, std::move(authorize));
}

Awaitable<void> HostSetupService::approve(HostAdministrationIntent intent,
                                          std::shared_ptr<LocalCoreClient> client,
                                          Authorize authorize) {
    Bytes key = deviceKey(intent);
    if (!intent.permission)
        malformed();
    const CoreDevicePermission permission = *intent.permission;
    // Read again now, because the device may have changed since the review.
    const CoreDeviceInventory inventory = co_await devices(*client);
    // Only the first device with the key counts; a later one never stands in for it.
    const auto device = std::find_if(
        inventory.devices.begin(), inventory.devices.end(),
        [&key](const CoreDeviceEntry& entry) { return entry.status.publicKey == key; });
    // The device must still be pending, and its ceiling must cover the permission. With a view
    // ceiling, view is allowed and control refused; with a control ceiling, both are allowed.
    const bool allowed = device != inventory.devices.end() &&
                         device->status.state == CoreDeviceStatus::State::pending &&
                         (permission == CoreDevicePermission::view ||
                          device->permissionCeiling == CoreDevicePermission::control);
    if (!allowed)
        throw HostServiceError::invalid(
            platform::localized(host_setup_service_texts::kDeviceChanged));
    // The key is moved only from here on, since the search above compares against it by reference.
    if (trustContext_)
        co_await local_client::owner_trust::approveDevice(
            *client, *trustContext_, std::move(key), permission, intent.id, std::move(authorize));
    else
        co_await local_client::devices::approveDevice(*client, std::move(key), permission,
                                                      intent.id, std::move(authorize));
}

Awaitable<void> HostSetupService::revoke(HostAdministrationIntent intent,
                                         std::shared_ptr<LocalCoreClient> client,
                                         Authorize authorize) {
    // Unlike approve, this reads no inventory first: the decoded key goes straight into the
    // request, whatever state the device is in.
    Bytes key = deviceKey(intent);
    if (trustContext_)
        co_await local_client::owner_trust::revokeDevice(*client, *trustContext_, std::move(key),
                                                         intent.id, std::move(authorize));
    else
        co_await local_client::devices::revokeDevice(*client, std::move(key), intent.id,
                                                     std::move(authorize));
}

Awaitable<void> HostSetupService::revokeInvitation(HostAdministrationIntent intent,
                                                   std::shared_ptr<LocalCoreClient> client,
                                                   Authorize authorize) {
    // An invitation's subject is sent as the string it is, without the hex decoding that device
    // keys go through.
    if (!intent.subject)
        malformed();
    if (trustContext_)
        co_await local_client::owner_trust::revokeInvitation(
            *client, *trustContext_, *intent.subject, intent.id, std::move(authorize));
    else
        co_await local_client::devices::revokeInvitation(*client, *intent.subject, intent.id,
                                                         std::move(authorize));
}

} // namespace pelko
