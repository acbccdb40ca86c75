#pragma once

// When a process started, as the kernel counts it: what tells a process apart from a later one
// that reuses its id.

#include <cstdint>
#include <optional>
#include <sys/types.h>

namespace pelko::platform {

// Field 22 of /proc/<pid>/stat, the start time in clock ticks since boot; nothing when the
// process is gone or the file does not read.
std::optional<std::uint64_t> processStartTime(pid_t pid);

} // namespace pelko::platform
