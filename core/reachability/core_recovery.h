#pragma once

// The recovery planner of one long-lived connection to a host, over the native planner's
// state: fed events with the caller's time and a random value, it answers with a plan (open,
// close, when to wake) and the link to show. A refused event throws NoiseError `malformed` and
// changes nothing; an event about an older attempt changes nothing and plans nothing.

#include <cstdint>
#include <optional>
#include <pelko/recovery.h>

namespace pelko {

class CoreRecovery {
  public:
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

    // The event of a raw value; nothing above 17.
    static std::optional<Event> event(std::uint32_t raw);

    struct Plan {
        std::uint64_t generation = 0; // tag a connection opened for this plan with it
        std::optional<std::uint64_t> wakeAt;
        Phase phase = Phase::inactive;
        bool open = false;
        bool close = false; // close the current connection and report `drained` once closed
        Link link = Link::connecting;
        std::uint32_t attempt = 0; // opens within the last 30 seconds
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    // How long a closed connection has to report that it drained.
    static std::uint64_t drainMilliseconds();

    CoreRecovery();

    // Applies one event; no generation means the state's own. A plan whose phase or link the
    // engine does not know throws NoiseError `outOfOrder`.
    Plan handle(Event event, std::uint64_t now, std::optional<std::uint64_t> generation = {},
                std::uint64_t delay = 0, std::uint32_t entropy = 0);
    // The current connection could not be cleaned up (and, with `drained`, has closed since):
    // both applied at the state's own time and generation; the last plan.
    Plan cleanupFailed(bool drained);

    // The link to show for a phase code (0 to 4), whether a path is wanted, the planner's wait,
    // the link shown so far and whether the host was ever online, as the native planner decides
    // it. Anything the core refuses (a code above 4) reads as offline.
    static Link resolveLink(std::uint32_t phase, bool path, std::uint64_t waitMilliseconds,
                            Link current, bool seenOnline);

    pelko_recovery_state state;
};

} // namespace pelko
