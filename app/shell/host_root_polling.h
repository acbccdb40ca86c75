#pragma once

// Whether the root view refreshes the setup controller on its 2-second tick: while the owner
// waits for the host (onboarding, an open invitation or add-device sheet, a relay not ready yet,
// a device awaiting approval). A finished owner with a quiet running host is not polled.

#include "host-installation/service_manager/host_service_inspection.h"
#include "host-installation/setup/host_setup_readout.h"

#include <optional>

namespace pelko::app {

struct HostPollingValues {
    const std::optional<HostServiceInspection>& inspection;
    bool invitationShown = false;
    bool canInvite = false;
    const std::optional<HostSetupReadout>& readout;
    bool onboarded = false;
    bool adding = false;
};

bool needsPolling(const HostPollingValues& values);

} // namespace pelko::app
