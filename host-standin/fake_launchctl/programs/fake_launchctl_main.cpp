// pelko-fake-launchctl: the fake "launchctl" as a program. Its state folder is named by
// PELKO_FAKE_LAUNCHCTL_STATE; nothing else on disk is touched. The caller's PELKO_STANDIN_
// variables reach the jobs it starts.

#include "host-standin/fake_launchctl/fake_launchctl.h"
#include "host-standin/fake_systemctl/fake_systemctl.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

int main(int argc, char** argv) {
    const char* state = std::getenv("PELKO_FAKE_LAUNCHCTL_STATE");
    if (!state || !std::filesystem::path(state).is_absolute() ||
        !std::filesystem::is_directory(state)) {
        std::fputs("pelko-fake-launchctl: PELKO_FAKE_LAUNCHCTL_STATE must name an existing "
                   "folder by its absolute path\n",
                   stderr);
        return 1;
    }
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry)
        environment.emplace_back(*entry);
    try {
        const auto result =
            pelko::standin::runFakeLaunchctl(std::vector<std::string>(argv + 1, argv + argc), state,
                                             pelko::standin::daemonVariables(environment));
        std::fwrite(result.out.data(), 1, result.out.size(), stdout);
        std::fwrite(result.err.data(), 1, result.err.size(), stderr);
        return result.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pelko-fake-launchctl: %s\n", error.what());
        return 1;
    }
}
