#pragma once

// A host's report of which of its identity keys it speaks with: the trust context of its current
// key rotation, how far that rotation has gone, the key generation it authenticates with and the
// revision of its grants. Replies and device entries carry it under "trust".
//
//   auto status = CoreTrustStatus::fromJSON(reply.at("trust"), "trust");
//   bool provedRotation = status.verifyPin(profile);  // throws when the pin does not hold

#include "core/base/bytes.h"
#include "core/trust/core_trust_context.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pelko {

struct CoreHostProfile;

struct CoreTrustStatus {
    CoreTrustContext context;
    CoreTrustContext::Stage stage = CoreTrustContext::Stage::published;
    CoreTrustGeneration::Kind authenticatedKind = CoreTrustGeneration::Kind::legacy;
    Bytes authenticatedID; // 16 bytes
    std::uint32_t authenticatedSerial = 0;
    std::uint64_t grantRevision = 0; // at most 2^63 - 1

    // The context's keys ("version", "context", "digest") from this same object, then "stage",
    // "authenticated_generation" {kind, id, serial} and "grant_revision". A missing or mistyped
    // key is the JSON layer's error and a bad context the context's; an unknown stage or kind,
    // an id that is not 32 lower-case hexadecimal digits or a negative revision throw
    // LocalCoreError wrongResponse.
    static CoreTrustStatus fromJSON(const boost::json::value& value, std::string_view path = {});
    // The same wire form, as a host writes it.
    boost::json::value toJSON() const;

    // Whether the host's report proves the rotation that a direct or relay profile pinned: true
    // once the rotation is retiring or retired, false while it is only published. A local
    // socket profile throws CoreConnectionError invalidProfile; a profile pinning no context or
    // another one throws hostIdentityChanged; a malformed id or key, or a report the pin's
    // context refuses, throws the trust check's NoiseError.
    bool verifyPin(const CoreHostProfile& profile) const;
    // Whether this report proves `trust` of `host` authenticating with `key`, as in verifyPin:
    // another context (or none) throws hostIdentityChanged, a report the context refuses its
    // NoiseError.
    bool proves(const std::optional<CoreTrustContext>& trust, const CoreIdentity& host,
                const Bytes& key) const;

    friend bool operator==(const CoreTrustStatus&, const CoreTrustStatus&) = default;
};

} // namespace pelko
