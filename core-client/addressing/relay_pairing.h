#pragma once

// Whether a host can pair new devices through the relay, and over which route.

#include "core-client/addressing/host_identity.h"
#include "core-client/addressing/relay_records.h"

#include <optional>

namespace pelko {

class CoreRelayPairing {
  public:
    CoreRelayPairing(const CoreHostIdentity& identity,
                     const std::optional<CoreRelayStatus>& status);

    const std::optional<CoreRelayEndpoint>& endpoint() const { return endpoint_; }
    bool ready() const { return ready_; }
    // The case `none` is a reported failure class; absent means none was reported.
    const std::optional<CoreRelayFailure>& failure() const { return failure_; }
    // Present exactly when the legacy route's retirement was reported.
    const std::optional<CoreRelayEndpoint::Version>& invitationVersion() const {
        return invitationVersion_;
    }

    friend bool operator==(const CoreRelayPairing&, const CoreRelayPairing&) = default;

  private:
    std::optional<CoreRelayEndpoint> endpoint_;
    bool ready_ = false;
    std::optional<CoreRelayFailure> failure_;
    std::optional<CoreRelayEndpoint::Version> invitationVersion_;
};

} // namespace pelko
