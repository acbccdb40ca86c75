#pragma once

// The relay status a host reports, checked into the routes it names.

#include "core-client/addressing/endpoint_wire.h"
#include "core-client/addressing/relay_endpoint.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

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

// The legacy route's retirement as the request carries it; only ever written.
struct CoreRelayRetirementWire {
    std::string host;
    std::string hostPublicKey;
    std::string url;
    std::string legacyRoute;
    std::string replacementRoute;
    std::uint32_t replacementEpoch = 0;
    std::string replacementAuthPublicKey;
    std::string upgradeCommand;

    // "host", "url", "host_public_key", "legacy_route", "replacement_route",
    // "replacement_epoch", "replacement_auth_public_key", "upgrade_command".
    boost::json::value toJSON() const;

    friend bool operator==(const CoreRelayRetirementWire&,
                           const CoreRelayRetirementWire&) = default;
};

// What the owner reviews before the legacy route is retired.
struct CoreRelayRetirementReview {
    CoreIdentity host;
    Bytes hostPublicKey;
    CoreRelayEndpoint legacy;
    CoreRelayEndpoint replacement;
    Uuid upgradeCommand;

    // The review of a configured, not yet retired status whose upgraded route is ready, with
    // both routes on one relay URL; nothing otherwise, which callers report as the relay being
    // unavailable.
    static std::optional<CoreRelayRetirementReview> fromStatus(const CoreRelayStatus& status);
    // The wire form; nothing when the review breaks a wire rule, which callers report as a wrong
    // response. A review read back from storage is checked only here.
    std::optional<CoreRelayRetirementWire> wire() const;

    // The stored form: "host" and "hostPublicKey" as base64, "legacy" and "replacement" in the
    // endpoints' JSON form, "upgradeCommand" as canonical UUID text. All keys are required when
    // read back; nothing else is checked then.
    boost::json::value toJSON() const;
    static CoreRelayRetirementReview fromJSON(const boost::json::value& value,
                                              std::string_view path = {});

    friend bool operator==(const CoreRelayRetirementReview&,
                           const CoreRelayRetirementReview&) = default;
};

} // namespace pelko
