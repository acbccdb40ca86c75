#pragma once

// The state of a host's connection as the user sees it, and the per-host table that derives it
// from the recovery planner's phase.

#include "core/base/uuid.h"
#include "core/reachability/core_recovery.h"

#include <chrono>
#include <map>
#include <optional>

namespace pelko {

struct CoreHostLink {
    using Moment = std::chrono::system_clock::time_point;
    enum class Case { offline, online, connecting, reconnecting };

    Case state = Case::connecting;
    // offline: when the host was last seen online, if known.
    std::optional<Moment> lastSeen;

    static CoreHostLink offline(std::optional<Moment> lastSeen = std::nullopt) {
        return {Case::offline, lastSeen};
    }
    static CoreHostLink online() { return {Case::online, std::nullopt}; }
    static CoreHostLink connecting() { return {Case::connecting, std::nullopt}; }
    static CoreHostLink reconnecting() { return {Case::reconnecting, std::nullopt}; }

    bool isOnline() const { return state == Case::online; }

    friend bool operator==(const CoreHostLink&, const CoreHostLink&) = default;
};

struct CoreHostLinks {
    using Moment = CoreHostLink::Moment;

    struct Entry {
        std::optional<Moment> lastOnline;
        bool wasConnected = false;
        CoreRecovery::Link link = CoreRecovery::Link::connecting;
        bool seenOnline = false;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::map<Uuid, Entry> entries;

    // `ready` counts only with the phase online; `retryInSeconds` absent or negative is 0 ms.
    CoreHostLink update(const Uuid& host, CoreRecovery::Phase phase, bool ready, bool active,
                        std::optional<double> retryInSeconds, Moment now);
    std::optional<Moment> lastOnline(const Uuid& host) const;
    std::optional<CoreHostLink> link(const Uuid& host) const;

    friend bool operator==(const CoreHostLinks&, const CoreHostLinks&) = default;
};

} // namespace pelko
