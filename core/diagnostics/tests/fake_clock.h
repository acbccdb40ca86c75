#pragma once

#include "core/diagnostics/core_runtime_timing.h"

#include <deque>
#include <optional>

namespace pelko::test_support {

// A monotonic clock the test moves by hand; readings can be scripted to fail once.
struct FakeClock {
    std::uint64_t now = 1'000'000;
    std::deque<runtime_timing::Instant> scripted;

    runtime_timing::Instant read() {
        if (!scripted.empty()) {
            auto next = scripted.front();
            scripted.pop_front();
            return next;
        }
        return now;
    }
    auto function() {
        return [this] { return read(); };
    }
};

inline FakeClock startingAt(std::uint64_t now) {
    FakeClock clock;
    clock.now = now;
    return clock;
}

} // namespace pelko::test_support
