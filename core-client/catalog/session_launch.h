#pragma once

// What the engine asks a host to start, and the words around a launch: the agent providers
// with their raw values, the names every glanceable surface gives an agent, and the arguments
// known agents of the Agent Client Protocol need.

#include "core-client/accounts/provider_settings.h"
#include "core-client/session_features/permission_records.h"
#include "core/identity/core_identity.h"
#include "core/provider_accounts/account_launch_choice.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreSessionLaunch {
    enum class Provider { claude, codex, opencode, acp, terminal };
    static constexpr std::array<Provider, 5> kAllProviders{
        Provider::claude, Provider::codex, Provider::opencode, Provider::acp, Provider::terminal};

    // Exact, case-sensitive raw values only.
    static std::optional<Provider> providerFrom(std::string_view raw);
    static std::string_view rawValue(Provider provider);
    static Provider providerFromJSON(const boost::json::value& value, std::string_view path);

    Provider provider = Provider::claude;
    std::string executable;
    std::string project;
    std::vector<std::string> arguments;
    std::optional<CoreSessionTarget> requestedTarget;
    std::optional<std::string> prompt;
    std::optional<CoreProviderSettings> settings;
    std::optional<CoreAccountLaunchSelection> accountSelection;
    std::optional<CorePermissionChallenge> confirmed;
    bool practice = false;
    bool startDefaults = false;

    // A practice session of the default agent with nothing but a first prompt.
    static CoreSessionLaunch practiceLaunch(std::string prompt);

    friend bool operator==(const CoreSessionLaunch&, const CoreSessionLaunch&) = default;
};

// How glanceable surfaces name one session's agent.
struct CoreGlanceRequest {
    static std::string agent(CoreSessionLaunch::Provider provider);
    // A free-form agent text: a provider raw value or "acp:" and an agent's name.
    static std::string agentNamed(std::string_view text);
};

// The arguments a known ACP agent needs to speak the protocol, by its executable's exact name;
// nothing for an unknown executable.
const std::vector<std::string>* knownACPAgentArguments(std::string_view executable);

} // namespace pelko
