/*
 * Assembles a session's status from a host's reply, after checking that the reply is about the
 * session asked for. fromResponse validates first and copies afterwards, so a refused reply yields
 * no partial status. Most fields come from the decoded response, while the account part and the
 * commands are parsed again from its raw body.
 */
#include "core-client/protocol/local_core_status.h"

#include "core-client/protocol_error/local_core_error.h"

namespace pelko {

void checkReplyTarget(const LocalCoreResponse& response, const CoreSessionTarget& asked) {
    if (!response.target)
        throw LocalCoreError::wrongResponse();
    if (response.target->sessionTarget() != asked)
        throw LocalCoreError::wrongResponse();
}

LocalCoreStatus LocalCoreStatus::fromResponse(const LocalCoreResponse& response,
                                              const CoreSessionTarget& target) {
    checkReplyTarget(response, target);
    // Present with any value, the empty text and the empty list included.
    if (!response.provider || !response.project || !response.state || !response.pendingRequests)
        throw LocalCoreError::wrongResponse();
    // Settings may be absent; only present but invalid ones refuse the reply.
    if (response.settings && !response.settings->isValid())
        throw LocalCoreError::wrongResponse();

    LocalCoreStatus status;
    // Equal to the reply's own target after the check above, so its texts need no second parse.
    status.target = target;
    status.provider = *response.provider;
    status.project = *response.project;
    status.state = *response.state;
    status.agentState = response.agentState;
    status.pendingRequests = *response.pendingRequests;
    // A response that was only decoded has no raw body; the fields filled here then stay empty and
    // the status is still returned.
    if (response.rawBody) {
        // The account part is checked whole although `account` itself is not kept.
        LocalCoreStatusAccount account = LocalCoreStatusAccount::fromBody(*response.rawBody);
        status.canonicalState = std::move(account.canonicalState);
        status.accountState = std::move(account.accountState);
        status.end = std::move(account.end);
        status.lastFailure = std::move(account.lastFailure);
        status.programResume = std::move(account.programResume);
        if (account.programStatus)
            status.programStatus = std::move(*account.programStatus);
    }
    status.budgetHold = response.budgetHold;
    status.wake = response.wake;
    status.usage = response.usage;
    status.permissionMode = response.permissionMode;
    status.settings = response.settings;
    // An absent list ends up the same as an empty one here, unlike `pendingRequests`, whose
    // absence was refused above.
    if (response.notifications)
        status.notifications = *response.notifications;
    if (response.queued)
        status.queued = *response.queued;
    if (response.rawBody)
        status.commands = CoreSessionCommands::parse(*response.rawBody);
    return status;
}

} // namespace pelko
