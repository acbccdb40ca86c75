#pragma once

// The recovery planner's phases and the link a host shows for them.

#include <cstdint>

namespace pelko {

struct CoreRecovery {
    CoreRecovery() = delete;

    // The recovery events; their raw numbers cross to the native read-recovery check, and every
    // failure met while talking to a host is sorted into one of them.
    enum class Event : std::uint32_t {
        activate = 0,
        stop = 1,
        wake = 2,
        ready = 3,
        unavailable = 4,
        interrupted = 5,
        timeout = 6,
        identity = 7,
        invalidProtocol = 8,
        storage = 9,
        pathDown = 10,
        pathUp = 11,
        drained = 12,
        cleanupFailed = 13,
        busy = 14,
        retry = 15,
        pathChanged = 16,
        wakeResume = 17,
    };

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
