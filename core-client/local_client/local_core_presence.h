#pragma once

// The device's presence and the attention items its owner opened, told to the host. A refusal
// for the owner's proof is answered once through the owner's confirmation when a prompt is set.

#include "core-client/local_client/local_core_client.h"

#include <cstdint>

namespace pelko::local_client::presence {

// "presence.report"; the host's answer, or the JSON layer's error for one that does not read.
async::Awaitable<CorePresenceAnswer> reportPresence(LocalCoreClient& client,
                                                    CorePresenceReport report);
// "attention.opened" for the attention item `attentionID`; the reply's body is not read.
async::Awaitable<void> openedAttention(LocalCoreClient& client, std::uint64_t attentionID);

} // namespace pelko::local_client::presence
