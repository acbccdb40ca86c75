/*
 * Checks that the first thread of the process counts as the main thread, and that
 * requireMainThread ends the program when a second thread calls it.
 */
#include "core/platform/main_thread.h"

#include <gtest/gtest.h>
#include <thread>

namespace pelko::platform {
namespace {

TEST(MainThread, OnlyTheProcesssFirstThreadIsTheMainThread) {
    EXPECT_TRUE(onMainThread());
    requireMainThread();
    bool other = true;
    std::thread([&] { other = onMainThread(); }).join();
    EXPECT_FALSE(other);
}

TEST(MainThreadDeathTest, ACallOffTheMainThreadStopsTheProgramNamingTheCaller) {
    // Runs the death statement in a freshly started process, since it creates a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            std::thread other([] { requireMainThread(); });
            other.join();
        },
        "TestBody.*ran off the main executor");
}

} // namespace
} // namespace pelko::platform
