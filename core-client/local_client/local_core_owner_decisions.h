#pragma once

// The owner's decisions from a paired device on the requests the host holds for the owner's
// confirmation.

#include "core-client/devices/owner_confirmation.h"
#include "core-client/local_client/local_core_client.h"

#include <vector>

namespace pelko::local_client::owner_decisions {

async::Awaitable<std::vector<CoreOwnerConfirmation>> ownerConfirmations(LocalCoreClient& client);
async::Awaitable<void> confirmOwnerRequest(LocalCoreClient& client,
                                           CoreOwnerConfirmation confirmation);
async::Awaitable<void> declineOwnerRequest(LocalCoreClient& client,
                                           CoreOwnerConfirmation confirmation);

} // namespace pelko::local_client::owner_decisions
