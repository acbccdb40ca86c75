#pragma once

// A host reached directly over the network, and the trust fragment its link shares with a relay
// host's.

#include "core-client/addressing/network_endpoint.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/trust/core_trust_context.h"

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

class CoreDirectHost {
  public:
    // Throws CoreConnectionError invalidProfile unless the key has 32 bytes and a trust context
    // names this host with this key as its candidate. The endpoint was validated when made.
    CoreDirectHost(CoreNetworkEndpoint endpoint, CoreIdentity hostID, Bytes hostPublicKey,
                   Uuid credentialReference, std::optional<CoreTrustContext> trust = std::nullopt);

    const CoreNetworkEndpoint& endpoint() const { return endpoint_; }
    const CoreIdentity& hostID() const { return hostID_; }
    const Bytes& hostPublicKey() const { return hostPublicKey_; }
    const Uuid& credentialReference() const { return credentialReference_; }
    const std::optional<CoreTrustContext>& trust() const { return trust_; }

    // "pelko-direct-v1://" host ":" port, an address holding ":" in brackets. Display text and
    // identity key; nothing reads it back.
    std::string addressText() const;
    static std::string addressText(const CoreNetworkEndpoint& endpoint);
    // The address text, then the trust fragment when there is a trust context.
    std::string link() const;

    // Flat without a trust context; {"version": 2, "generation": {...}} with one.
    boost::json::value toJSON() const;
    // Refuses a mixed shape or another version with invalidProfile; a missing or mistyped key is
    // the JSON layer's error.
    static CoreDirectHost fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreDirectHost&, const CoreDirectHost&) = default;

  private:
    CoreNetworkEndpoint endpoint_;
    CoreIdentity hostID_;
    Bytes hostPublicKey_;
    Uuid credentialReference_;
    std::optional<CoreTrustContext> trust_;
};

// "#pelko-trust-v2/" candidate id "/" candidate serial "/" digest, in lowercase hexadecimal.
std::string coreTrustFragment(const CoreTrustContext& trust);

// Whether a trust context certifies `hostPublicKey` as the current key of `hostID`.
bool coreTrustMatches(const CoreTrustContext& trust, const CoreIdentity& hostID,
                      ByteView hostPublicKey);

} // namespace pelko
