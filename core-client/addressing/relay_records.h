#pragma once

// The relay status a host reports, checked into the routes it names.

#include "core-client/addressing/endpoint_wire.h"
#include "core-client/addressing/relay_endpoint.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The review of retiring the legacy route, kept whole until the retirement request models it.
struct CoreRelayRetirementWire {
    boost::json::object fields;
    friend bool operator==(const CoreRelayRetirementWire&,
                           const CoreRelayRetirementWire&) = default;
};

// The status as the host writes it under "relay_status"; only ever read.
struct CoreRelayStatusWire {
    bool configured = false;
    std::optional<CoreRelayEndpointWire> legacy;
    std::optional<CoreRelayEndpointWire> upgraded;
    std::optional<std::string> upgradeCommand;
    std::optional<std::string> retirementCommand;

    // "configured" required; every other key optional.
    static CoreRelayStatusWire fromJSON(const boost::json::value& value,
                                        std::string_view path = {});

    friend bool operator==(const CoreRelayStatusWire&, const CoreRelayStatusWire&) = default;
};

struct CoreRelayStatus {
    struct Generation {
        CoreRelayEndpoint endpoint;
        bool ready = false;
        bool copyDetected = false;
        CoreRelayFailure failure = CoreRelayFailure::none;
    };

    CoreIdentity host;
    Bytes hostPublicKey;
    bool configured = false;
    std::optional<Generation> legacy;
    std::optional<Generation> upgraded;
    std::optional<Uuid> upgradeCommand;
    std::optional<Uuid> retirementCommand;

    // The status a wire gives for `host` and the key the host reported. A broken rule gives
    // nothing, which callers report as a wrong response; a route that is no endpoint throws the
    // endpoint conversion's error.
    static std::optional<CoreRelayStatus>
    fromWire(const CoreRelayStatusWire& wire, const CoreIdentity& host, const Bytes& hostPublicKey);

    // Canonical UUID text of either case, or exactly 32 lower-case hexadecimal digits.
    static std::optional<Uuid> parseCommandID(std::string_view text);
};

} // namespace pelko
