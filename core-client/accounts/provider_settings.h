#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>

namespace pelko {

// The provider settings a session starts with or reports: five optional texts.
struct CoreProviderSettings {
    std::optional<std::string> model;
    std::optional<std::string> effort;
    std::optional<std::string> providerID;
    std::optional<std::string> variant;
    std::optional<std::string> permission;

    // Every present text is 1 to 256 UTF-8 bytes without control characters (below 0x20, 0x7F).
    bool isValid() const;

    static CoreProviderSettings fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreProviderSettings&, const CoreProviderSettings&) = default;
};

// One model of a provider's catalog. Kept whole until the catalog is modelled here.
struct CoreProviderModel {
    boost::json::object fields;
    friend bool operator==(const CoreProviderModel&, const CoreProviderModel&) = default;
};

} // namespace pelko
