#pragma once

// The sentences of the trust service, shared with its tests. Every check of a review or a
// readout refuses with host_trust_texts::kInvalidTrustReadout.

#include "core/platform/strings_table.h"

namespace pelko::host_trust_service_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kStopFirst{
    "g.a2319db9e39af0e90a87", "Stop the reviewed host and finish its update before changing keys.",
    "HostTrustService: the host runs, an update is pending, or another state directory is "
    "installed."};
inline constexpr LocalizedText kNotConfirmed{
    "g.9b1467e7702ce843c477",
    "The key operation was not confirmed. Check this saved operation before explicitly "
    "continuing.",
    "HostTrustService: the daemon exited with a failure or printed too much."};
inline constexpr LocalizedText kIncompleteInventory{
    "g.ab513ee0a7d4008d80c2",
    "Update the host to show the complete affected-device inventory before retiring access.",
    "HostTrustService.perform: a retirement without a reviewed list of grants."};

} // namespace pelko::host_trust_service_texts
