// The host's cards: one session's, or all of the host's joined from their pages.

#include "core-client/local_client/local_core_cards.h"

#include "core-client/attention/card_list.h"
#include "core-client/local_client/local_core_listing.h"

namespace pelko::local_client::cards {

using async::Awaitable;

Awaitable<Bytes> cardList(LocalCoreClient& client, std::optional<CoreSessionTarget> target) {
    LocalCoreRequest request("card.list", Uuid::random());
    if (target)
        request.target = LocalCoreTarget(*target);
    // A session's cards come in one reply, whatever cursor it names.
    co_return co_await joinedListing<CardList, &CardList::cards>(
        client, std::move(request), target.has_value(), [](std::uint64_t after) {
            LocalCoreRequest page("card.list", Uuid::random());
            page.after = after;
            return page;
        });
}

Awaitable<CorePendingCommand> setCard(LocalCoreClient& client, CoreSessionTarget target,
                                      std::string edit, Uuid commandID) {
    co_return co_await sendTargetCommand(client, "card.set", target, commandID, std::move(edit));
}

} // namespace pelko::local_client::cards
