#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The permission state of one session as the host reports it.
struct CoreSessionPermission {
    enum class Risk { normal, elevated, bypass };
    enum class Phase { launched, awaiting, applied, refused, uncertain, reported, nextTurn };

    std::string mode;
    std::string label;
    Risk risk = Risk::normal;
    Phase phase = Phase::launched;
    std::optional<std::string> requested;
    std::optional<std::string> requestedLabel;
    std::optional<std::string> reason;

    static Risk readRisk(const boost::json::value& value, std::string_view path);
    static std::string_view rawValue(Risk risk);

    static CoreSessionPermission fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreSessionPermission&, const CoreSessionPermission&) = default;
};

} // namespace pelko
