#pragma once

// Where a direct candidate address of a host came from, and the kind of network interface it
// is reached through.

#include <optional>
#include <string_view>

namespace pelko {

struct CoreCandidateEndpoint {
    enum class Source { invitation, discovered, peerProfile, relay };
    enum class Interface { wifi, ethernet, thunderbolt, loopback, other };

    static std::string_view rawValue(Source source);
    static std::string_view rawValue(Interface interface);
    static std::optional<Source> sourceFrom(std::string_view raw);
    static std::optional<Interface> interfaceFrom(std::string_view raw);
};

} // namespace pelko
