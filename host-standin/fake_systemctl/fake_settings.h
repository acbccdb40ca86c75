#pragma once

// Settings a test writes into a fake's state folder (settings.json) to shape its answers:
//
//   {
//     "start_timeout_ms": 2000,          // instead of the unit's start timeout
//     "stop_timeout_ms": 200,            // instead of the unit's or property list's stop timeout
//     "print_unsupported_domain": true,  // launchctl print: the no-graphical-login answer
//     "commands": {
//       "show": {"delay_ms": 50, "status": 3, "text": "bus gone", "unparseable": false}
//     }
//   }
//
// Under "commands", a subcommand may wait before it answers ("delay_ms"), fail without acting
// ("status", with "text" as its message; status must not be 0), or act and then print
// "unparseable" text instead of its answer. Unknown keys are refused, so a misspelt setting is
// never silently ignored.

#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace pelko::standin {

struct FakeCommandSettings {
    std::chrono::milliseconds delay{0};
    std::optional<int> status;
    std::string text;
    bool unparseable = false;
};

struct FakeSettings {
    std::optional<std::chrono::milliseconds> startTimeout;
    std::optional<std::chrono::milliseconds> stopTimeout;
    bool printUnsupportedDomain = false;
    std::map<std::string, FakeCommandSettings, std::less<>> commands;

    const FakeCommandSettings* command(std::string_view name) const;
};

// The settings of a state folder; none when it has no settings.json. A file that cannot be read
// fails with a FakeCommandFailure (status 1) that names the key.
FakeSettings readFakeSettings(const std::filesystem::path& stateFolder);

// What a subcommand prints in place of its answer when asked to be unparseable: no "=", no
// "path = " line and none of the texts a caller looks for.
inline constexpr std::string_view kUnparseableOutput = "#### unparseable answer ####\n";

// Answers one subcommand under its settings: waits, fails without acting, or acts (a
// FakeCommandFailure becomes its status and message) and replaces the answer when asked.
FakeCommandResult answerUnderSettings(const FakeSettings& settings, std::string_view command,
                                      const std::function<FakeCommandResult()>& act);

} // namespace pelko::standin
