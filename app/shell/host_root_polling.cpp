/*
 * Answers by the first rule that applies, so the order of the returns settles conflicting values.
 */
#include "app/shell/host_root_polling.h"

#include <algorithm>

namespace pelko::app {

bool needsPolling(const HostPollingValues& values) {
    const auto* installed =
        values.inspection ? std::get_if<HostServiceInspection::Installed>(&values.inspection->value)
                          : nullptr;
    // Without an active installed service, an onboarded owner gets false even while `adding` is
    // set.
    if (!installed || !installed->snapshot.active)
        return !values.onboarded;
    if (values.invitationShown || !values.canInvite || !values.onboarded || values.adding)
        return true;
    if (!values.readout)
        return false;
    const auto& devices = values.readout->inventory.devices;
    // An empty device list gives false.
    return std::any_of(devices.begin(), devices.end(), [](const CoreDeviceEntry& entry) {
        return entry.status.state == CoreDeviceStatus::State::pending;
    });
}

} // namespace pelko::app
