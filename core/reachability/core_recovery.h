#pragma once

// The recovery planner's phases and the link a host shows for them.

#include <cstdint>

namespace pelko {

struct CoreRecovery {
    CoreRecovery() = delete;

    enum class Link : std::uint32_t { connecting = 0, online = 1, reconnecting = 2, offline = 3 };
    enum class Phase : std::uint32_t {
        inactive = 0,
        waiting = 1,
        opening = 2,
        online = 3,
        blocked = 4
    };

    // The link to show for a phase code (0 to 4), whether a path is wanted, the planner's wait,
    // the link shown so far and whether the host was ever online, as the native planner decides
    // it. Anything the core refuses (a code above 4) reads as offline.
    static Link resolveLink(std::uint32_t phase, bool path, std::uint64_t waitMilliseconds,
                            Link current, bool seenOnline);
};

} // namespace pelko
