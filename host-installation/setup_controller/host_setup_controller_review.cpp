/*
 * Turns an owner's press into a reviewed intent, sends it to the host and asks about earlier
 * commands, providers and receipts. The preparations run without suspending: they check the state
 * on screen, build a HostAdministrationIntent and leave it in `review_`, which confirmReview later
 * takes out and dispatches. The awaiting operations share one shape: wait for a running refresh,
 * check `busy_` again, set it, clear old errors, call the service, and clear `busy_` on both the
 * normal and the throwing path. Failures become words through HostSetupWords.
 */
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/failure_of.h"
#include "host-installation/setup_controller/host_setup_controller.h"
#include "host-installation/setup_controller/host_setup_controller_texts.h"
#include "host-installation/setup_controller/host_setup_words.h"

#include <algorithm>

// Reviewed administration: preparing, cancelling and confirming reviews, checking saved
// commands and providers, and paging the administration receipts.

namespace pelko {
namespace {

using namespace host_setup_controller_texts;
using platform::localized;
using Kind = HostAdministrationIntent::Kind;

// Compares keys exactly, so a key in upper case finds nothing and yields null. The pointer leads
// into the given readout and holds only until that readout is replaced; callers use it without
// suspending in between.
const CoreDeviceEntry* deviceNamed(const HostSetupReadout& readout, const std::string& key) {
    for (const auto& entry : readout.inventory.devices) {
        if (entry.id() == key)
            return &entry;
    }
    return nullptr;
}

// Approval, removal and invitation revocation share one sentence. The last kind leaves the switch
// for the return below, so a value not listed here would also get the retirement words.
std::string confirmedMessage(Kind kind) {
    switch (kind) {
    case Kind::invite:
        return localized(kInvitationCreated);
    case Kind::approve:
    case Kind::revoke:
    case Kind::revokeInvitation:
        return localized(kCommandCompleted);
    case Kind::enableRelayV2:
        return localized(kRelayUpgradeSaved);
    case Kind::retireLegacyRelay:
        break;
    }
    return localized(kRelayRetired);
}

} // namespace

// Administration that was never loaded counts the same as blocked. A refusal has a side effect,
// since it sets `error`, so the preparations call this after their silent checks.
bool HostSetupController::administrationAllowed() {
    if (administration_ && !administration_->blocked)
        return true;
    setError(HostSetupWords::checkFirst());
    return false;
}

// Each link is tested before the next is read: no connection, no readout, no relay status or no
// upgraded route each give false.
bool HostSetupController::upgradedRelayReady() const {
    return connected_ && readout_ && readout_->relayStatus && readout_->relayStatus->upgraded &&
           readout_->relayStatus->upgraded->ready;
}

HostAdministrationIntent HostSetupController::newIntent(Kind kind, const CoreIdentity& host) const {
    return HostAdministrationIntent(Uuid::random(), host, kind, nowDate());
}

void HostSetupController::prepareInvite(CoreDevicePermission permission,
                                        std::optional<CoreRelayEndpoint::Version> version) {
    // Comes first because an invitation still held makes the check below return; an expired one
    // must not block a new one.
    dropExpiredInvitation();
    std::optional<CoreRelayEndpoint::Version> chosen = version;
    // A version given by the caller wins over the one the readout suggests. With neither, `chosen`
    // stays empty.
    if (!chosen && readout_)
        chosen = readout_->relayPairing().invitationVersion();
    // An empty `chosen` compares unequal to selfCertifying and so goes by canInvite(). Only the
    // self-certifying route needs the upgraded relay to be ready.
    const bool ready =
        chosen == CoreRelayEndpoint::Version::selfCertifying ? upgradedRelayReady() : canInvite();
    if (acting() || !ready || invitation_ || !readout_)
        return;
    if (!administrationAllowed())
        return;
    auto intent = newIntent(Kind::invite, readout_->identity.hostID);
    intent.permission = permission;
    intent.relayVersion = chosen;
    // Kept with the intent because confirmReview compares it with the readout of that later moment
    // and sends nothing when the two differ.
    intent.trustContext = readout_->trustContext;
    setReview(std::move(intent));
}

void HostSetupController::prepareApproval(const std::string& deviceKey,
                                          CoreDevicePermission permission) {
    if (acting() || !connected_ || !readout_)
        return;
    // The entry is looked up again by key, so a device that has left the list, or is no longer
    // pending, produces no review.
    const CoreDeviceEntry* entry = deviceNamed(*readout_, deviceKey);
    if (!entry || entry->status.state != CoreDeviceStatus::State::pending)
        return;
    // Control can be granted only under a control ceiling. A pending device with a view ceiling
    // passes when view is asked for and is turned away when control is.
    if (permission == CoreDevicePermission::control &&
        entry->permissionCeiling != CoreDevicePermission::control)
        return;
    if (!administrationAllowed())
        return;
    auto intent = newIntent(Kind::approve, entry->status.hostID);
    intent.subject = deviceKey;
    intent.permission = permission;
    intent.trustContext = readout_->trustContext;
    setReview(std::move(intent));
}

void HostSetupController::prepareRemoval(const std::string& deviceKey) {
    if (acting() || !connected_ || !readout_)
        return;
    const CoreDeviceEntry* entry = deviceNamed(*readout_, deviceKey);
    // Only a device already revoked is turned away, so a pending one can be removed without being
    // approved first.
    if (!entry || entry->status.state == CoreDeviceStatus::State::revoked)
        return;
    if (!administrationAllowed())
        return;
    auto intent = newIntent(Kind::revoke, entry->status.hostID);
    intent.subject = deviceKey;
    intent.trustContext = readout_->trustContext;
    setReview(std::move(intent));
}

void HostSetupController::prepareInvitationRevocation(const std::string& invitationID) {
    if (acting() || !connected_ || !readout_)
        return;
    bool listed = false;
    for (const auto& entry : readout_->inventory.invitations) {
        // A revoked entry does not count as listed, and the search goes on past it.
        if (entry.id == invitationID && !entry.revoked) {
            listed = true;
            break;
        }
    }
    // The order matters: an unknown or revoked invitation returns before administrationAllowed()
    // can set an error.
    if (!listed || !administrationAllowed())
        return;
    auto intent = newIntent(Kind::revokeInvitation, readout_->identity.hostID);
    intent.subject = invitationID;
    intent.trustContext = readout_->trustContext;
    setReview(std::move(intent));
}

void HostSetupController::prepareRelayUpgrade() {
    if (acting() || !connected_ || !readout_ || !readout_->relayStatus)
        return;
    const CoreRelayStatus& status = *readout_->relayStatus;
    // The upgrade applies to a relay that is configured and has no upgraded route yet; otherwise
    // there is nothing to review.
    if (!status.configured || status.upgraded)
        return;
    if (!administrationAllowed())
        return;
    // `administration_` holds a value here because administrationAllowed() returned true. An
    // upgrade already recorded there gets an explanation instead of a second review.
    if (administration_->relayUpgrade) {
        setError(HostSetupWords::upgradeSaved());
        return;
    }
    setReview(newIntent(Kind::enableRelayV2, status.host));
}

void HostSetupController::prepareRelayRetirement() {
    if (acting() || !connected_ || !readout_ || !readout_->relayStatus)
        return;
    if (!administrationAllowed())
        return;
    const CoreRelayStatus& status = *readout_->relayStatus;
    // Yields nothing while the status does not allow retirement. Otherwise the result travels
    // inside the intent, so what is dispatched is what was reviewed.
    auto review = CoreRelayRetirementReview::fromStatus(status);
    if (!review) {
        setError(HostSetupWords::retirementNotReady());
        // The details are the refusal a review the relay cannot take yet is made with.
        setErrorDetails(LocalCoreError::refused("RelayUnavailable").description());
        return;
    }
    auto intent = newIntent(Kind::retireLegacyRelay, status.host);
    intent.relayRetirement = std::move(*review);
    setReview(std::move(intent));
}

async::Awaitable<void> HostSetupController::confirmReview() {
    co_await afterRefresh();
    // Checked after the wait, since two operations can wait for the same refresh: the first to
    // resume sets `busy_` and the second returns here. Nothing may suspend between this check and
    // setBusy(true).
    if (busy_ || !connected_ || !review_)
        co_return;
    // The refresh just waited for may have brought another readout. A review made for a different
    // host is not sent and stays in `review_`.
    if (!readout_ || readout_->identity.hostID != review_->host)
        co_return;
    if (review_->trustContext != readout_->trustContext)
        co_return;
    // The intent moves into this coroutine's frame, where the lambda below can refer to it across
    // the wait. Moving out leaves the optional engaged, so the next line is what empties it; a
    // second confirmation then finds no review.
    HostAdministrationIntent intent = std::move(*review_);
    setReview(std::nullopt);
    setBusy(true);
    clearError();
    const Uuid started = generation_;

    try {
        std::optional<CoreEnrollmentInvitation> invitation;
        // Cancellation is returned like any other failure, so it is put into words below rather
        // than thrown to the outer catch.
        std::exception_ptr failure = co_await async::failureOf(
            [&]() -> async::Awaitable<void> { invitation = co_await service_->dispatch(intent); },
            async::CancellationIs::returned);
        if (failure) {
            fail(HostSetupWords::commandFailure(intent.kind, failure), failure);
        } else {
            // An invitation that arrives after the generation changed or the controller left the
            // foreground is not shown.
            if (current(started) && invitation)
                setInvitation(std::move(invitation));
            setMessage(confirmedMessage(intent.kind));
        }
        // Runs after a failed dispatch as well as a successful one, still under `busy_`. If it
        // throws, the catch clears `busy_` before passing the exception on.
        co_await reload(true);
    } catch (...) {
        setBusy(false);
        throw;
    }
    setBusy(false);
}

async::Awaitable<void> HostSetupController::checkCommand(CorePendingCommand command) {
    co_await afterRefresh();
    if (busy_)
        co_return;
    // The command is the caller's copy, and the list may have changed during the wait. One that is
    // no longer listed is not asked about.
    if (std::find(commands_.begin(), commands_.end(), command) == commands_.end())
        co_return;
    setBusy(true);
    clearError();
    try {
        std::exception_ptr failure = co_await async::failureOf(
            [&]() -> async::Awaitable<void> { co_await service_->check(command); },
            async::CancellationIs::returned);
        if (failure)
            fail(HostSetupWords::check(failure), failure);
        co_await reload(true);
    } catch (...) {
        setBusy(false);
        throw;
    }
    setBusy(false);
}

// Unlike the two operations above, this needs a connection but no reload: the answer goes straight
// into `provider`.
async::Awaitable<void> HostSetupController::checkProvider(std::string id) {
    co_await afterRefresh();
    if (busy_ || !connected_)
        co_return;
    setBusy(true);
    clearError();
    try {
        std::optional<CoreProviderInstallation> installation;
        std::exception_ptr failure = co_await async::failureOf(
            [&]() -> async::Awaitable<void> { installation = co_await service_->provider(id); },
            async::CancellationIs::returned);
        if (failure)
            fail(HostSetupWords::provider(failure), failure);
        else
            setProvider(std::move(installation));
    } catch (...) {
        setBusy(false);
        throw;
    }
    setBusy(false);
}

async::Awaitable<void> HostSetupController::loadReceipts(bool older) {
    co_await afterRefresh();
    if (busy_)
        co_return;
    setBusy(true);
    clearError();
    const Uuid started = generation_;
    std::optional<std::uint64_t> olderThan;
    std::optional<std::uint64_t> newerThan;
    // The page's end entries serve as cursors. With orders running from 40 at the front to 21 at
    // the back, older asks for receipts before 21 and newer for those after 40. Without a page, or
    // with an empty one, both cursors stay empty and the two directions make the same request.
    if (administration_ && administration_->page && !administration_->page->entries.empty()) {
        const auto& entries = administration_->page->entries;
        if (older)
            olderThan = entries.back().order;
        else
            newerThan = entries.front().order;
    }
    std::optional<HostSetupAdministration> page;
    try {
        std::exception_ptr failure = co_await async::failureOf(
            [&]() -> async::Awaitable<void> {
                page = co_await service_->administration(olderThan, newerThan);
            },
            async::CancellationIs::returned);
        if (failure)
            fail(HostSetupWords::receipts(failure), failure);
        else if (current(started))
            applyAdministration(std::move(*page));
    } catch (...) {
        setBusy(false);
        throw;
    }
    setBusy(false);
}

} // namespace pelko
