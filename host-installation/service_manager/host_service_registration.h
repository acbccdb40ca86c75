#pragma once

// What the service manager says about the service: the definition file it loaded and whether the
// service runs. Reading the answers of `launchctl print` and `systemctl --user show` is kept
// apart from running them, so that every answer can be checked on its own.

#include "host-installation/service_manager/host_service_command_running.h"

#include <optional>
#include <string>

namespace pelko {

struct HostServiceRegistration {
    std::string path;
    bool running = false;

    friend bool operator==(const HostServiceRegistration&,
                           const HostServiceRegistration&) = default;
};

// None for the "not found" answers (and status 125 with the unsupported-domain text when
// allowed); otherwise the "path = " line and "state = running". Refusals are HostServiceError
// `unavailable`.
std::optional<HostServiceRegistration> launchdRegistration(const HostServiceCommandResult& printed,
                                                           bool allowUnsupportedDomain);

// None for LoadState=not-found whatever the status; otherwise status 0 and a FragmentPath are
// required, and the service runs unless ActiveState is "inactive" or "failed" (or missing).
std::optional<HostServiceRegistration> systemdRegistration(const HostServiceCommandResult& shown);

} // namespace pelko
