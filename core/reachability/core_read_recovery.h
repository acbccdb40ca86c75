#pragma once

// Whether a failed read may be sent once more: the method must have the read-retry property,
// the failure class must be unavailable, interrupted or timeout, and the read must not have
// been repeated yet. The native vocabulary decides.
//
//   CoreReadRecovery recovery;                       // one per request
//   if (recovery.mayRetry("session.list", CoreRecovery::Event::interrupted)) resend();

#include "core/reachability/core_recovery.h"

#include <cstdint>
#include <string_view>

namespace pelko {

struct CoreReadRecovery {
    std::uint32_t recoveries = 0;

    // True (and counts the retry) when one more try is allowed. A name of 0 or more than 64
    // bytes, a name outside the vocabulary, or a count above 1 throws NoiseError.
    bool mayRetry(std::string_view method, CoreRecovery::Event failure);
    bool mayRetry(std::string_view method, std::uint32_t failureClass);
};

} // namespace pelko
