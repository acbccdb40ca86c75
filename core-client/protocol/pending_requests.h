#pragma once

#include "core/base/bytes.h"
#include "core/json/json_exact_value.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

// One request of the agent waiting for its owner's answer.
struct LocalCorePendingRequest {
    std::string id;
    std::string kind;
    json::ExactValue input;
    std::string state;
    std::optional<std::string> confirmLabel;
    std::optional<std::string> riskReason;
    std::optional<std::uint16_t> vetoSecondsRemaining;

    // SHA-256 of the request without its three optional fields, as compact JSON with sorted
    // keys and "/" escaped: what a reviewed answer is matched against.
    Bytes digest() const;

    static LocalCorePendingRequest fromJSON(const boost::json::value& value,
                                            const std::string& path);
    // `texts` (may be null) holds the number texts of the document the request is at `pointer` of.
    static LocalCorePendingRequest fromJSON(const boost::json::value& value,
                                            const std::string& path,
                                            const json::NumberTextDocument* texts,
                                            const std::string& pointer);
    boost::json::object toJSON() const;
};

// One notice of the agent.
struct LocalCoreAgentNotification {
    std::uint64_t id = 0;
    std::uint64_t sequence = 0;
    std::string text;

    static LocalCoreAgentNotification fromJSON(const boost::json::value& value,
                                               const std::string& path);
    boost::json::object toJSON() const;
};

// Usage counters the host keeps under a session's grant.
struct CoreGrantCounts {
    std::uint64_t turns = 0;
    std::uint64_t runtimeSeconds = 0;
    std::uint64_t concurrentChildren = 0;
    std::uint64_t tokens = 0;
    std::optional<std::uint64_t> costMicroUSD;
    std::optional<bool> tokenBaselineUnavailable;

    static CoreGrantCounts fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
};

// The counts of the session itself and of its whole tree of sessions.
struct CoreGrantUsage {
    CoreGrantCounts session;
    CoreGrantCounts tree;

    static CoreGrantUsage fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;
};

} // namespace pelko
