// A session's grants: the listing joined from its pages, and the two grant commands.

#include "core-client/local_client/local_core_grants.h"

#include "core-client/attention/grant_list.h"
#include "core-client/local_client/local_core_listing.h"

namespace pelko::local_client::grants {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;

Awaitable<Bytes> grants(LocalCoreClient& client, CoreSessionTarget target, bool explain,
                        std::optional<std::string> requestID) {
    auto body = [&client, &target, explain, &requestID]() -> Awaitable<Bytes> {
        const Uuid generation = client.connectionGeneration();
        LocalCoreRequest request(explain ? "grant.explain" : "grant.list", Uuid::random());
        request.target = LocalCoreTarget(target);
        request.providerRequestID = std::move(requestID);
        Reply reply = co_await client.sendHandingOverOwnerProof(request, generation);
        // An explanation is one reply, whatever cursor it names.
        if (explain || !reply.response.nextAfter)
            co_return std::move(reply.body);
        GrantList merged = GrantList::decode(reply.body);
        co_await followPages(
            client, reply, generation,
            [&target](std::uint64_t after) {
                // Later pages name only the session and the cursor.
                LocalCoreRequest page("grant.list", Uuid::random());
                page.target = LocalCoreTarget(target);
                page.after = after;
                return page;
            },
            [&merged](const Reply& page) {
                GrantList more = GrantList::decode(page.body);
                merged.grants.insert(merged.grants.end(),
                                     std::make_move_iterator(more.grants.begin()),
                                     std::make_move_iterator(more.grants.end()));
            });
        co_return merged.encoded();
    };
    co_return co_await client.onStrand(body);
}

namespace {

Awaitable<CorePendingCommand> send(LocalCoreClient& client, LocalCoreRequest request) {
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(std::move(request), 0);
    co_return std::move(receipt.command);
}

} // namespace

Awaitable<CorePendingCommand> createGrant(LocalCoreClient& client, CoreSessionTarget target,
                                          std::string policy, Uuid commandID) {
    LocalCoreRequest request("grant.create", commandID);
    request.target = LocalCoreTarget(target);
    request.data = std::move(policy);
    co_return co_await send(client, std::move(request));
}

Awaitable<CorePendingCommand> revokeGrant(LocalCoreClient& client, CoreSessionTarget target,
                                          std::string grant, Uuid commandID) {
    LocalCoreRequest request("grant.revoke", commandID);
    request.target = LocalCoreTarget(target);
    request.name = std::move(grant);
    co_return co_await send(client, std::move(request));
}

} // namespace pelko::local_client::grants
