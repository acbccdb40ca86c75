#include "core-client/session_features/permission_refusal.h"

#include <array>
#include <utility>

namespace pelko {
namespace {

constexpr std::string_view kRefusal = "CorePermissionMode: refusal.";

struct Row {
    std::string_view code;
    std::string_view text;
    std::string_view comment;
};

constexpr std::array kRows{
    Row{"PermissionConfirmationRequired",
        "This mode needs your confirmation first. Nothing was changed.", kRefusal},
    Row{"PermissionConfirmationExpired",
        "That confirmation was already used or has expired. Confirm again; nothing was changed.",
        kRefusal},
    Row{"PermissionConfirmationNotNeeded", "This mode doesn't need a confirmation.", kRefusal},
    Row{"PermissionSwitchPending",
        "The agent hasn't answered the last switch yet. Try again once it has.", kRefusal},
    Row{"PermissionModeStartOnly",
        "The agent can only start in this mode. Start a new session to use it.", kRefusal},
    Row{"PermissionModeUnchanged", "The session already runs in this mode.", kRefusal},
    Row{"UnsupportedPermissionMode", "This agent doesn't offer that mode on this computer.",
        kRefusal},
    Row{"PermissionProvenanceUnknown",
        "This saved session's original permission policy can't be verified. Its history is kept; "
        "start a new session with an explicit permission mode.",
        kRefusal},
    Row{"PermissionSwitchNeedsResume",
        "This session started sub-agents, which keep the mode they started in. Stop and resume "
        "the session, then switch before it starts another.",
        "CorePermissionMode: refusal when sub-agents keep their launch mode until the session is "
        "resumed."},
    Row{"PermissionSwitchSubagentsRunning",
        "This agent’s sub-agents are still working. Switch the mode when they are done.",
        "CorePermissionMode: refusal while sub-agents of the session are still running."},
    Row{"PermissionSwitchTurnRunning",
        "This agent is working. Switch the mode when its turn ends, or interrupt it first.",
        "CorePermissionMode: refusal while the agent's turn is running."},
};

} // namespace

std::optional<CorePermissionRefusalText> CorePermissionMode::refusal(std::string_view code) {
    for (const auto& row : kRows) {
        if (row.code == code)
            return CorePermissionRefusalText{row.text, row.comment};
    }
    return std::nullopt;
}

} // namespace pelko
