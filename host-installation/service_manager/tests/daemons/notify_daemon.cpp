// A small host daemon for tests: started by a service manager it reports ready through
// NOTIFY_SOCKET and runs until SIGTERM; run as "end-sessions --state-dir DIR" it appends a line
// to DIR/ended-sessions and exits. Nothing but the C library, so a copy runs from anywhere.

#include "host-standin/notify/notify_service_manager.h"

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char* stateDirectory(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--state-dir") == 0)
            return argv[i + 1];
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const char* state = stateDirectory(argc, argv);
    if (!state)
        return 2;
    if (argc > 1 && std::strcmp(argv[1], "end-sessions") == 0) {
        const std::string path = std::string(state) + "/ended-sessions";
        std::FILE* file = std::fopen(path.c_str(), "a");
        if (!file)
            return 3;
        std::fputs("end-sessions\n", file);
        return std::fclose(file) == 0 ? 0 : 3;
    }
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    pelko::standin::notifyServiceManager("READY=1");
    int received = 0;
    ::sigwait(&set, &received);
    return 0;
}
