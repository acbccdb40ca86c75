#pragma once

// The owner's account configuration of one host: the accounts, the pools that group them, and
// the host's revision. The records check only the shape of their JSON; the native rules judge
// the content when the configuration is written for a command.

#include <boost/json/value.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreProviderAccountReference {
    std::string id;
    std::string adapter;
    std::string label;
    bool enabled = true;
    bool exclusiveCredentials = false;

    boost::json::value toJSON() const;
    static CoreProviderAccountReference fromJSON(const boost::json::value& value,
                                                 std::string_view path = {});
    friend bool operator==(const CoreProviderAccountReference&,
                           const CoreProviderAccountReference&) = default;
};

struct CoreProviderAccountPool {
    std::string id;
    std::string label;
    std::vector<std::string> members;
    bool allowUnknownCapacity = false;
    bool defaultForHost = false;
    std::vector<std::string> projects;

    // Written as "id", "label", "members", "projects", "default_for_host",
    // "allow_unknown_capacity": the host's order, not the fields'.
    boost::json::value toJSON() const;
    static CoreProviderAccountPool fromJSON(const boost::json::value& value,
                                            std::string_view path = {});
    friend bool operator==(const CoreProviderAccountPool&,
                           const CoreProviderAccountPool&) = default;
};

struct CoreProviderAccountConfiguration {
    std::uint64_t revision = 0;
    std::vector<CoreProviderAccountReference> accounts;
    std::vector<CoreProviderAccountPool> pools;

    boost::json::value toJSON() const;
    static CoreProviderAccountConfiguration fromJSON(const boost::json::value& value,
                                                     std::string_view path = {});
    friend bool operator==(const CoreProviderAccountConfiguration&,
                           const CoreProviderAccountConfiguration&) = default;
};

} // namespace pelko
