/*
 * Turns the controllers' present state into display values, without changing the controllers. of()
 * assembles the whole, leaving the installation to installationOf() and the identity to
 * identityOf(). Optional members stay empty when there is nothing to show, and the view leaves out
 * the matching rows.
 */
#include "app/dashboard/host_setup_dashboard_content.h"

#include "app/dashboard/dashboard_texts.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/pelko_copy.h"
#include "host-installation/setup_controller/host_setup_words.h"

#include <variant>

namespace pelko {

using namespace dashboard_texts;
using platform::localized;

// Fills only the members that belong to the chosen kind, because the view dereferences form for
// absent and installed for installed without testing them.
HostSetupDashboardContent::Installation
HostSetupDashboardContent::installationOf(const std::optional<HostServiceInspection>& inspection,
                                          bool busy) {
    // Starts as Case::checking by default, so the early return below need only add the text.
    Installation out;
    if (!inspection) {
        out.text = localized(kCheckingInstallation);
        return out;
    }
    if (std::holds_alternative<HostServiceInspection::Absent>(inspection->value)) {
        out.kind = Installation::Case::absent;
        // Of this form the view takes just the install button's state; it draws the labels from
        // the same constants itself.
        out.form = Form{localized(kSetUpTitle), localized(kRelayField), localized(kPushField),
                        localized(kPushCaption), HostViewButton{localized(kInstall), !busy}};
    } else if (const auto* attention =
                   std::get_if<HostServiceInspection::NeedsAttention>(&inspection->value)) {
        out.kind = Installation::Case::attention;
        out.text = attention->message;
    } else {
        // std::get throws if the variant holds anything else, so a further alternative of the
        // inspection needs its own branch above.
        const auto& snapshot =
            std::get<HostServiceInspection::Installed>(inspection->value).snapshot;
        const auto& record = snapshot.installation;
        Installed installed;
        installed.active = snapshot.active;
        installed.label = localized(snapshot.active ? kRunning : kStopped);
        installed.symbol = snapshot.active ? "checkmark.circle" : "pause.circle";
        installed.relay = PelkoCopy::relay_ae0d68(record.relay.value_or(kUnconfigured));
        // A stored address goes into the sentence as it is, while the fallback is localized first.
        installed.push =
            PelkoCopy::pushService_baa3d4(record.pushURL ? *record.pushURL : localized(kNoPush));
        installed.stateDirectory = PelkoCopy::savedState_26ace8(record.stateDirectory);
        if (snapshot.updatePending)
            installed.updatePending = localized(kUpdatePending);
        out.kind = Installation::Case::installed;
        out.installed = std::move(installed);
    }
    return out;
}

HostSetupDashboardContent::Identity
HostSetupDashboardContent::identityOf(const HostSetupReadout& readout) {
    Identity out;
    out.title = localized(kIdentityTitle);
    // Two hexadecimal digits for each byte, so a byte of 10 reads "0a".
    out.hostID =
        coreHexString(readout.identity.hostID.bytes.data(), readout.identity.hostID.bytes.size());
    out.publicKey = coreHexString(readout.identity.publicKey);
    // Read once, so that the flag, the text, the symbol and the reason all describe the same
    // pairing.
    const auto pairing = readout.relayPairing();
    out.relayReady = pairing.ready();
    out.relay = localized(pairing.ready() ? kRelayConnected : kRelayNotReady);
    out.relaySymbol = pairing.ready() ? "checkmark.circle" : "network.slash";
    // Depends on failure() alone: a pairing that is not ready but reports no failure shows no
    // reason.
    if (pairing.failure())
        out.relayReason = HostSetupWords::relay(*pairing.failure());
    return out;
}

HostSetupDashboardContent HostSetupDashboardContent::of(const Inputs& inputs) {
    const HostSetupController& controller = inputs.controller;
    HostSetupDashboardContent content;
    content.title = kTitle;
    content.computerName = inputs.computerName.value_or("");
    content.tagline = localized(kTagline);
    if (inputs.updater)
        if (auto offer = inputs.updater->visibleOffer()) {
            // Initialized by position, so the order must follow Offer's members. The last one,
            // unopened, keeps its default false until the view sets it.
            Offer shown{*offer,
                        localized(kUpdateAvailable),
                        PelkoCopy::pelkoHostIsAvailable_b6abbb(offer->version),
                        std::nullopt,
                        HostViewButton{localized(kOpen), true},
                        HostViewButton{localized(kLater), true}};
            // Empty notes stay nullopt, which spares the view a blank line.
            if (!offer->notes.empty())
                shown.notes = offer->notes;
            content.offer = std::move(shown);
        }
    // The install button follows acting(), whereas the refresh button below follows busy().
    content.installation = installationOf(controller.inspection(), controller.acting());
    if (controller.error()) {
        content.error = Error{*controller.error(), std::nullopt};
        if (const auto& details = controller.errorDetails()) {
            content.error->copyDetails = HostViewButton{localized(kCopyDetails), true};
            // Adds the details only when the sentence lacks them: with "Could not start: port in
            // use" and details "port in use", find() gives 17, not npos, so said stays empty. The
            // copy button is offered either way.
            if (!details->empty() && controller.error()->find(*details) == std::string::npos)
                content.error->said = *details;
        }
        // Nested under the error, so a replaced host is offered only while an error is present.
        // Once reason is set, the view draws it and the adopt button instead of the error's text,
        // copy button and details.
        if (controller.replacedHost()) {
            content.error->reason = localized(kNewHostReason);
            content.error->adoptHost = HostViewButton{localized(kUseNewHost), !controller.acting()};
        }
    }
    content.message = controller.message();
    if (controller.readout())
        content.identity = identityOf(*controller.readout());

    Status& status = content.status;
    status.refresh = HostViewButton{localized(kRefreshStatus), !controller.busy()};
    status.progress = controller.busy();
    if (inputs.updater) {
        const HostUpdateState& state = inputs.updater->state();
        status.checkForUpdates = HostViewButton{localized(kCheckForUpdates), !state.isChecking()};
        // States other than UpToDate and Failed leave the result empty; an offered update shows in
        // its own box instead.
        if (std::holds_alternative<HostUpdateState::UpToDate>(state.value)) {
            status.result = localized(kUpToDate);
        } else if (const auto* failed = std::get_if<HostUpdateState::Failed>(&state.value)) {
            status.result = failed->description;
            status.resultFailed = true;
        }
        // Keeps the setup controller's progress set above, so either controller's work shows the
        // one indicator.
        status.progress = status.progress || state.isChecking();
    }
    status.version = PelkoCopy::versionBuild_79c0d0(inputs.payload.version,
                                                    std::to_string(inputs.payload.build));
    // The view numbers these lines by position, from "dashboard.note.0" to "dashboard.note.3", so
    // reordering them changes which text each id names.
    content.note = {localized(kNoteAwake), localized(kNoteUnavailable), localized(kNoteClosing),
                    localized(kNoteHistory)};
    return content;
}

} // namespace pelko
