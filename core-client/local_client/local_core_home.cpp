// A session's home edits and its approval policy.

#include "core-client/local_client/local_core_home.h"

namespace pelko::local_client::home {

using async::Awaitable;

Awaitable<CorePendingCommand> editHome(LocalCoreClient& client, CoreHomeEdit edit,
                                       CoreIdentity session, Uuid commandID) {
    LocalCoreRequest request = LocalCoreRequest::homeSet({&edit, 1}, session, commandID);
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(std::move(request), 0);
    co_return std::move(receipt.command);
}

Awaitable<Bytes> approvalPolicy(LocalCoreClient& client, CoreSessionTarget target) {
    LocalCoreRequest request("policy.show", Uuid::random());
    request.target = LocalCoreTarget(target);
    LocalCoreClient::Reply reply = co_await client.sendReadingOwnerProof(std::move(request));
    co_return std::move(reply.body);
}

Awaitable<CorePendingCommand> setApprovalPolicy(LocalCoreClient& client, CoreSessionTarget target,
                                                std::string update, Uuid commandID) {
    LocalCoreRequest request("policy.set", commandID);
    request.target = LocalCoreTarget(target);
    request.data = std::move(update);
    LocalCoreClient::Receipt receipt = co_await client.sendReservedCommand(std::move(request), 0);
    co_return std::move(receipt.command);
}

} // namespace pelko::local_client::home
