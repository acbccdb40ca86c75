#pragma once

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One model of a provider's catalog as "host.models" lists it, with the host's object kept whole.
struct CoreProviderModel {
    boost::json::object fields;
    std::string model;
    std::string name;
    std::string description;
    std::vector<std::string> efforts;
    std::optional<std::string> defaultEffort;
    bool isDefault = false;
    std::optional<std::string> providerID;
    std::optional<std::vector<std::string>> variants;

    // `model`, or with a provider id: its byte count, ":", the provider id and the model, so
    // that different splits never give one id.
    std::string id() const;
    // Clean, bounded, distinct texts; a provider id and variants exactly for "opencode", which
    // takes no efforts.
    bool isValid(std::string_view provider) const;

    static CoreProviderModel fromJSON(const boost::json::value& value, std::string_view path);
    // The same, keeping the host's object without copying it.
    static CoreProviderModel fromOwnedJSON(boost::json::value&& value, std::string_view path);
    // The same into a default-made record already in place (an element of a catalog).
    static void readOwnedJSON(CoreProviderModel& out, boost::json::value&& value,
                              std::string_view path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreProviderModel&, const CoreProviderModel&) = default;

  private:
    // Every field but `fields`.
    static void decodeInto(CoreProviderModel& out, const boost::json::value& value,
                           std::string_view path);
};

} // namespace pelko
