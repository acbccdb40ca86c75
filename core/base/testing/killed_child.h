#pragma once

// For crash tests: runs `body` in a forked child process that is meant to be killed with
// SIGKILL on the way (by a step hook such as killAt's); the test fails when the child ends any
// other way. The child never returns into the test program: a body that returns or throws ends
// it with status 3.
//
//   ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
//       Site site(root);
//       site.service().setStepHookForTesting(test_support::killAt("perform.daemon-ran"));
//       site.await(site.service().perform(review, action));
//   }));

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace pelko::test_support {

template <class Body> void expectKilledInChild(Body&& body) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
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
        << "the child did not reach the step (status " << status << ")";
}

// A step hook that kills the process with SIGKILL when it reaches `step`.
inline std::function<void(std::string_view)> killAt(std::string step) {
    return [step = std::move(step)](std::string_view now) {
        if (now == step)
            ::raise(SIGKILL);
    };
}

} // namespace pelko::test_support
