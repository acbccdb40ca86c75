#pragma once

// Counting this process's open descriptors, for tests that show nothing is left open.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <thread>

namespace pelko::test_support {

// Descriptors this process holds open right now.
inline std::size_t openDescriptors() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Waits up to ten seconds for the count to come back to `expected`: test hosts close their ends
// on threads of their own.
inline bool descriptorsReturnTo(std::size_t expected) {
    for (int i = 0; i < 1000 && openDescriptors() != expected; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return openDescriptors() == expected;
}

} // namespace pelko::test_support
