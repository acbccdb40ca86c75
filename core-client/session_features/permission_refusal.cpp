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
        {"g.eba953bcba37984ce3db",
         "This mode needs your confirmation first. Nothing was changed.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionConfirmationExpired",
        {"g.cb093ab989a4cbddeb37",
         "That confirmation was already used or has expired. Confirm again; nothing was changed.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionConfirmationNotNeeded",
        {"g.1493d2d1a4b23a07c09c",
         "This mode doesn't need a confirmation.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionSwitchPending",
        {"g.1bf4a7e5b36e388af520",
         "The agent hasn't answered the last switch yet. Try again once it has.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionModeStartOnly",
        {"g.c66527b0820a42425cb1",
         "The agent can only start in this mode. Start a new session to use it.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionModeUnchanged",
        {"g.4db1f5605d93f0c2affd",
         "The session already runs in this mode.",
         "CorePermissionMode: refusal."}},
    Row{"UnsupportedPermissionMode",
        {"g.6735497d07d96201e208",
         "This agent doesn't offer that mode on this computer.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionProvenanceUnknown",
        {"g.f82b9c14ce10baa74e43",
         "This saved session's original permission policy can't be verified. Its history is kept; start a new session with an explicit permission mode.",
         "CorePermissionMode: refusal."}},
    Row{"PermissionSwitchNeedsResume",
        {"g.0be3b203c8a547ece1b7",
         "This session started sub-agents, which keep the mode they started in. Stop and resume the session, then switch before it starts another.",
         "CorePermissionMode: refusal when sub-agents keep their launch mode until the session is resumed."}},
    Row{"PermissionSwitchSubagentsRunning",
        {"g.66083f3c24c27e5c97d8",
         "This agent’s sub-agents are still working. Switch the mode when they are done.",
         "CorePermissionMode: refusal while sub-agents of the session are still running."}},
    Row{"PermissionSwitchTurnRunning",
        {"g.61ab54182181c22939da",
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
