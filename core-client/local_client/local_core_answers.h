#pragma once

// What the person says to a running agent: answers to its questions, approvals and denials of
// its requests, and messages queued for the end of its turn, steering it, or withdrawn. Each is
// a reserved host command about one session; the host's reply is not read.

#include "core-client/local_client/local_core_client.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko::local_client::answers {

// "session.answer" with structured answers; an empty list is still sent.
async::Awaitable<CorePendingCommand> answers(LocalCoreClient& client,
                                             std::vector<LocalCoreAnswer> answers,
                                             std::string requestID, CoreSessionTarget target,
                                             Uuid commandID, ReservedHook authorizeDispatch = {});
// "session.answer" with free text, which is sent even when empty.
async::Awaitable<CorePendingCommand> answer(LocalCoreClient& client, std::string text,
                                            std::string requestID, CoreSessionTarget target,
                                            Uuid commandID, ReservedHook authorizeDispatch = {});
// What a decision carries besides its request; each side sends only its own fields.
struct Decision {
    bool allow = false;
    // Approval only.
    std::optional<std::string> confirm;
    bool forSession = false;
    // Denial only.
    std::optional<std::string> reason;
    bool vetoOnly = false;

    static Decision approval(std::optional<std::string> confirm, bool forSession) {
        Decision d;
        d.allow = true;
        d.confirm = std::move(confirm);
        d.forSession = forSession;
        return d;
    }
    static Decision denial(std::optional<std::string> reason, bool vetoOnly) {
        Decision d;
        d.reason = std::move(reason);
        d.vetoOnly = vetoOnly;
        return d;
    }
};
// "session.approve" or "session.deny". Counts one `approvalUsed` before anything is reserved,
// which stays counted when the command fails.
async::Awaitable<CorePendingCommand> decision(LocalCoreClient& client, Decision decision,
                                              std::string requestID, CoreSessionTarget target,
                                              Uuid commandID, ReservedHook authorizeDispatch = {});
// "session.message" delivered after the running turn ends.
async::Awaitable<CorePendingCommand> queue(LocalCoreClient& client, std::string text,
                                           CoreSessionTarget target, Uuid commandID,
                                           ReservedHook authorizeDispatch = {});
// "session.message" that steers the running turn.
async::Awaitable<CorePendingCommand> steer(LocalCoreClient& client, std::string text,
                                           CoreSessionTarget target, Uuid commandID,
                                           ReservedHook authorizeDispatch = {});
// "session.unqueue" of the message sent under `queued`.
async::Awaitable<CorePendingCommand> unqueue(LocalCoreClient& client, Uuid queued,
                                             CoreSessionTarget target, Uuid commandID,
                                             ReservedHook authorizeDispatch = {});

} // namespace pelko::local_client::answers
