#pragma once

// What the reporting parts of the engine hold: one closure that takes an event, never fails and
// may be called from any thread.

#include "core/analytics/product_analytics.h"

#include <functional>

namespace pelko {

struct CoreAnalyticsSink {
    std::function<void(const CoreProductAnalytics::Event&)> emit;

    // Discards everything.
    static CoreAnalyticsSink disabled() {
        return {[](const CoreProductAnalytics::Event&) {}};
    }
};

} // namespace pelko
