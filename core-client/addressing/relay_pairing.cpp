#include "core-client/addressing/relay_pairing.h"

namespace pelko {

CoreRelayPairing::CoreRelayPairing(const CoreHostIdentity& identity,
                                   const std::optional<CoreRelayStatus>& status) {
    // Once the legacy route is retired, pairing can only go through the upgraded one.
    if (status && status->retirementCommand) {
        if (status->upgraded) {
            endpoint_ = status->upgraded->endpoint;
            ready_ = status->upgraded->ready;
            failure_ = status->upgraded->failure;
        }
        invitationVersion_ = CoreRelayEndpoint::Version::selfCertifying;
        return;
    }
    endpoint_ = identity.relay;
    ready_ = identity.relayReady;
    failure_ = identity.relayFailure;
}

} // namespace pelko
