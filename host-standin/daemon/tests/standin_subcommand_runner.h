#pragma once

// Runs the built pelko-host to its end the way the installer's runner does: the argument list,
// its exit status, its standard output alone and its standard error apart.
//
//   const Finished done = runSubcommandProgram({"state-data", "inspect", "--state-dir", d},
//                                              scratch);

#include "host-standin/daemon/testing/standin_process.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pelko::test_support {

struct Finished {
    int status = -1; // 128 + the signal for a killed process
    std::string output;
    std::string errors;
};

inline std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// `overrides` (NAME=VALUE) are added to the test's own environment.
inline Finished runSubcommandProgram(const std::vector<std::string>& arguments,
                                     const std::filesystem::path& scratch,
                                     const std::vector<std::string>& overrides = {}) {
    std::vector<std::string> argv{StandinProcess::program().string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable)
        environment.emplace_back(*variable);
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    std::vector<char*> argp = execPointers(argv), envp = execPointers(environment);
    const std::string out = (scratch / "out").string(), err = (scratch / "err").string();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
        ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
        ::execve(argp[0], argp.data(), envp.data());
        ::_exit(127);
    }
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    return {exitStatus(raw), fileText(out), fileText(err)};
}

} // namespace pelko::test_support
