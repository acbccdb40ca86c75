#pragma once

// A running count of the replies this device received per route, direct or through the relay,
// kept in the user's defaults since the first one was counted.

#include "core/json/json_values.h"
#include "core/platform/user_defaults.h"

#include <string_view>

namespace pelko {

struct CoreSendLedger {
    enum class Route { direct, relay };
    static constexpr std::string_view kPrefix = "pelko.sendLedger.";
    static constexpr std::string_view kSince = "pelko.sendLedger.since";

    static std::string_view rawValue(Route route);
    // Adds one to the route's counter and notes `now` as the start when no start is stored.
    static void record(Route route, platform::UserDefaults& defaults, json::Date now);
};

} // namespace pelko
