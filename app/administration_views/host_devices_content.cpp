/*
 * Derives the devices box from a readout in one pass, without keeping state or calling the
 * controller. Without a readout the title, the add button and the relay upgrade part are still
 * filled in, and both lists stay empty. Busy disables the buttons made here but removes none.
 */
#include "app/administration_views/host_devices_content.h"

#include "app/administration_views/administration_views_texts.h"
#include "core/platform/pelko_copy.h"
#include "core/text/date_format.h"
#include "host-installation/setup_controller/host_setup_words.h"

namespace pelko {

using namespace administration_views_texts;
using platform::localized;

namespace {

// Shared by the visible line and the spoken name of the revoke button, so both word the same
// moment alike.
std::string expiryTime(std::int64_t expiresAt, const HostDevicesContent::Wording& wording) {
    return text::formatRelative(static_cast<double>(expiresAt), wording.now, wording.locale);
}

} // namespace

std::string HostDevicesContent::expiryLine(std::int64_t expiresAt, const Wording& wording) {
    return PelkoCopy::unusedCodeExpires_b7d524(expiryTime(expiresAt, wording));
}

HostDevicesContent HostDevicesContent::of(const std::optional<HostSetupReadout>& readout, bool busy,
                                          bool canInvite, const Wording& wording) {
    HostDevicesContent content;
    content.title = localized(kDevicesTitle);
    content.enabled = !busy;
    // Also asked for when there is no readout at all, not only when one lacks its trust context.
    if (!readout || !readout->trustContext)
        content.relayUpgrade = HostRelayUpgradeContent::of(readout, busy);
    content.add = HostViewButton{localized(kAddDevice), canInvite && !busy};
    if (!readout)
        return content;
    for (const auto& entry : readout->inventory.devices) {
        Device device{entry.id(), entry.name,
                      HostSetupWords::device(entry.status.state, entry.status.permission),
                      std::nullopt};
        // A revoked device keeps its row and its state but gets no button. The others share one
        // visible label, so the spoken text adds the device's name.
        if (entry.status.state != CoreDeviceStatus::State::revoked)
            device.revoke = HostViewButton{localized(kRevoke), !busy,
                                           platform::localizedFormat(kRevokeDevice, {entry.name})};
        content.devices.push_back(std::move(device));
    }
    for (const auto& entry : readout->inventory.invitations) {
        // Only these two flags hide a code: of three, one consumed and one revoked, a single row
        // is left. The expiry time is not compared with `wording.now`, so a code past it is still
        // listed.
        if (entry.consumed || entry.revoked)
            continue;
        content.invitations.push_back(
            {entry.id, expiryLine(entry.expiresAt, wording),
             HostViewButton{
                 localized(kRevoke), !busy,
                 platform::localizedFormat(kRevokeCode, {expiryTime(entry.expiresAt, wording)})}});
    }
    return content;
}

} // namespace pelko
