#pragma once

// For tests that start programs as child processes: the test's environment with overrides, the
// null-ended pointer arrays execve takes, and the exit status of a child waited for.
//
//   std::vector<std::string> argv{program}, environment = environmentWith({"HOME=/tmp/h"});
//   std::vector<char*> argp = execPointers(argv), envp = execPointers(environment);
//   ... ::execve(argp[0], argp.data(), envp.data()); ... ::waitpid(child, &raw, 0);
//   int status = exitStatus(raw);

#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pelko::test_support {

// The test's own environment with each of `overrides` (NAME=VALUE) in place of the variable of
// that name, the overrides last.
inline std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=') + 1); };
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        bool replaced = false;
        for (const auto& override : overrides)
            replaced = replaced || nameOf(entry) == nameOf(override);
        if (!replaced)
            environment.emplace_back(entry);
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    return environment;
}

// The null-ended pointers execve takes, into `strings`, which must outlive them.
inline std::vector<char*> execPointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A waited-for child's exit status, 128 + the signal for a killed one.
inline int exitStatus(int raw) {
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

} // namespace pelko::test_support
