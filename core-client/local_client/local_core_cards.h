#pragma once

// The host's cards.
//
//   Bytes all = co_await local_client::cards::cardList(*client);
//   CorePendingCommand set = co_await local_client::cards::setCard(*client, target, card, id);

#include "core-client/local_client/local_core_client.h"

#include <optional>
#include <string>

namespace pelko::local_client::cards {

// The cards of one session, or all of the host's: pages joined into one document of "id",
// "cards" and "ok"; a single reply comes back byte for byte.
async::Awaitable<Bytes> cardList(LocalCoreClient& client,
                                 std::optional<CoreSessionTarget> target = std::nullopt);
// Sets the card `edit` of one session, sent unchanged as "data", at most once under
// `commandID`; the host's reply is not read.
async::Awaitable<CorePendingCommand> setCard(LocalCoreClient& client, CoreSessionTarget target,
                                             std::string edit, Uuid commandID);

} // namespace pelko::local_client::cards
