// A session resumed as a new incarnation, on the same account or, where the host can move it,
// on another one.

#include "core-client/local_client/local_core_resume.h"

#include "core-client/local_client/local_core_accounts.h"
#include "core-client/protocol_error/local_core_error.h"

namespace pelko::local_client::incarnations {

using async::Awaitable;

Awaitable<CorePendingCommand> resume(LocalCoreClient& client, CoreSessionTarget from,
                                     CoreSessionTarget requestedTarget, Uuid commandID,
                                     Resume resume, ReservedHook authorizeDispatch) {
    if (from.host != requestedTarget.host || from.session != requestedTarget.session ||
        from.incarnation == requestedTarget.incarnation)
        throw LocalCoreError::wrongResponse();
    LocalCoreRequest request("session.resume", commandID);
    request.target = LocalCoreTarget(requestedTarget);
    request.resumeFrom = LocalCoreTarget(from);
    if (resume.confirmed) {
        request.challenge = std::move(resume.confirmed->challenge);
        request.confirm = std::move(resume.confirmed->phrase);
    }
    request.resumeProvider = std::move(resume.provider);
    request.executable = std::move(resume.executable);
    if (resume.approved)
        request.resumeApproved = true;
    // Any host resumes on the same account with the context kept; everything else needs a host
    // that can move a session between accounts.
    const bool failover = resume.limitAttention || !resume.carryContext;
    auto body = [&]() -> Awaitable<CorePendingCommand> {
        if (failover) {
            co_await client.connectOnStrand();
            accounts::requireAccountFailover(client);
            if (resume.limitAttention)
                request.accountAction = LocalCoreAttention::Action::continueOnAnotherAccount;
            request.attentionID = resume.limitAttention;
            request.carryContext = resume.carryContext;
        }
        LocalCoreClient::Receipt receipt = co_await client.sendReservedOnStrand(
            std::move(request), 0, std::nullopt, std::nullopt, std::move(authorizeDispatch));
        co_return std::move(receipt.command);
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::incarnations
