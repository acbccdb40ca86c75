#pragma once

// One reviewed change to the host's devices or relay route, as the owner reviewed it: which host,
// what change, the device or invitation it is about, the permission it grants and the context
// the owner saw. Its id is also the id under which its command is reserved and sent, so the
// command's saved receipt tells what came of it. Only public, reviewed metadata is kept: device
// keys, invitation ids, permissions and relay reviews, never a secret.
//
//   HostAdministrationIntent intent(Uuid::random(), host, Kind::approve, json::Date::now());
//   intent.subject = coreHexString(deviceKey);
//   intent.permission = CoreDevicePermission::control;
//   intent.validate();                 // LocalCoreError wrongResponse for a wrong shape
//
// The JSON form keeps the field names as keys ("createdAt", "dispatchAuthorized"), leaves absent
// fields out, writes the id as upper-case UUID text, the host as base64 and dates as seconds
// since 2001.

#include "core-client/addressing/relay_endpoint.h"
#include "core-client/addressing/relay_records.h"
#include "core-client/devices/device_permission.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"
#include "core/trust/core_trust_context.h"

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct HostAdministrationIntent {
    enum class Kind { invite, approve, revoke, revokeInvitation, enableRelayV2, retireLegacyRelay };

    static std::string_view rawValue(Kind kind);
    static std::optional<Kind> kindFrom(std::string_view raw);
    // The host method that carries the change out ("device.approve", "relay.enable_v2", ...).
    static std::string_view wireOperation(Kind kind);

    Uuid id;
    CoreIdentity host;
    Kind kind = Kind::invite;
    std::optional<std::string> subject; // device key (32 bytes) or invitation id (16), as hex
    std::optional<CoreDevicePermission> permission;
    std::optional<CoreRelayEndpoint::Version> relayVersion;
    std::optional<CoreRelayRetirementReview> relayRetirement;
    std::optional<CoreTrustContext> trustContext;
    json::Date createdAt;
    bool dispatchAuthorized = false;

    HostAdministrationIntent() = default;
    HostAdministrationIntent(Uuid id, CoreIdentity host, Kind kind, json::Date createdAt)
        : id(id), host(host), kind(kind), createdAt(createdAt) {}

    std::string_view wireOperation() const { return wireOperation(kind); }
    // The journal file of the intent: its id in upper-case text and ".json".
    std::string fileName() const { return id.string() + ".json"; }

    // The fields each kind must and must not carry; a trust context only for this host and never
    // with the legacy relay route. Throws LocalCoreError wrongResponse.
    void validate() const;
    // Marks the intent authorised when `command` is its command about to be sent for the first
    // time: same host, exactly the kind's operation, and not authorised before. False, with the
    // intent unchanged, otherwise.
    bool markAuthorized(const CorePendingCommand& command);

    boost::json::value toJSON() const;
    // Strict about the five keys always written; a missing or null optional key is absent and
    // unknown keys are ignored. Failures are the JSON layer's (or the trust context's) errors.
    static HostAdministrationIntent fromJSON(const boost::json::value& value,
                                             std::string_view path = {});

    friend bool operator==(const HostAdministrationIntent&,
                           const HostAdministrationIntent&) = default;
};

} // namespace pelko
