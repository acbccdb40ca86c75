#pragma once

// The wire records of a host's endpoints that host replies carry and invitation links hold, and
// why a host's relay registration last failed.

#include "core-client/addressing/relay_endpoint.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreRelayFailure { none, challenge, authentication, tls, timeout, protocol, network };

std::string_view rawValue(CoreRelayFailure failure);
std::optional<CoreRelayFailure> relayFailure(std::string_view raw);

// A direct endpoint as the host writes it; every key is required.
struct CoreEndpointWire {
    std::int64_t version = 1;
    std::string address;
    std::uint16_t port = 0;

    // "version", "address", "port".
    boost::json::value toJSON() const;
    static CoreEndpointWire fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreEndpointWire&, const CoreEndpointWire&) = default;
};

// A relay endpoint as the host writes it: hexadecimal route and key, and the registration state
// a host reports beside them.
struct CoreRelayEndpointWire {
    std::int64_t version = 1;
    std::string url;
    std::string route;
    std::optional<bool> ready;
    std::optional<bool> copyDetected;
    std::optional<CoreRelayFailure> failure;
    std::optional<std::uint32_t> epoch;
    std::optional<std::string> authPublicKey;

    // "copy_detected", "version", "url", "route", "ready", "failure", "epoch",
    // "auth_public_key"; absent members are left out, never null.
    boost::json::value toJSON() const;
    // "version", "url" and "route" required; an absent or null optional gives nothing.
    static CoreRelayEndpointWire fromJSON(const boost::json::value& value,
                                          std::string_view path = {});

    // The endpoint the wire names. A URL or hexadecimal text that does not read, a mixed
    // version 1 or an incomplete version 2 throw CoreConnectionError invalidProfile; a version
    // other than 1 and 2 throws CoreRelayVersionError. The registration state is not part of it.
    CoreRelayEndpoint endpoint() const;
    // The wire of an endpoint, without registration state.
    static CoreRelayEndpointWire of(const CoreRelayEndpoint& endpoint);

    friend bool operator==(const CoreRelayEndpointWire&, const CoreRelayEndpointWire&) = default;
};

} // namespace pelko
