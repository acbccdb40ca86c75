#pragma once

// Shared values of the addressing tests: a host, its key, a trust context that certifies that
// key, and endpoints to reach it.

#include "core-client/addressing/direct_host.h"
#include "core-client/addressing/relay_endpoint.h"
#include "core/relay/core_relay_egress.h"
#include "native/testing/trust_record_builder.h"

#include <optional>
#include <string>

namespace pelko::test_support {

// The builder's record names host 0x11... and candidate key 0x66..., id 0x44..., serial 1.
inline CoreTrustContext trust(std::uint8_t host = 0x11, std::uint8_t key = 0x66) {
    test_support::TrustRecordBuilder builder;
    builder.host = host;
    builder.candidateKey = key;
    return CoreTrustContext::fromCanonical(builder.build());
}

inline CoreIdentity hostID() {
    CoreIdentity id;
    id.bytes.fill(0x11);
    return id;
}
inline Bytes hostKey() {
    return Bytes(32, 0x66);
}
inline Uuid reference() {
    return *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
}

inline CoreRelayEndpoint legacyRelay(std::string url = "https://relay.example/base") {
    return CoreRelayEndpoint(url, Bytes(16, 0));
}
inline CoreRelayEndpoint upgradedRelay(std::string url = "https://relay.example/base") {
    auto key = hostKey();
    return CoreRelayEndpoint(url, CoreRelayEgress::routeV2(key, 5), 5, key);
}

} // namespace pelko::test_support
