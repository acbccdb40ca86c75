#pragma once

// The owner's decisions from a paired device on the requests the host holds for the owner's
// confirmation.

#include "core-client/devices/owner_confirmation.h"
#include "core-client/local_client/local_core_client.h"

#include <memory>
#include <vector>

namespace pelko {

// What a paired device's views need of the owner's decisions: the pending confirmations, and
// the confirmation or decline of one of them.
class CoreOwnerConfirmationService {
  public:
    virtual ~CoreOwnerConfirmationService() = default;

    virtual async::Awaitable<std::vector<CoreOwnerConfirmation>> ownerConfirmations() = 0;
    virtual async::Awaitable<void> confirmOwnerRequest(CoreOwnerConfirmation confirmation) = 0;
    virtual async::Awaitable<void> declineOwnerRequest(CoreOwnerConfirmation confirmation) = 0;
};

// The service over one host client: the three requests below, on that client.
class LocalOwnerConfirmationService final : public CoreOwnerConfirmationService {
  public:
    explicit LocalOwnerConfirmationService(std::shared_ptr<LocalCoreClient> client)
        : client_(std::move(client)) {}

    async::Awaitable<std::vector<CoreOwnerConfirmation>> ownerConfirmations() override;
    async::Awaitable<void> confirmOwnerRequest(CoreOwnerConfirmation confirmation) override;
    async::Awaitable<void> declineOwnerRequest(CoreOwnerConfirmation confirmation) override;

  private:
    std::shared_ptr<LocalCoreClient> client_;
};

} // namespace pelko

namespace pelko::local_client::owner_decisions {

async::Awaitable<std::vector<CoreOwnerConfirmation>> ownerConfirmations(LocalCoreClient& client);
async::Awaitable<void> confirmOwnerRequest(LocalCoreClient& client,
                                           CoreOwnerConfirmation confirmation);
async::Awaitable<void> declineOwnerRequest(LocalCoreClient& client,
                                           CoreOwnerConfirmation confirmation);

} // namespace pelko::local_client::owner_decisions
