/*
 * Defines the messages for a reviewed change that cannot go ahead, each as one compile-time value,
 * so that the service and its tests compare against the same text.
 */
#pragma once

// The refusals of the setup service's reviewed administration, shared with its tests.

#include "core/platform/strings_table.h"

namespace pelko::host_setup_service_texts {

using platform::LocalizedText;

// Covers two states with one text: no relay configured, and a relay that already has an upgrade.
inline constexpr LocalizedText kRelayUpgrade{
    "g.8e5b275fe77aea632e4e", "Relay must be configured and must not already have an upgrade.",
    "HostSetupService: dispatch. The relay upgrade was reviewed on a relay that changed."};
inline constexpr LocalizedText kRelayRoutes{
    "g.b3f43752aa4f2f882265", "The reviewed Relay routes changed. Refresh and review again.",
    "HostSetupService: dispatch. The legacy route's retirement no longer matches its review."};
inline constexpr LocalizedText kRelayNotConnected{
    "g.dc0046dd5f12152bc8b7", "Wait until the host is connected to Relay before creating a code.",
    "HostSetupService: invite. No ready relay route to pair a device over."};
// One text answers three causes, so it asks for a refresh without saying which applied.
inline constexpr LocalizedText kDeviceChanged{
    "g.34123d00a5a84ed22729",
    "This pending device or its reviewed permission changed. Refresh first.",
    "HostSetupService: approve. The device is gone, no longer pending, or may not get the "
    "reviewed permission."};

} // namespace pelko::host_setup_service_texts
