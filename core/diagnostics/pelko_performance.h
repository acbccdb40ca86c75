#pragma once

// The engine's shared signposter (category "performance") and elapsed time on the continuous
// clock (which keeps counting while the machine sleeps).
//
//   auto interval = pelko_performance::signposter().beginInterval("host_connect");
//   ...
//   pelko_performance::signposter().endInterval(interval);
//   auto started = pelko_performance::continuousNow();
//   std::int64_t ms = pelko_performance::elapsedMilliseconds(started);

#include "core/platform/signposter.h"

#include <chrono>
#include <cstdint>

namespace pelko::pelko_performance {

const platform::Signposter& signposter();

// Nanoseconds of CLOCK_BOOTTIME.
using ContinuousInstant = std::chrono::nanoseconds;
ContinuousInstant continuousNow();

// Whole milliseconds from `since` to `now`, rounded toward zero.
std::int64_t elapsedMilliseconds(ContinuousInstant since, ContinuousInstant now);
std::int64_t elapsedMilliseconds(ContinuousInstant since);

} // namespace pelko::pelko_performance
