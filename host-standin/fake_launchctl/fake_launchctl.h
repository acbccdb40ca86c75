#pragma once

// A stand-in for "launchctl" on machines without launchd. It answers the commands a per-user
// agent installer uses, in the forms launchd prints them, and keeps its state in a folder of
// its own:
//
//   print gui/UID/LABEL          a block with "path = …" and "state = running" while it runs
//   bootstrap gui/UID PLIST      loads the property list and starts it when it runs at load
//   kickstart gui/UID/LABEL      starts a loaded job that is not running
//   bootout [--wait] gui/UID/LABEL   SIGTERM, SIGKILL after ExitTimeOut, then unloads
//
// Only the calling user's gui domain exists. Test settings (fake_settings.h) shorten the stop
// timeout, make print answer as a session without a graphical login does, delay answers, fail
// a subcommand or make its answer unparseable.

#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <filesystem>
#include <string>
#include <vector>

namespace pelko::standin {

// `managerEnvironment` (NAME=VALUE) is what the user's launchd holds for its jobs: each job gets
// it under its property list's own variables, as the fake systemctl hands on the caller's
// stand-in variables (see daemonVariables).
FakeCommandResult runFakeLaunchctl(const std::vector<std::string>& arguments,
                                   const std::filesystem::path& stateFolder,
                                   std::vector<std::string> managerEnvironment = {});

} // namespace pelko::standin
