#pragma once

// One enrollment invitation: read and checked by the native reader from the host's invitation
// JSON (or its link), written back as the link the owner shows a new device, checked against a
// saved host and turned into a host profile.
//
// It carries a bearer secret: the link and `secret()` admit a device to the host. Neither is
// logged or traced, and buffers that held them are wiped before they are released.

#include "core-client/addressing/connection_profile.h"
#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/endpoint_wire.h"
#include "core-client/addressing/network_endpoint.h"
#include "core-client/addressing/relay_endpoint.h"
#include "core-client/addressing/relay_host.h"
#include "core-client/devices/owner_confirmation.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/trust/core_trust_context.h"

#include <boost/json/object.hpp>
#include <chrono>
#include <optional>
#include <pelko/invitation.h>
#include <span>
#include <string>
#include <string_view>

namespace pelko {

// The invitation's own members as a version-3 link carries them under "enrollment". Written
// only: links are read by the native reader. `secret` is the bearer secret in hexadecimal.
struct CoreGenerationInvitationPayload {
    std::string host;
    std::string hostPublicKey;
    std::string invitationID;
    std::string secret;
    std::int64_t expiresAt = 0;
    CoreDevicePermission permission = CoreDevicePermission::view;
    std::optional<CoreEndpointWire> endpoint;
    std::optional<CoreRelayEndpointWire> relay;
    std::optional<std::string> name;

    // "host", "permission", "relay", "name", "host_public_key", "invite_id", "psk",
    // "expires_at", "direct"; absent members are left out, never null.
    boost::json::object toJSON() const;
};

// A version-1 invitation: the same members at the top level after "version". Written only.
struct CoreInvitationWire {
    std::int64_t version = 1;
    std::string host;
    std::string hostPublicKey;
    std::string invitationID;
    std::string secret;
    std::int64_t expiresAt = 0;
    CoreDevicePermission permission = CoreDevicePermission::view;
    std::optional<CoreEndpointWire> endpoint;
    std::optional<CoreRelayEndpointWire> relay;
    std::optional<std::string> name;

    // "version", then the members in the order of CoreGenerationInvitationPayload.
    boost::json::object toJSON() const;
};

// A version-3 invitation: the reviewed rotation of the host's key and the invitation under it.
// Written only.
struct CoreGenerationInvitationWire {
    std::int64_t version = 3;
    CoreTrustContext trust;
    CoreGenerationInvitationPayload enrollment;

    // "version", "trust", "enrollment".
    boost::json::object toJSON() const;
};

class CoreEnrollmentInvitation {
  public:
    using Moment = std::chrono::system_clock::time_point;

    struct Fields {
        CoreIdentity hostID;
        Bytes hostPublicKey;
        std::optional<CoreNetworkEndpoint> endpoint;
        std::optional<CoreRelayEndpoint> relay;
        CoreDevicePermission permission = CoreDevicePermission::view;
        Moment expiresAt;
        std::optional<CoreTrustContext> trust;
        std::optional<std::string> hostName;
        Bytes invitationID;
        Bytes secret;
    };

    // Values that were checked already, such as the fields of an invitation read before.
    explicit CoreEnrollmentInvitation(Fields fields) : f_(std::move(fields)) {}
    ~CoreEnrollmentInvitation();
    CoreEnrollmentInvitation(const CoreEnrollmentInvitation&) = default;
    CoreEnrollmentInvitation& operator=(const CoreEnrollmentInvitation&) = default;

    // The body of a "device.invite" reply: its "invitation" member must be an object or array,
    // otherwise LocalCoreError wrongResponse; malformed JSON is the JSON layer's error.
    static CoreEnrollmentInvitation fromResponseBody(ByteView body, Moment now = clock());
    // Invitation JSON or link text through the native reader: invitationExpired, the relay
    // version error, or invalidInvitation for every other refusal.
    static CoreEnrollmentInvitation fromInvitationJSON(std::string_view text, Moment now = clock());
    // From a filled native record; the errors of the values it makes pass on.
    static CoreEnrollmentInvitation fromParsed(const pelko_invitation& parsed);

    // "pelko://enroll/v1#" (without trust) or "pelko://enroll/v3#" and the unpadded base64url of
    // the compact invitation JSON.
    std::string link() const;

    // The saved host is the invited one (identity, key, trust, and for a relay host its
    // endpoint), else hostIdentityChanged; then the invitation has not expired, else
    // invitationExpired.
    void verify(const CoreDirectHost& host, Moment now = clock()) const;
    void verify(const CoreRelayHost& host, Moment now = clock()) const;

    // A profile with a new id: a direct connection to `endpoint` when given, else through the
    // relay (keeping the invitation's direct endpoint when `includeDirect` and it is not a
    // wildcard address), else a direct connection to the invitation's endpoint.
    CoreHostProfile hostProfile(std::string name, const Uuid& credentialReference,
                                std::optional<CoreNetworkEndpoint> endpoint,
                                bool includeDirect) const;

    std::string invitationIDHex() const;
    const CoreIdentity& hostID() const { return f_.hostID; }
    const Bytes& hostPublicKey() const { return f_.hostPublicKey; }
    const std::optional<CoreNetworkEndpoint>& endpoint() const { return f_.endpoint; }
    const std::optional<CoreRelayEndpoint>& relay() const { return f_.relay; }
    CoreDevicePermission permission() const { return f_.permission; }
    Moment expiresAt() const { return f_.expiresAt; }
    const std::optional<CoreTrustContext>& trust() const { return f_.trust; }
    const std::optional<std::string>& hostName() const { return f_.hostName; }
    const Bytes& invitationID() const { return f_.invitationID; }
    const Bytes& secret() const { return f_.secret; }

  private:
    static Moment clock() { return std::chrono::system_clock::now(); }
    void checkHost(const CoreIdentity& hostID, ByteView hostPublicKey,
                   const std::optional<CoreTrustContext>& trust) const;
    void checkExpiry(Moment now) const;

    Fields f_;
};

namespace detail {
// The native read in `scratch`, which is wiped before this returns, whatever the outcome.
CoreEnrollmentInvitation readInvitation(std::string_view text, std::int64_t now,
                                        std::span<std::uint8_t> scratch);
} // namespace detail

} // namespace pelko
