#pragma once

#include "core-client/accounts/provider_settings.h"
#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol/pending_requests.h"
#include "core-client/protocol/session_companions.h"
#include "core-client/protocol/session_status_records.h"
#include "core-client/session_features/session_permission.h"
#include "core-client/sessions/session_state_snapshot.h"
#include "core/identity/core_identity.h"
#include "core/terminal/program_status.h"
#include "core/terminal/session_commands.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

// What the client knows about one session after asking its host for the status. The host does
// not send it as one object: it is assembled from the decoded reply, the account part of the same
// body and the slash commands the body announces. It has no coding, equality or identity of its
// own. Fields 6 to 11 are fixed once assembled; the others a holder may replace.
struct LocalCoreStatus {
    using BudgetHold = LocalCoreStatusBudgetHold;

    std::optional<CoreSessionStateSnapshot> canonicalState;
    std::optional<CoreTurnFailure> lastFailure;
    std::optional<BudgetHold> budgetHold;
    std::optional<CoreSessionWake> wake;
    std::optional<CoreGrantUsage> usage;
    CoreSessionTarget target;
    std::string provider;
    std::string project;
    std::string state;
    std::optional<std::string> agentState;
    std::vector<LocalCorePendingRequest> pendingRequests;
    std::vector<LocalCoreAgentNotification> notifications;
    std::optional<CoreProviderSettings> settings;
    std::optional<CoreSessionAccountState> accountState;
    std::optional<CoreSessionPermission> permissionMode;
    std::optional<CoreSessionCommands::List> commands;
    std::vector<CoreSessionQueuedTask> queued;
    std::vector<CoreProgramStatus> programStatus;
    std::optional<CoreProgramResume> programResume;
    std::optional<CoreSessionEnd> end;

    // Assembles the status of `target` from the reply to its "session.status": the reply must
    // name that session and carry "provider", "project", "state" and "pending_requests", and
    // its settings must be valid (else `wrongResponse`); the account part and the slash
    // commands are read from the raw body, and their errors pass unchanged.
    static LocalCoreStatus fromResponse(const LocalCoreResponse& response,
                                        const CoreSessionTarget& target);
};

// Checks that a reply names `asked`: its three texts are parsed in order (the parser's error
// for one that is not 32 hexadecimal digits) and must equal the asked identities byte for byte;
// a reply without a target, or naming another session, is `wrongResponse`.
void checkReplyTarget(const LocalCoreResponse& response, const CoreSessionTarget& asked);

} // namespace pelko
