#pragma once

// The host's cards.
//
//   Bytes all = co_await local_client::cards::cardList(*client);

#include "core-client/local_client/local_core_client.h"

#include <optional>

namespace pelko::local_client::cards {

// The cards of one session, or all of the host's: pages joined into one document of "id",
// "cards" and "ok"; a single reply comes back byte for byte.
async::Awaitable<Bytes> cardList(LocalCoreClient& client,
                                 std::optional<CoreSessionTarget> target = std::nullopt);

} // namespace pelko::local_client::cards
