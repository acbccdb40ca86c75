#include "core-client/best_path/core_best_path.h"

namespace pelko {

void CoreBestPath::learn(std::uint64_t key, CoreNetworkEndpoint endpoint) {
    known_.insert_or_assign(key, std::move(endpoint));
}

std::optional<CoreNetworkEndpoint> CoreBestPath::endpoint(std::uint64_t key) const {
    auto found = known_.find(key);
    if (found == known_.end())
        return std::nullopt;
    return found->second;
}

void CoreBestPath::recordDirectFailure(std::uint64_t key, CorePathChoice::Outcome outcome) {
    if (!memory_)
        return;
    auto known = endpoint(key);
    if (!known)
        return;
    if (outcome != CorePathChoice::Outcome::noAnswer &&
        outcome != CorePathChoice::Outcome::wrongIdentity)
        return;
    memory_->recordFailure(known->address(), known->port(),
                           outcome == CorePathChoice::Outcome::wrongIdentity, clock_());
}

} // namespace pelko
