#pragma once

// What a session launch may name (an account or a pool, offered by the host) and what it names.

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreAccountLaunchChoice {
    std::string id;
    std::string label;
    std::string provider;
    bool isPool = false;

    boost::json::value toJSON() const;
    static CoreAccountLaunchChoice fromJSON(const boost::json::value& value,
                                            std::string_view path = {});
};

struct CoreAccountLaunchSelection {
    std::optional<std::string> accountID;
    std::optional<std::string> poolID;
    std::uint64_t revision = 0;

    boost::json::value toJSON() const;
    static CoreAccountLaunchSelection fromJSON(const boost::json::value& value,
                                               std::string_view path = {});
    friend bool operator==(const CoreAccountLaunchSelection&,
                           const CoreAccountLaunchSelection&) = default;
};

} // namespace pelko
