#pragma once

// A host as the relay sees it: its mailbox, identity and pinned key, this device's credential
// reference, optionally the trust context and a direct address of the same host.

#include "core-client/addressing/network_endpoint.h"
#include "core-client/addressing/relay_endpoint.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/trust/core_trust_context.h"

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// How a relay hub reaches the relay service.
enum class CoreRelayMode { http, websocket };

class CoreRelayHost {
  public:
    // Throws CoreConnectionError invalidProfile unless the key has 32 bytes and a trust context
    // names this host with this key as its candidate over a self-certifying endpoint.
    CoreRelayHost(CoreRelayEndpoint endpoint, CoreIdentity hostID, Bytes hostPublicKey,
                  Uuid credentialReference, std::optional<CoreTrustContext> trust = std::nullopt,
                  std::optional<CoreNetworkEndpoint> direct = std::nullopt);

    const CoreRelayEndpoint& endpoint() const { return endpoint_; }
    const CoreIdentity& hostID() const { return hostID_; }
    const Bytes& hostPublicKey() const { return hostPublicKey_; }
    const Uuid& credentialReference() const { return credentialReference_; }
    const std::optional<CoreTrustContext>& trust() const { return trust_; }
    const std::optional<CoreNetworkEndpoint>& direct() const { return direct_; }

    // The endpoint's link, then the trust fragment when there is a trust context.
    std::string link() const;

    // Flat without a trust context; {"version": 2, "generation": {...}} with one; "direct" at
    // the top level only when present.
    boost::json::value toJSON() const;
    // Any version other than absent, 1 or 2, and a mixed shape, throw invalidProfile; errors of
    // the nested values pass through.
    static CoreRelayHost fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreRelayHost&, const CoreRelayHost&) = default;

  private:
    CoreRelayEndpoint endpoint_;
    CoreIdentity hostID_;
    Bytes hostPublicKey_;
    Uuid credentialReference_;
    std::optional<CoreTrustContext> trust_;
    std::optional<CoreNetworkEndpoint> direct_;
};

} // namespace pelko
