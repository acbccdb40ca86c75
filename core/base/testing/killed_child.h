#pragma once

// For crash tests: runs `body` in a forked child process that is meant to be killed with
// SIGKILL on the way (by a step hook such as killAt's); the test fails when the child ends any
// other way. The child never returns into the test program: a body that returns or throws ends
// it with status 3, and one that has not reached its step after `kChildDeadline` is ended by
// SIGALRM, so that a hang is a failure of the test rather than ctest's timeout.
//
//   ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
//       Site site(root);
//       site.service().setStepHookForTesting(test_support::killAt("perform.daemon-ran"));
//       site.await(site.service().perform(review, action));
//   }));

#include "core/base/testing/quiet_fork.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace pelko::test_support {

inline constexpr unsigned kChildDeadline = 120; // seconds

template <class Body> void expectKilledInChild(Body&& body) {
    const pid_t child = forkWhenQuiet();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(kChildDeadline);
        try {
            body();
        } catch (...) {
            // The child exits below whatever the body ended with; the parent judges it.
        }
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the child did not reach the step ("
        << (WIFSIGNALED(status) ? "ended by signal " + std::to_string(WTERMSIG(status))
                                : "exit status " + std::to_string(WEXITSTATUS(status)))
        << (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM ? ", its deadline passed" : "")
        << ")";
}

// A step hook that kills the process with SIGKILL when it reaches `step`.
inline std::function<void(std::string_view)> killAt(std::string step) {
    return [step = std::move(step)](std::string_view now) {
        if (now == step)
            ::raise(SIGKILL);
    };
}

} // namespace pelko::test_support
