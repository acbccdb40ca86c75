/*
 * Drives the onboarding steps by turning each press into calls on the shared setup controller and
 * reading the outcome back from its state. Invite, approve and deny first wait for a running
 * refresh to end, then prepare a review on the controller and confirm it; install and start go to
 * the controller directly. The queries compute their answers from the controller's current
 * inspection and readout and store nothing here. Field writes go through the observer list, so
 * subscribers hear of a field only when its value differs.
 */
#include "host-installation/setup_controller/host_onboarding_flow.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/base/error.h"
#include "core/base/failure_description.h"
#include "core/channel/core_direct_wire.h"
#include "core/diagnostics/pelko_log.h"
#include "host-installation/setup_controller/host_setup_words.h"

namespace pelko {

HostOnboardingFlow::HostOnboardingFlow(std::shared_ptr<HostSetupController> controller,
                                       std::shared_ptr<HostAccountsControlling> accounts,
                                       std::optional<Install> install, Stage stage,
                                       async::Clock& clock)
    : controller_(std::move(controller)), accounts_(std::move(accounts)),
      install_(std::move(install)), clock_(clock) {
    // Runs in the body, once every member exists; no one can have subscribed yet, so this first
    // stage is announced to nobody.
    setStage(stage);
}

void HostOnboardingFlow::setStage(Stage stage) {
    observers_.assignIfChanged(stage_, stage, Field::stage);
}

void HostOnboardingFlow::setPermission(CoreDevicePermission permission) {
    observers_.assignIfChanged(permission_, permission, Field::permission);
}

void HostOnboardingFlow::setConfirmingDeny(std::optional<std::string> key) {
    observers_.assignIfChanged(confirmingDeny_, std::move(key), Field::confirmingDeny);
}

void HostOnboardingFlow::setWorking(bool working) {
    observers_.assignIfChanged(working_, working, Field::working);
}

void HostOnboardingFlow::setApprovedName(std::optional<std::string> name) {
    observers_.assignIfChanged(approvedName_, std::move(name), Field::approvedName);
}

void HostOnboardingFlow::setApprovedPermission(std::optional<CoreDevicePermission> permission) {
    observers_.assignIfChanged(approvedPermission_, permission, Field::approvedPermission);
}

void HostOnboardingFlow::setApproving(std::optional<std::string> key) {
    observers_.assignIfChanged(approving_, std::move(key), Field::approving);
}

HostSetupInstallState HostOnboardingFlow::installState() const {
    using Case = HostSetupInstallState::Case;
    const auto& inspection = controller_->inspection();
    // No inspection yet is not the same as no service: it reads as checking, so an install is not
    // suggested too early.
    if (!inspection)
        return HostSetupInstallState::of(Case::checking);
    if (const auto* installed = std::get_if<HostServiceInspection::Installed>(&inspection->value))
        return HostSetupInstallState::of(installed->snapshot.active ? Case::running
                                                                    : Case::stopped);
    if (const auto* attention =
            std::get_if<HostServiceInspection::NeedsAttention>(&inspection->value))
        return HostSetupInstallState::failed(attention->message);
    return HostSetupInstallState::of(Case::absent);
}

std::optional<CoreDeviceEntry> HostOnboardingFlow::pendingDevice() const {
    const auto& readout = controller_->readout();
    if (!readout)
        return std::nullopt;
    // Points into the controller's readout, which the next reload replaces. That holds only
    // because nothing here suspends, and the result is returned as a copy.
    const CoreDeviceEntry* candidate = nullptr;
    for (const auto& entry : readout->inventory.devices) {
        if (entry.status.state != CoreDeviceStatus::State::pending)
            continue;
        // With creation times 30, 20, 20 the second entry is taken and the third does not displace
        // it.
        if (!candidate || entry.createdAt < candidate->createdAt)
            candidate = &entry;
    }
    if (!candidate)
        return std::nullopt;
    return *candidate;
}

CoreDevicePermission HostOnboardingFlow::grantFor(const CoreDeviceEntry& device) const {
    // A control ceiling lets the chosen access through, even when that is view; under any other
    // ceiling the device gets view, even if control was chosen.
    return device.permissionCeiling == CoreDevicePermission::control ? permission_
                                                                     : CoreDevicePermission::view;
}

std::vector<std::string> HostOnboardingFlow::pairingWords(const CoreDeviceEntry& device) const {
    const auto& readout = controller_->readout();
    if (!readout)
        return {};
    // The words depend on the host key used, and the trust context's candidate key takes
    // precedence over the identity's key.
    const Bytes& hostKey = readout->trustContext ? readout->trustContext->candidate.publicKey
                                                 : readout->identity.publicKey;
    try {
        const auto words = CorePairingWords::words(hostKey, device.status.publicKey);
        return {words.begin(), words.end()};
    } catch (...) {
        const std::string details = describeFailure(std::current_exception());
        pelko_log::pairing().error("Pairing words unavailable: %{public}s", {details});
        return {};
    }
}

async::Awaitable<void> HostOnboardingFlow::installService() {
    if (!install_)
        co_return;
    setWorking(true);
    const Install install = *install_;
    // The controller returns without installing when it is busy or its inspection does not say the
    // service is absent, so working may rise and fall with nothing installed.
    co_await controller_->install(install.relay, install.pushURL);
    setWorking(false);
}

async::Awaitable<void> HostOnboardingFlow::startService() {
    setWorking(true);
    co_await controller_->maintain(HostSetupMaintenance::start, false);
    setWorking(false);
}

async::Awaitable<void> HostOnboardingFlow::makeInvitation() {
    // A refresh keeps the controller busy while it reads. This waits for refreshes only, not for
    // another operation.
    co_await controller_->afterRefresh();
    // The access is read after the wait, so a choice changed meanwhile counts.
    controller_->prepareInvite(permission_, std::nullopt);
    setWorking(true);
    co_await controller_->confirmReview();
    setWorking(false);
}

async::Awaitable<void> HostOnboardingFlow::approveDevice(CoreDeviceEntry device) {
    const std::string key = device.id();
    // Fixed before the first suspension: a later change of the chosen access alters neither what
    // is requested nor what the done step reports.
    const CoreDevicePermission granted = grantFor(device);
    co_await controller_->afterRefresh();
    // Taken after the refresh, so that any difference seen below comes from preparing the approval
    // and not from a read.
    const std::optional<std::string> shown = controller_->error();
    controller_->prepareApproval(key, granted);
    const auto& review = controller_->review();
    // A review of another kind or for another device must not be confirmed on behalf of this
    // press.
    if (!review || review->kind != HostAdministrationIntent::Kind::approve ||
        review->subject != key) {
        // Nothing to send: the press says why rather than doing nothing. The host no longer
        // lists the device as waiting, or is not reached at the moment. A refusal the controller
        // words itself (the gate) stands, and so do the words of the read that failed.
        const bool worded = controller_->error() != shown;
        if (!worded && !controller_->acting()) {
            if (controller_->connected())
                controller_->reportRefusal(HostSetupWords::noLongerPending());
            else if (!controller_->error())
                controller_->reportRefusal(
                    HostSetupWords::read(std::make_exception_ptr(LocalCoreError::unavailable())));
        }
        co_return;
    }
    setWorking(true);
    co_await controller_->confirmReview();
    setWorking(false);

    // Fetched after the confirmation, whose outcome is judged by the device's listed state.
    const auto& readout = controller_->readout();
    if (!readout)
        co_return;
    const CoreDeviceEntry* listed = nullptr;
    for (const auto& entry : readout->inventory.devices) {
        if (entry.id() == key) {
            listed = &entry;
            break;
        }
    }
    // A device that is missing or still pending leaves the stage and the approved fields as they
    // were.
    if (!listed || listed->status.state != CoreDeviceStatus::State::approved)
        co_return;

    // The access first: the done step words what the device was given.
    setApprovedPermission(granted);
    setApprovedName(device.name);
    setApproving(key);
    bool cancelled = false;
    try {
        co_await clock_.sleep(approvalHold_);
    } catch (const Cancelled&) {
        // Cancelling the hold ends the call normally instead of throwing, without moving on to the
        // done step.
        cancelled = true;
    }
    if (cancelled)
        co_return;
    // Cleared before the stage changes, so observers told of the done step no longer see a device
    // being approved.
    setApproving(std::nullopt);
    setStage(Stage::done);
}

async::Awaitable<void> HostOnboardingFlow::denyDevice(CoreDeviceEntry device) {
    // Cleared before the wait, so the question closes at once even while a refresh is running.
    setConfirmingDeny(std::nullopt);
    co_await controller_->afterRefresh();
    // A denial is carried out as a removal of the device.
    controller_->prepareRemoval(device.id());
    setWorking(true);
    co_await controller_->confirmReview();
    setWorking(false);
}

} // namespace pelko
