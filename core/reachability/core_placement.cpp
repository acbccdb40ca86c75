/*
 * Ranks hosts for a new session by packing each one into a native record, letting the native core
 * fill in an order, verdicts and a reason, and checking those numbers before they become indices
 * and enums. A host is known throughout by its position in the input list, so a ranking has
 * meaning only beside the list it was made from.
 */
#include "core/reachability/core_placement.h"

#include "core/errors/noise_error.h"

#include <pelko/placement.h>

namespace pelko {

std::optional<std::size_t> CorePlacement::Ranking::best() const {
    // The order still lists hosts when none is eligible, so its front is a recommendation only if
    // there is also a reason.
    if (reason == Reason::none || order.empty())
        return std::nullopt;
    return order.front();
}

std::size_t CorePlacement::maxHosts() {
    static const std::size_t value = pelko_placement_max_hosts();
    return value;
}

CorePlacement::Ranking CorePlacement::rank(const std::vector<Host>& hosts) {
    if (hosts.empty() || hosts.size() > maxHosts())
        throw NoiseError(NoiseError::Case::malformed);
    std::vector<pelko_placement_host> records;
    records.reserve(hosts.size());
    for (const auto& host : hosts) {
        records.push_back(
            pelko_placement_host{host.reachable ? 1u : 0u, static_cast<std::uint32_t>(host.path),
                                 static_cast<std::uint32_t>(host.project),
                                 static_cast<std::uint32_t>(host.provider), host.running, 0});
    }
    std::vector<std::uint32_t> order(hosts.size());
    std::vector<std::uint32_t> verdicts(hosts.size());
    std::uint32_t reason = 0;
    NoiseError::check(pelko_placement_rank(records.data(),
                                           static_cast<std::uint32_t>(records.size()), order.data(),
                                           verdicts.data(), &reason));
    // `listedFirst` is the highest reason known here; a larger number would cast to a value
    // without an enumerator.
    if (reason > static_cast<std::uint32_t>(Reason::listedFirst))
        throw NoiseError(NoiseError::Case::malformed);
    Ranking ranking;
    ranking.reason = static_cast<Reason>(reason);
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // Callers use the index to pick a host: with two hosts, an index of 2 is already refused.
        if (verdicts[i] > static_cast<std::uint32_t>(Verdict::startBlocked) ||
            order[i] >= hosts.size())
            throw NoiseError(NoiseError::Case::malformed);
        ranking.order.push_back(order[i]);
        ranking.verdicts.push_back(static_cast<Verdict>(verdicts[i]));
    }
    return ranking;
}

} // namespace pelko
