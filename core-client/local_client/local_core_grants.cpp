// A session's grants: the listing joined from its pages, and the two grant commands.

#include "core-client/local_client/local_core_grants.h"

#include "core-client/attention/grant_list.h"
#include "core-client/local_client/local_core_listing.h"

namespace pelko::local_client::grants {

using async::Awaitable;

Awaitable<Bytes> grants(LocalCoreClient& client, CoreSessionTarget target, bool explain,
                        std::optional<std::string> requestID) {
    LocalCoreRequest request(explain ? "grant.explain" : "grant.list", Uuid::random());
    request.target = LocalCoreTarget(target);
    request.providerRequestID = std::move(requestID);
    // An explanation is one reply, whatever cursor it names.
    co_return co_await joinedListing<GrantList, &GrantList::grants>(
        client, std::move(request), explain, [target](std::uint64_t after) {
            // Later pages name only the session and the cursor.
            LocalCoreRequest page("grant.list", Uuid::random());
            page.target = LocalCoreTarget(target);
            page.after = after;
            return page;
        });
}

Awaitable<CorePendingCommand> createGrant(LocalCoreClient& client, CoreSessionTarget target,
                                          std::string policy, Uuid commandID) {
    co_return co_await sendTargetCommand(client, "grant.create", target, commandID,
                                         std::move(policy));
}

Awaitable<CorePendingCommand> revokeGrant(LocalCoreClient& client, CoreSessionTarget target,
                                          std::string grant, Uuid commandID) {
    co_return co_await sendTargetCommand(client, "grant.revoke", target, commandID, std::nullopt,
                                         std::move(grant));
}

} // namespace pelko::local_client::grants
