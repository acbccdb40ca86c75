// pelko-fake-systemctl: the fake "systemctl --user" as a program. Its state folder is named by
// PELKO_FAKE_SYSTEMCTL_STATE; nothing else on disk is touched.

#include "host-standin/fake_systemctl/fake_systemctl.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>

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
    try {
        const auto result = pelko::standin::runFakeSystemctl(
            std::vector<std::string>(argv + 1, argv + argc), {state, home && *home ? home : "/"});
        std::fwrite(result.out.data(), 1, result.out.size(), stdout);
        std::fwrite(result.err.data(), 1, result.err.size(), stderr);
        return result.status;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "pelko-fake-systemctl: %s\n", error.what());
        return 1;
    }
}
