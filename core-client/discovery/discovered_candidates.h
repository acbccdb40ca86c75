#pragma once

// The one way both local-network providers turn a heard address into a candidate.

#include "core-client/addressing/network_endpoint.h"
#include "core-client/direct/core_candidate_provider.h"

#include <algorithm>
#include <optional>

namespace pelko::discovery {

// How many candidates a provider hands out.
constexpr std::size_t kCandidateLimit = 8;

// Appends the address and port as a discovered candidate, unless the endpoint is refused or
// already listed for the same interface name.
inline void appendDiscovered(std::vector<CoreDirectCandidate>& result, const CoreIdentity& hostID,
                             const std::string& address, std::uint16_t port,
                             const std::string& interfaceName,
                             CoreCandidateEndpoint::Interface interface,
                             std::chrono::system_clock::time_point seenAt) {
    std::optional<CoreNetworkEndpoint> endpoint;
    try {
        endpoint = CoreNetworkEndpoint::validate(address, port);
    } catch (const std::exception&) {
        return;
    }
    bool known = std::any_of(result.begin(), result.end(), [&](const auto& candidate) {
        return candidate.endpoint == *endpoint && candidate.interfaceName == interfaceName;
    });
    if (!known) {
        result.push_back(CoreDirectCandidate{hostID, *endpoint, interfaceName, interface,
                                             CoreCandidateEndpoint::Source::discovered, seenAt});
    }
}

inline void keepFirst(std::vector<CoreDirectCandidate>& result) {
    if (result.size() > kCandidateLimit)
        result.erase(result.begin() + kCandidateLimit, result.end());
}

} // namespace pelko::discovery
