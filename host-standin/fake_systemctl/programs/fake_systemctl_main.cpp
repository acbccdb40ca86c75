// pelko-fake-systemctl: the fake "systemctl --user" as a program. Its state folder is named by
// PELKO_FAKE_SYSTEMCTL_STATE; nothing else on disk is touched. The caller's PELKO_STANDIN_
// variables reach the daemons it starts.

#include "host-standin/fake_systemctl/fake_systemctl.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const char* state = std::getenv("PELKO_FAKE_SYSTEMCTL_STATE");
    if (!state || !std::filesystem::path(state).is_absolute() ||
        !std::filesystem::is_directory(state)) {
        std::fputs("pelko-fake-systemctl: PELKO_FAKE_SYSTEMCTL_STATE must name an existing "
                   "folder by its absolute path\n",
                   stderr);
        return 1;
    }
    const char* home = std::getenv("HOME");
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    try {
        const auto result = pelko::standin::runFakeSystemctl(
            std::vector<std::string>(argv + 1, argv + argc),
            {state, home && *home ? home : "/", pelko::standin::daemonVariables(environment)});
        std::fwrite(result.out.data(), 1, result.out.size(), stdout);
        std::fwrite(result.err.data(), 1, result.err.size(), stderr);
        return result.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pelko-fake-systemctl: %s\n", error.what());
        return 1;
    }
}
