// A small host daemon for tests: started by a service manager it reports ready through
// NOTIFY_SOCKET and runs until SIGTERM; run as "end-sessions --state-dir DIR" it appends a line
// to DIR/ended-sessions and exits. Nothing but the C library, so a copy runs from anywhere.

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

const char* stateDirectory(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--state-dir") == 0)
            return argv[i + 1];
    return nullptr;
}

void notifyReady() {
    const char* target = std::getenv("NOTIFY_SOCKET");
    if (!target || !*target || std::strlen(target) >= sizeof(sockaddr_un::sun_path))
        return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, target);
    const socklen_t size =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + std::strlen(target) + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const char message[] = "READY=1";
    ::sendto(fd, message, sizeof message - 1, 0, reinterpret_cast<sockaddr*>(&address), size);
    ::close(fd);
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
    notifyReady();
    int received = 0;
    ::sigwait(&set, &received);
    return 0;
}
