#pragma once

// The engine's shared signposter (category "performance") and elapsed time on the continuous
// clock (which keeps counting while the machine sleeps).
//
//   auto interval = PelkoPerformance::signposter().beginInterval("host_connect");
//   ...
//   PelkoPerformance::signposter().endInterval(interval);
//   auto started = PelkoPerformance::continuousNow();
//   std::int64_t ms = PelkoPerformance::elapsedMilliseconds(started);

#include "core/platform/signposter.h"

#include <chrono>
#include <cstdint>

namespace pelko::PelkoPerformance {

const platform::Signposter& signposter();

// Nanoseconds of CLOCK_BOOTTIME.
using ContinuousInstant = std::chrono::nanoseconds;
ContinuousInstant continuousNow();

// Whole milliseconds from `since` to `now`, rounded toward zero.
std::int64_t elapsedMilliseconds(ContinuousInstant since, ContinuousInstant now);
std::int64_t elapsedMilliseconds(ContinuousInstant since);

} // namespace pelko::PelkoPerformance
