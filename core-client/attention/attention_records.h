#pragma once

#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

// An attention item that left the open set, with how it was resolved.
struct CoreAttentionCleared {
    enum class Resolution { answered, approved, denied, dismissed, withdrawn, expired };

    std::uint64_t attentionID = 0;
    CoreSessionTarget target;
    Resolution resolution = Resolution::answered;
    std::optional<std::string> deviceKey;
    std::int64_t clearedAt = 0;
    std::uint64_t sequence = 0;

    static CoreAttentionCleared fromJSON(const boost::json::value& value, const std::string& path);
    friend bool operator==(const CoreAttentionCleared&, const CoreAttentionCleared&) = default;
};

// A contact's message the host holds for the owner.
struct CoreHeldContactMessage {
    std::string account;
    std::string name;
    std::string envelope;
    std::string direction;
    std::string verb;
    std::optional<std::string> requestedAgent;
    std::string textPreview;
    bool truncated = false;
    std::optional<std::string> confirm;
    std::int64_t expiresMs = 0;

    static CoreHeldContactMessage fromJSON(const boost::json::value& value,
                                           const std::string& path);
    friend bool operator==(const CoreHeldContactMessage&, const CoreHeldContactMessage&) = default;
};

// The detail of a "RepositoryFilterRefused" refusal: the Git filter the repository needs.
struct FilterRefusal {
    std::string filter;

    // Reads `detail.filter` of a reply body; throws the JSON layer's error when it is missing.
    static FilterRefusal fromBody(const boost::json::value& body);
};

// Records other requests and replies carry, kept whole until attention and presence model them.
struct LocalCoreAnswer {
    boost::json::object fields;
    friend bool operator==(const LocalCoreAnswer&, const LocalCoreAnswer&) = default;
};
struct CorePushRegistration {
    boost::json::object fields;
    friend bool operator==(const CorePushRegistration&, const CorePushRegistration&) = default;
};
struct CorePresenceReport {
    boost::json::object fields;
    friend bool operator==(const CorePresenceReport&, const CorePresenceReport&) = default;
};
struct CoreNotificationSettings {
    boost::json::object fields;
    friend bool operator==(const CoreNotificationSettings&,
                           const CoreNotificationSettings&) = default;
};
struct CorePushHostStatus {
    boost::json::object fields;
    friend bool operator==(const CorePushHostStatus&, const CorePushHostStatus&) = default;
};
struct CorePushAuthorization {
    boost::json::object fields;
    friend bool operator==(const CorePushAuthorization&, const CorePushAuthorization&) = default;
};

} // namespace pelko
