#pragma once

// The part of a systemd unit file the fake acts on: how to run the daemon (its command line,
// environment and mode mask), how it reports readiness and how long starting and stopping may
// take. Anything the fake cannot honour is refused with the line it is on rather than ignored,
// so a unit that would behave differently under a real service manager is noticed.

#include <chrono>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pelko::standin {

struct UnitFile {
    bool notify = false; // Type=notify: started once READY=1 arrives; otherwise once executed
    std::vector<std::string> command;
    std::vector<std::string> environment; // NAME=VALUE in the order given
    mode_t umask = 022;
    std::chrono::milliseconds startTimeout{90'000};
    std::chrono::milliseconds stopTimeout{90'000};
    bool killSession = true; // after the main process, the rest of its group gets SIGKILL
};

// Throws FakeCommandFailure (status 1) naming the line of the first setting it cannot read.
UnitFile parseUnitFile(std::string_view text);

// Splits a command line or an environment assignment list into words: blanks separate words,
// double or single quotes group them, backslash escapes and "%%" are undone. Other "%"
// specifiers are refused because the fake does not resolve them.
std::vector<std::string> splitUnitWords(std::string_view value);

} // namespace pelko::standin
