#pragma once

// The connector of a host reached through the relay. Its connections are not made here yet:
// connect() loads the device's key pair and then reports the relay as unreachable. It already
// makes the status-only copies that enrollment asks for.

#include "core-client/addressing/relay_host.h"
#include "core-client/frame_connection/core_host_connector.h"

namespace pelko {

class CoreRelayConnector final : public CoreHostConnector<CoreRelayConnector, CoreRelayHost> {
  public:
    CoreRelayConnector(CoreRelayHost host, std::shared_ptr<CoreCredentialStore> credentials,
                       std::optional<CoreEnrollmentInvitation> invitation = std::nullopt,
                       bool statusOnly = false, CoreRelayMode mode = CoreRelayMode::http)
        : CoreHostConnector(std::move(host), std::move(credentials), std::move(invitation),
                            statusOnly),
          mode_(mode) {}

    CoreRelayMode mode() const { return mode_; }

    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override;

  private:
    CoreRelayMode mode_;
};

} // namespace pelko
