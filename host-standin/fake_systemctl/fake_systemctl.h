#pragma once

// A stand-in for "systemctl --user" on machines without a user bus. It answers the commands a
// per-user service installer uses, in the forms systemd prints them, and keeps its state in a
// folder of its own:
//
//   show --property=LoadState,FragmentPath,ActiveState NAME   key=value lines
//   daemon-reload                                             reads the enabled units' files again
//   enable [--now] PATH                                       enables the unit, --now starts it
//   stop NAME                                                 SIGTERM, SIGKILL after the timeout
//   is-enabled NAME, disable NAME
//
// A started daemon runs in its own session with NOTIFY_SOCKET set; a notify-type unit is active
// once its main process sends READY=1. Test settings (fake_settings.h) shorten timeouts, delay
// answers, fail a subcommand or make its answer unparseable.

#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pelko::standin {

struct FakeSystemctlContext {
    std::filesystem::path stateFolder;
    std::filesystem::path home; // HOME and working directory of the started daemons
    // NAME=VALUE entries the service manager holds for its daemons beside HOME and PATH, as
    // `systemctl --user set-environment` leaves them; a unit's own Environment= wins.
    std::vector<std::string> managerEnvironment = {};
};

// The entries of `environment` (NAME=VALUE) that the program hands on to the daemons it starts:
// the stand-in's own variables (PELKO_STANDIN_...), which a test or a person trying the
// application sets for the host.
std::vector<std::string> daemonVariables(const std::vector<std::string>& environment);

// The arguments after the program name.
FakeCommandResult runFakeSystemctl(const std::vector<std::string>& arguments,
                                   const FakeSystemctlContext& context);

} // namespace pelko::standin
