// The host's cards: one session's, or all of the host's joined from their pages.

#include "core-client/local_client/local_core_cards.h"

#include "core-client/attention/card_list.h"
#include "core-client/local_client/local_core_listing.h"

namespace pelko::local_client::cards {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

Awaitable<Bytes> cardList(LocalCoreClient& client, std::optional<CoreSessionTarget> target) {
    auto body = [&client, &target]() -> Awaitable<Bytes> {
        const Uuid generation = client.connectionGeneration();
        LocalCoreRequest request("card.list", Uuid::random());
        if (target)
            request.target = LocalCoreTarget(*target);
        Reply reply = co_await client.sendHandingOverOwnerProof(request, generation);
        // A session's cards come in one reply, whatever cursor it names.
        if (target || !reply.response.nextAfter)
            co_return std::move(reply.body);
        CardList joined = CardList::decode(reply.body);
        co_await followPages(
            client, reply, generation,
            [](std::uint64_t after) {
                LocalCoreRequest page("card.list", Uuid::random());
                page.after = after;
                return page;
            },
            [&joined](const Reply& page) {
                CardList more = CardList::decode(page.body);
                joined.cards.insert(joined.cards.end(), std::make_move_iterator(more.cards.begin()),
                                    std::make_move_iterator(more.cards.end()));
            });
        co_return joined.encoded();
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> setCard(LocalCoreClient& client, CoreSessionTarget target,
                                      std::string edit, Uuid commandID) {
    LocalCoreRequest request("card.set", commandID);
    request.target = LocalCoreTarget(target);
    request.data = std::move(edit);
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(std::move(request), 0);
    co_return std::move(receipt.command);
}

} // namespace pelko::local_client::cards
