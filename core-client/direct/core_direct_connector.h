#pragma once

// The connector of a host reached directly: each connect() loads this device's key pair, checks
// for cancellation and opens a new CoreDirectConnection.

#include "core-client/direct/core_direct_connection.h"
#include "core-client/frame_connection/core_host_connector.h"

namespace pelko {

class CoreDirectConnector final : public CoreHostConnector<CoreDirectConnector, CoreDirectHost> {
  public:
    CoreDirectConnector(CoreDirectHost host, std::shared_ptr<CoreCredentialStore> credentials,
                        std::optional<CoreEnrollmentInvitation> invitation = std::nullopt,
                        bool statusOnly = false, CoreDirectOptions options = {})
        : CoreHostConnector(std::move(host), std::move(credentials), std::move(invitation),
                            statusOnly),
          options_(options) {}

    const CoreDirectOptions& options() const { return options_; }

    async::Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override;

  private:
    CoreDirectOptions options_;
};

} // namespace pelko
