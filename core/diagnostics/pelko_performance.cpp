/*
 * Provides one shared signposter and reads the boot-time clock as a plain nanosecond count, from
 * which elapsed milliseconds are worked out by subtraction.
 */
#include "core/diagnostics/pelko_performance.h"

#include "core/diagnostics/pelko_log.h"

#include <time.h>

namespace pelko::pelko_performance {

const platform::Signposter& signposter() {
    static const platform::Signposter shared(std::string(pelko_log::subsystem), "performance");
    return shared;
}

ContinuousInstant continuousNow() {
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

std::int64_t elapsedMilliseconds(ContinuousInstant since, ContinuousInstant now) {
    // duration_cast truncates, so 1,999,999 ns gives 1; a `now` earlier than `since` gives zero or
    // a negative count.
    return std::chrono::duration_cast<std::chrono::milliseconds>(now - since).count();
}

std::int64_t elapsedMilliseconds(ContinuousInstant since) {
    return elapsedMilliseconds(since, continuousNow());
}

} // namespace pelko::pelko_performance
