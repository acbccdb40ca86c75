/*
 * Asks the native vocabulary whether a failed read may be repeated, and keeps the count that the
 * next question carries.
 */
#include "core/reachability/core_read_recovery.h"

#include "core/errors/noise_error.h"

#include <pelko/envelope.h>

namespace pelko {

bool CoreReadRecovery::mayRetry(std::string_view method, CoreRecovery::Event failure) {
    return mayRetry(method, static_cast<std::uint32_t>(failure));
}

bool CoreReadRecovery::mayRetry(std::string_view method, std::uint32_t failureClass) {
    std::uint8_t allowed = 0;
    NoiseError::check(pelko_read_retry_allowed(reinterpret_cast<const std::uint8_t*>(method.data()),
                                               static_cast<ptrdiff_t>(method.size()), failureClass,
                                               recoveries, &allowed));
    if (allowed == 0)
        return false;
    // Counted only on permission; a refusal or a throw leaves the count as it was.
    ++recoveries;
    return true;
}

} // namespace pelko
