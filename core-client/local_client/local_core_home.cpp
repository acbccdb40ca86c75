// A session's home edits and its approval policy.

#include "core-client/local_client/local_core_home.h"

#include "core-client/local_client/local_core_listing.h"

namespace pelko::local_client::home {

using async::Awaitable;

// Addressed by session identity, not by a full target, so the request is built here instead of
// through sendTargetCommand as in setApprovalPolicy.
Awaitable<CorePendingCommand> editHome(LocalCoreClient& client, CoreHomeEdit edit,
                                       CoreIdentity session, Uuid commandID) {
    LocalCoreRequest request = LocalCoreRequest::homeSet(edit, session, commandID);
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(std::move(request), 0);
    // Only the command leaves the receipt; the caller gets nothing else from it.
    co_return std::move(receipt.command);
}

Awaitable<Bytes> approvalPolicy(LocalCoreClient& client, CoreSessionTarget target) {
    // A read takes no command id from the caller: each call makes a fresh random one, so asking
    // again is a new request.
    LocalCoreRequest request("policy.show", Uuid::random());
    request.target = LocalCoreTarget(target);
    LocalCoreClient::Reply reply = co_await client.sendReadingOwnerProof(std::move(request));
    co_return std::move(reply.body);
}

Awaitable<CorePendingCommand> setApprovalPolicy(LocalCoreClient& client, CoreSessionTarget target,
                                                std::string update, Uuid commandID) {
    // The policy text travels in the same argument as createGrant's.
    co_return co_await sendTargetCommand(client, "policy.set", target, commandID,
                                         std::move(update));
}

} // namespace pelko::local_client::home
