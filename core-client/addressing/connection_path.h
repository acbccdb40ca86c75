#pragma once

// How the client reaches one host now: over the local socket, directly, through the relay or
// not at all, with the direct candidates known for the host and why each is or is not in use.

#include "core-client/addressing/network_endpoint.h"
#include "core/reachability/core_candidate_endpoint.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

enum class CorePathCandidateState { inUse, ready, waiting, wrongKey };

std::string_view rawValue(CorePathCandidateState state);
// The four raw texts only, compared whole and case-sensitively.
std::optional<CorePathCandidateState> corePathCandidateState(std::string_view raw);

struct CoreConnectionPath {
    enum class Kind { local, direct, relay, none };

    struct Candidate {
        CoreNetworkEndpoint endpoint;
        CoreCandidateEndpoint::Source source = CoreCandidateEndpoint::Source::discovered;
        CoreCandidateEndpoint::Interface interface = CoreCandidateEndpoint::Interface::other;
        std::string interfaceName;
        CorePathCandidateState state = CorePathCandidateState::ready;
        std::optional<std::uint64_t> retryInMilliseconds;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    Kind kind = Kind::none;
    std::optional<CoreNetworkEndpoint> endpoint;
    std::optional<std::uint64_t> connectMilliseconds;
    bool relayAvailable = false;
    std::vector<Candidate> candidates;
    std::optional<std::uint64_t> directHeldMilliseconds;

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFrom(std::string_view raw);
    friend bool operator==(const CoreConnectionPath&, const CoreConnectionPath&) = default;
};

} // namespace pelko

// Both enumerations hash as their raw texts.
template <> struct std::hash<pelko::CorePathCandidateState> {
    std::size_t operator()(pelko::CorePathCandidateState state) const noexcept {
        return std::hash<std::string_view>{}(pelko::rawValue(state));
    }
};
template <> struct std::hash<pelko::CoreConnectionPath::Kind> {
    std::size_t operator()(pelko::CoreConnectionPath::Kind kind) const noexcept {
        return std::hash<std::string_view>{}(pelko::CoreConnectionPath::rawValue(kind));
    }
};
