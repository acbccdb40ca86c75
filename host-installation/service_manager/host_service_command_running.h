#pragma once

// The one way the installer runs a program: the service manager or one of the daemon's own
// subcommands. A command line is the executable's absolute path followed by its arguments,
// passed as they are (no shell, no search of PATH). The exit status is handed back as it is;
// the caller decides what a non-zero status means.
//
//   HostServiceCommandResult result = co_await runner.run({"/usr/bin/systemctl", "--user",
//                                                          "daemon-reload"});

#include "core/async/task_context.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelko {

struct HostServiceCommandResult {
    std::int32_t status = 0;
    // Standard output and standard error together, valid UTF-8, not trimmed.
    std::string output;

    friend bool operator==(const HostServiceCommandResult&,
                           const HostServiceCommandResult&) = default;
};

class HostServiceCommandRunning {
  public:
    virtual ~HostServiceCommandRunning() = default;
    // Throws HostServiceError or std::system_error; never for a non-zero status.
    virtual async::Awaitable<HostServiceCommandResult>
    run(std::vector<std::string> commandLine) = 0;
};

} // namespace pelko
