#pragma once

#include <boost/json/value.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

// Which account or pool a new task of one provider would run on, as the host decided it, or why
// none can be used. The client only reads it: no rule ties the fields together.
struct CoreAccountRoute {
    enum class Basis { ambient, mostHeadroom, onlyAvailable, inOrder, unknownLimits };
    enum class Blocked { noEligibleAccount, capacityUnavailable, capacityUnknown };

    std::string provider;
    std::optional<Basis> basis;
    std::optional<std::string> pool;
    std::optional<std::string> account;
    std::optional<std::string> label;
    std::optional<Blocked> blocked;
    // Whole seconds, as the host sends them.
    std::optional<std::chrono::sys_seconds> nextReset;

    // A null value is absent; unknown keys are ignored. Throws JsonError.
    static CoreAccountRoute fromJSON(const boost::json::value& value, std::string_view path);
    friend bool operator==(const CoreAccountRoute&, const CoreAccountRoute&) = default;
};

std::string_view rawValue(CoreAccountRoute::Basis basis);
std::string_view rawValue(CoreAccountRoute::Blocked blocked);

// The routes of a "host.accounts.route" reply, read from its raw body in the host's order. The
// whole reply fails (JsonError) on a missing "routes" or "provider", an unknown basis or block,
// or a reset time that is not an integer.
std::vector<CoreAccountRoute> readAccountRoutes(std::string_view body);

} // namespace pelko
