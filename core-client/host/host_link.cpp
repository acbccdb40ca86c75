/*
 * Derives the connection state of a host from the planner's phase, keeping one Entry per host
 * between updates. update() feeds the previous link and seenOnline back into resolveLink, so the
 * order of updates matters, and stores the new entry before it returns. link() and lastOnline()
 * only read that table and change nothing.
 */
#include "core-client/host/host_link.h"

#include <cmath>
#include <limits>

namespace pelko {
namespace {

std::uint64_t waitMilliseconds(std::optional<double> seconds) {
    // Written as a negated >= so that NaN, for which >= is false, also gives 0.
    if (!seconds || !(*seconds >= 0))
        return 0;
    // Rounds down: 1.2345 seconds becomes 1234 ms.
    const double ms = std::floor(*seconds * 1000);
    // Beyond 64 bits the wait is simply very long.
    if (ms >= 18446744073709551615.0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(ms);
}

} // namespace

CoreHostLink CoreHostLinks::update(const Uuid& host, CoreRecovery::Phase phase, bool ready,
                                   bool active, std::optional<double> retryInSeconds, Moment now) {
    Entry entry;
    if (auto found = entries.find(host); found != entries.end())
        entry = found->second;
    auto code = static_cast<std::uint32_t>(phase);
    // An online phase that is not ready yet is resolved as opening.
    if (phase == CoreRecovery::Phase::online && !ready)
        code = static_cast<std::uint32_t>(CoreRecovery::Phase::opening);
    entry.link = CoreRecovery::resolveLink(code, active, waitMilliseconds(retryInSeconds),
                                           entry.link, entry.seenOnline);
    CoreHostLink result;
    if (entry.link == CoreRecovery::Link::online) {
        entry.wasConnected = true;
        entry.seenOnline = true;
        result = CoreHostLink::online();
    } else {
        // wasConnected holds only from an online update to the next one that is not, so lastOnline
        // keeps the moment the drop was noticed and later offline updates do not move it.
        if (entry.wasConnected) {
            entry.wasConnected = false;
            entry.lastOnline = now;
        }
        switch (entry.link) {
        case CoreRecovery::Link::connecting:
            result = CoreHostLink::connecting();
            break;
        case CoreRecovery::Link::reconnecting:
            result = CoreHostLink::reconnecting();
            break;
        default:
            result = CoreHostLink::offline(entry.lastOnline);
            break;
        }
    }
    entries[host] = entry;
    return result;
}

std::optional<CoreHostLinks::Moment> CoreHostLinks::lastOnline(const Uuid& host) const {
    auto found = entries.find(host);
    if (found == entries.end())
        return std::nullopt;
    return found->second.lastOnline;
}

std::optional<CoreHostLink> CoreHostLinks::link(const Uuid& host) const {
    auto found = entries.find(host);
    if (found == entries.end())
        return std::nullopt;
    switch (found->second.link) {
    case CoreRecovery::Link::connecting:
        return CoreHostLink::connecting();
    case CoreRecovery::Link::online:
        return CoreHostLink::online();
    case CoreRecovery::Link::reconnecting:
        return CoreHostLink::reconnecting();
    case CoreRecovery::Link::offline:
        break;
    }
    return CoreHostLink::offline(found->second.lastOnline);
}

} // namespace pelko
