// A child forked while another thread held a lock gets a copy of that lock held by nobody, and
// waits on it forever. forkWhenQuiet forks only once the other threads sleep.

#include "core/base/testing/quiet_fork.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <sys/wait.h>
#include <thread>

namespace pelko {
namespace {

using namespace std::chrono_literals;

TEST(QuietFork, WaitsUntilABusyThreadHasLetGoOfItsLockAndSleeps) {
    std::mutex held;
    std::mutex parked;
    std::condition_variable wake;
    bool done = false;
    std::atomic<bool> holding{false};
    std::thread busy([&] {
        {
            const std::lock_guard lock(held);
            holding = true;
            // Running, not sleeping, the whole time it holds the lock.
            const auto until = std::chrono::steady_clock::now() + 300ms;
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        std::unique_lock lock(parked);
        wake.wait(lock, [&] { return done; });
    });
    while (!holding)
        std::this_thread::yield();

    const pid_t child = test_support::forkWhenQuiet();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(held.try_lock() ? 0 : 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the child was forked while the lock was held";

    {
        const std::lock_guard lock(parked);
        done = true;
    }
    wake.notify_one();
    busy.join();
}

} // namespace
} // namespace pelko
