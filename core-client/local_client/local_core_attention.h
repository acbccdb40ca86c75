#pragma once

// The host's open attention items above a cursor, its cleared items after one, the mark that
// one of them was handled, and whether that mark reached the host.

#include "core-client/local_client/local_core_client.h"

#include <cstdint>
#include <vector>

namespace pelko::local_client::attention {

// The open attention items of the connected host above `after`, at most 128, in rising id
// order; any other reply is `wrongResponse`.
async::Awaitable<std::vector<LocalCoreAttention>> listAttention(LocalCoreClient& client,
                                                                std::uint64_t after);
// One page of the host's cleared attention items after `since`; a page caller goes on from its
// `next`. A demand for the owner's proof is answered once through the owner's confirmation.
async::Awaitable<CoreAttentionClearedPage> attentionCleared(LocalCoreClient& client,
                                                            std::uint64_t since);
// Tells the host that `attention` was dealt with, as a reserved command under `commandID`.
async::Awaitable<CorePendingCommand>
markAttentionHandled(LocalCoreClient& client, LocalCoreAttention attention, Uuid commandID,
                     LocalCoreClient::ReservedHook onReserved = {});
// Whether the handled mark `commandID` for an item of `target` reached the host: by the stored
// command's receipt, or by asking the host for a command this client never kept.
async::Awaitable<bool> attentionHandledDispatched(LocalCoreClient& client, Uuid commandID,
                                                  CoreSessionTarget target);

} // namespace pelko::local_client::attention
