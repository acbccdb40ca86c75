#pragma once

// An installed Linux host under a scripted systemd that reports it loaded and running, ready to
// be updated to the fixture's candidate executable.

#include "host-installation/service_manager/testing/manager_fixture.h"

namespace pelko::test_support {

inline void scriptRunningSystemd(ScriptedHostServiceRunner& runner,
                                 const HostServiceConfiguration& config) {
    const std::string systemctl = "/usr/bin/systemctl";
    runner.answer({systemctl, "--user", "daemon-reload"}, {0, ""});
    runner.answer({systemctl, "--user", "enable", "--now", config.definitionURL().string()},
                  {0, ""});
    runner.answer({systemctl, "--user", "stop", config.serviceTarget()}, {0, ""});
    runner.answer({config.executableURL().string(), "end-sessions", "--state-dir",
                   config.installDirectory().parent_path() / "state"},
                  {0, ""});
    runner.answer(ManagerFixture::systemdShow(),
                  ManagerFixture::shown(config.definitionURL(), "active"));
}

} // namespace pelko::test_support
