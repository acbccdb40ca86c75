#pragma once

#include "core-client/attention/push_records.h"
#include "core-client/devices/device_wire.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// One answer to one of an agent's questions. Read back with "question" and "text" required;
// other keys are ignored.
struct LocalCoreAnswer {
    std::string question;
    std::string text;
    // The chosen options; an empty list is still written.
    std::optional<std::vector<std::string>> selections;

    // "question", "text", then "selections" when present.
    boost::json::object toJSON() const;
    static LocalCoreAnswer fromJSON(const boost::json::value& value, const std::string& path = {});
    friend bool operator==(const LocalCoreAnswer&, const LocalCoreAnswer&) = default;
};

// How a device's owner is using it, as the device reports it to its host. Only ever encoded.
struct CorePresenceReport {
    // How the device is present. Travels only as its raw text and is never read back.
    enum class State { active, idle, locked, background };
    // Whether the system's focus mode is on; written "on", "off" or "unknown".
    enum class Focus { focused, unfocused, unknown };

    State state = State::active;
    bool foreground = false;
    // Seconds since the owner last interacted with the device.
    std::uint32_t interactionAge = 0;
    bool alertsAllowed = false;
    Focus focus = Focus::unknown;
    std::optional<CoreDeviceKind> deviceKind;
    // Written as lowercase hexadecimal text, also when empty.
    std::optional<Bytes> companion;
    std::optional<std::uint64_t> probe;

    // The five fixed keys in order, then each optional one that is present.
    boost::json::object toJSON() const;
    friend bool operator==(const CorePresenceReport&, const CorePresenceReport&) = default;
};

// The host's answer to a presence report, read from the top level of its reply.
struct CorePresenceAnswer {
    // Whether the host counts this device as the one in use now; absent or null reads false.
    bool usingNow = false;
    // Present only when the host applies limits; then every key of the limits is required.
    std::optional<CoreNotificationLimits> limits;

    static CorePresenceAnswer fromJSON(const boost::json::value& body);
    friend bool operator==(const CorePresenceAnswer&, const CorePresenceAnswer&) = default;
};

std::string_view rawValue(CorePresenceReport::State state);
// The case whose raw text equals `raw` exactly (letter case included), or none.
std::optional<CorePresenceReport::State> presenceStateFromRaw(std::string_view raw);
std::string_view rawValue(CorePresenceReport::Focus focus);

} // namespace pelko

// A state hashes like its raw text.
template <> struct std::hash<pelko::CorePresenceReport::State> {
    std::size_t operator()(pelko::CorePresenceReport::State state) const noexcept {
        return std::hash<std::string_view>{}(pelko::rawValue(state));
    }
};
