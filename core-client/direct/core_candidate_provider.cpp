/*
 * Answers lookups from memory alone, without suspending: one provider has nothing to offer, the
 * other filters its stored list by host ID, and neither uses the public key.
 */
#include "core-client/direct/core_candidate_provider.h"

namespace pelko {

async::Awaitable<std::vector<CoreDirectCandidate>> CoreNoDiscovery::candidates(const CoreIdentity&,
                                                                               ByteView) {
    co_return std::vector<CoreDirectCandidate>{};
}

async::Awaitable<std::vector<CoreDirectCandidate>>
CoreFixedCandidates::candidates(const CoreIdentity& hostID, ByteView) {
    std::vector<CoreDirectCandidate> found;
    // Matches are copied, so later calls still find the whole list.
    for (const auto& candidate : list_)
        if (candidate.hostID == hostID)
            found.push_back(candidate);
    co_return found;
}

} // namespace pelko
