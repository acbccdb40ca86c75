#pragma once

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>

namespace pelko {

struct CoreRelayEndpoint {
    // A relay route's version; travels alone as its raw number.
    enum class Version : std::uint8_t { legacy = 1, selfCertifying = 2 };

    static std::optional<Version> version(std::uint8_t raw) {
        if (raw == 1)
            return Version::legacy;
        if (raw == 2)
            return Version::selfCertifying;
        return std::nullopt;
    }
};

// Relay records that requests and replies carry, kept whole until relay addressing models them.
struct CoreRelayRetirementWire {
    boost::json::object fields;
    friend bool operator==(const CoreRelayRetirementWire&,
                           const CoreRelayRetirementWire&) = default;
};
struct CoreRelayStatusWire {
    boost::json::object fields;
    friend bool operator==(const CoreRelayStatusWire&, const CoreRelayStatusWire&) = default;
};

} // namespace pelko
