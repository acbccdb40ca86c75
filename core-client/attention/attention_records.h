#pragma once

#include "core-client/attention/push_records.h"
#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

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
// The report's members stay whole in `fields`; `state`, when set, is written under "state".
struct CorePresenceReport {
    // How the device is present. Travels only as its raw text and is never read back.
    enum class State { active, idle, locked, background };

    boost::json::object fields;
    std::optional<State> state;

    // `fields` with "state" set to the state's raw text when there is one.
    boost::json::object toJSON() const;
    friend bool operator==(const CorePresenceReport&, const CorePresenceReport&) = default;
};

std::string_view rawValue(CorePresenceReport::State state);
// The case whose raw text equals `raw` exactly (letter case included), or none.
std::optional<CorePresenceReport::State> presenceStateFromRaw(std::string_view raw);

} // namespace pelko

// A state hashes like its raw text.
template <> struct std::hash<pelko::CorePresenceReport::State> {
    std::size_t operator()(pelko::CorePresenceReport::State state) const noexcept {
        return std::hash<std::string_view>{}(pelko::rawValue(state));
    }
};
