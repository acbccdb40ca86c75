#pragma once

// The one sentence every check of a host-key review refuses with, whichever rule fails.

#include "core/platform/strings_table.h"

namespace pelko::host_trust_texts {

inline constexpr platform::LocalizedText kInvalidTrustReadout{
    "g.a2ad01f5203e75d99142",
    "The original host-key review could not be verified. Preserve it and check its saved status.",
    "HostTrustStatus.validate and the other host-key checks: a readout or a saved review fails."};

} // namespace pelko::host_trust_texts
