#pragma once

// What the tiny test daemons share: they find their state folder in their own "--state-dir"
// argument, write there what they received (arguments, environment, mode mask, pid), and report
// to the service manager through NOTIFY_SOCKET as a notify-type daemon does.

#include "host-standin/notify/notify_service_manager.h"

#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::test_daemon {

inline std::string stateDirectory(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--state-dir") == 0)
            return argv[i + 1];
    std::fputs("test daemon: no --state-dir\n", stderr);
    std::exit(2);
}

inline void writeFile(const std::string& path, const std::string& contents) {
    const std::string temporary = path + ".partial";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 ||
        ::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()) ||
        ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0) {
        std::perror("test daemon: write");
        std::exit(2);
    }
}

// Arguments and environment NUL-terminated one after the other, so any byte but NUL survives.
inline void recordStart(int argc, char** argv) {
    const std::string directory = stateDirectory(argc, argv);
    std::string arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(argv[i]).push_back('\0');
    std::string environment;
    for (char** variable = environ; *variable; ++variable)
        environment.append(*variable).push_back('\0');
    const mode_t mask = ::umask(0);
    ::umask(mask);
    writeFile(directory + "/daemon-argv", arguments);
    writeFile(directory + "/daemon-env", environment);
    writeFile(directory + "/daemon-umask", std::to_string(mask));
    writeFile(directory + "/daemon-pid", std::to_string(::getpid()));
}

inline void notify(const char* message) {
    standin::notifyServiceManager(message);
}

// Blocks until SIGTERM arrives.
inline void awaitTerm() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    int received = 0;
    ::sigwait(&set, &received);
}

[[noreturn]] inline void pauseForever() {
    for (;;)
        ::pause();
}

} // namespace pelko::test_daemon
