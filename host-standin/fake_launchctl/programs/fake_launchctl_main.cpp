// pelko-fake-launchctl: the fake "launchctl" as a program. Its state folder is named by
// PELKO_FAKE_LAUNCHCTL_STATE; nothing else on disk is touched.

#include "host-standin/fake_launchctl/fake_launchctl.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
    const char* state = std::getenv("PELKO_FAKE_LAUNCHCTL_STATE");
    if (!state || !std::filesystem::path(state).is_absolute() ||
        !std::filesystem::is_directory(state)) {
        std::fputs("pelko-fake-launchctl: PELKO_FAKE_LAUNCHCTL_STATE must name an existing "
                   "folder by its absolute path\n",
                   stderr);
        return 1;
    }
    try {
        const auto result = pelko::standin::runFakeLaunchctl(
            std::vector<std::string>(argv + 1, argv + argc), state);
        std::fwrite(result.out.data(), 1, result.out.size(), stdout);
        std::fwrite(result.err.data(), 1, result.err.size(), stderr);
        return result.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pelko-fake-launchctl: %s\n", error.what());
        return 1;
    }
}
