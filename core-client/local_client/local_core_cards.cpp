// The host's cards: one session's, or all of the host's joined from their pages.

#include "core-client/local_client/local_core_cards.h"

#include "core-client/attention/card_list.h"
#include "core-client/protocol_error/local_core_error.h"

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
        std::uint64_t after = 0;
        while (reply.response.nextAfter) {
            const std::uint64_t next = *reply.response.nextAfter;
            // A cursor that stands still would ask for the same page forever.
            if (next <= after)
                throw LocalCoreError::wrongResponse();
            after = next;
            LocalCoreRequest page("card.list", Uuid::random());
            page.after = after;
            reply = co_await client.sendHandingOverOwnerProof(page, generation);
            CardList more = CardList::decode(reply.body);
            joined.cards.insert(joined.cards.end(), std::make_move_iterator(more.cards.begin()),
                                std::make_move_iterator(more.cards.end()));
        }
        co_return joined.encoded();
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::cards
