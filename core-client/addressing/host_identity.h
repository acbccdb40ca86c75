#pragma once

// A host's identity as the host reports it, with where it can be reached.

#include "core-client/addressing/endpoint_wire.h"
#include "core-client/addressing/network_endpoint.h"
#include "core-client/addressing/relay_endpoint.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <optional>

namespace pelko {

struct CoreHostIdentity {
    CoreIdentity hostID;
    Bytes publicKey;
    std::optional<CoreNetworkEndpoint> endpoint;
    std::optional<CoreRelayEndpoint> relay;
    bool relayReady = false;
    std::optional<CoreRelayFailure> relayFailure;
};

} // namespace pelko
