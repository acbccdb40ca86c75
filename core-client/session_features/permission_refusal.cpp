#include "core-client/session_features/permission_refusal.h"

#include <array>

namespace pelko {
namespace {

struct Row {
    std::string_view code;
    platform::LocalizedText text;
};

// clang-format off
constexpr std::array kRows{
    Row{"PermissionConfirmationRequired",
        {"g.00db615c434a7d74eb49",
         "This mode needs your confirmation first. Nothing was changed.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionConfirmationExpired",
        {"g.764241cec93c9cbd7963",
         "That confirmation was already used or has expired. Confirm again; nothing was changed.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionConfirmationNotNeeded",
        {"g.acd4b1fa1f41e68633d0",
         "This mode doesn't need a confirmation.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionSwitchPending",
        {"g.3b871f31557531c80b69",
         "The agent hasn't answered the last switch yet. Try again once it has.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionModeStartOnly",
        {"g.e4ba86bbd908f5489439",
         "The agent can only start in this mode. Start a new session to use it.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionModeUnchanged",
        {"g.4deef118971a49e06135",
         "The session already runs in this mode.",
         "CorePermissionMode: refusal."}},
    Row{"UnsupportedPermissionMode",
        {"g.22c573d5f5b3603beb75",
         "This agent doesn't offer that mode on this computer.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionProvenanceUnknown",
        {"g.5b0cec7c3bb335245115",
         "This saved session's original permission policy can't be verified. Its history is kept; start a new session with an explicit permission mode.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionSwitchNeedsResume",
        {"g.eb9f821a457a6616fef5",
         "This session started sub-agents, which keep the mode they started in. Stop and resume the session, then switch before it starts another.",
         "CorePermissionMode: refusal when sub-agents keep their launch mode until the session is resumed."}},
    Row{"PermissionSwitchSubagentsRunning",
        {"g.54d4fd99c17146226404",
         "This agent’s sub-agents are still working. Switch the mode when they are done.",
         "CorePermissionMode: refusal while sub-agents of the session are still running."}},
    Row{"PermissionSwitchTurnRunning",
        {"g.05cad513bcb03f902793",
         "This agent is working. Switch the mode when its turn ends, or interrupt it first.",
         "CorePermissionMode: refusal while the agent's turn is running."}},
};
// clang-format on

} // namespace

std::optional<platform::LocalizedText> CorePermissionMode::refusal(std::string_view code) {
    for (const auto& row : kRows) {
        if (row.code == code)
            return row.text;
    }
    return std::nullopt;
}

} // namespace pelko
