/*
 * Converts attention, presence and answer records between JSON and their structs. The readers go
 * through json::ObjectReader, which tells required keys from optional ones and carries the path
 * used in errors, and the writers leave unset optional fields out. Enum values pass through name
 * tables, so a value's text is defined in one place for reading and writing alike.
 */
#include "core-client/attention/attention_records.h"

#include "core/base/enum_names.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

namespace pelko {
namespace {

using Resolution = CoreAttentionCleared::Resolution;

// The 6 is the number of rows and has to change together with them. The texts are what the JSON
// carries, so altering one changes the format.
constexpr EnumNames<Resolution, 6> kResolutions{{
    {Resolution::answered, "answered"},
    {Resolution::approved, "approved"},
    {Resolution::denied, "denied"},
    {Resolution::dismissed, "dismissed"},
    {Resolution::withdrawn, "withdrawn"},
    {Resolution::expired, "expired"},
}};

using PresenceState = CorePresenceReport::State;

constexpr EnumNames<PresenceState, 4> kPresenceStates{{
    {PresenceState::active, "active"},
    {PresenceState::idle, "idle"},
    {PresenceState::locked, "locked"},
    {PresenceState::background, "background"},
}};

using Focus = CorePresenceReport::Focus;

// The JSON words for the first two values are "on" and "off", not the enumerators' names.
constexpr EnumNames<Focus, 3> kFocuses{{
    {Focus::focused, "on"},
    {Focus::unfocused, "off"},
    {Focus::unknown, "unknown"},
}};

CoreSessionTarget readTarget(const json::ObjectReader& r, std::string_view key) {
    auto t = r.object(key);
    // Braced initializers are evaluated left to right, so when several identities are bad, the
    // host is the one reported first.
    return {CoreIdentity::fromHex(t.string("host")), CoreIdentity::fromHex(t.string("session")),
            CoreIdentity::fromHex(t.string("incarnation"))};
}

} // namespace

CoreAttentionCleared CoreAttentionCleared::fromJSON(const boost::json::value& value,
                                                    const std::string& path) {
    json::ObjectReader r(value, path);
    CoreAttentionCleared out;
    out.attentionID = r.integer<std::uint64_t>("attention_id");
    out.target = readTarget(r, "target");
    // Reads the text and maps it through kResolutions, so the struct holds one of the six listed
    // resolutions.
    out.resolution = r.raw("resolution", kResolutions);
    // The key "by" may be absent, which leaves deviceKey unset; the other keys read here are
    // required.
    out.deviceKey = r.optionalString("by");
    out.clearedAt = r.integer<std::int64_t>("at");
    out.sequence = r.integer<std::uint64_t>("sequence");
    return out;
}

CoreHeldContactMessage CoreHeldContactMessage::fromJSON(const boost::json::value& value,
                                                        const std::string& path) {
    json::ObjectReader r(value, path);
    CoreHeldContactMessage out;
    out.account = r.string("account");
    out.name = r.string("name");
    out.envelope = r.string("envelope");
    out.direction = r.string("direction");
    out.verb = r.string("verb");
    // This and "confirm" are the two keys a held message may lack. The other keys are read as
    // required, so a message without one of them is refused.
    out.requestedAgent = r.optionalString("requested_agent");
    out.textPreview = r.string("text_preview");
    out.truncated = r.boolean("truncated");
    out.confirm = r.optionalString("confirm");
    out.expiresMs = r.integer<std::int64_t>("expires_ms");
    return out;
}

FilterRefusal FilterRefusal::fromBody(const boost::json::value& body) {
    json::ObjectReader r(body);
    // The filter's name sits one level down, as in {"detail":{"filter":"x"}}, and both levels must
    // be there.
    return {r.object("detail").string("filter")};
}

std::string_view rawValue(CorePresenceReport::State state) {
    return enumName(state, kPresenceStates);
}

// Searches the table rawValue() writes from, so a text written there reads back as the same state.
// The optional result lets a caller handle an unknown text without an exception.
std::optional<CorePresenceReport::State> presenceStateFromRaw(std::string_view raw) {
    return enumFromName(raw, kPresenceStates);
}

std::string_view rawValue(CorePresenceReport::Focus focus) {
    return enumName(focus, kFocuses);
}

boost::json::object CorePresenceReport::toJSON() const {
    boost::json::object object;
    object["state"] = rawValue(state);
    object["foreground"] = foreground;
    object["interaction_age_s"] = interactionAge;
    object["alerts_allowed"] = alertsAllowed;
    object["focus"] = rawValue(focus);
    // The three optional fields are omitted when unset, not written as null, so a reader sees no
    // key at all.
    if (deviceKind)
        object["device_kind"] = rawValue(*deviceKind);
    if (companion)
        object["companion"] = coreHexString(*companion);
    if (probe)
        object["probe"] = *probe;
    return object;
}

boost::json::object LocalCoreAnswer::toJSON() const {
    boost::json::object object;
    object["question"] = question;
    object["text"] = text;
    // Tests whether there is a list, not whether it has entries: an empty list is written as [],
    // and an unset one adds no key.
    if (selections)
        object["selections"] = json::arrayOf(*selections);
    return object;
}

LocalCoreAnswer LocalCoreAnswer::fromJSON(const boost::json::value& value,
                                          const std::string& path) {
    json::ObjectReader r(value, path);
    return {r.string("question"), r.string("text"), r.optionalStrings("selections")};
}

CorePresenceAnswer CorePresenceAnswer::fromJSON(const boost::json::value& body) {
    json::ObjectReader r(body);
    CorePresenceAnswer out;
    // A body without "using_now" counts as not in use.
    out.usingNow = r.optionalBoolean("using_now").value_or(false);
    // Without this key, limits keeps its default. The path is passed along so that an error inside
    // the limits names where in the body it occurred.
    if (const auto* limits = r.optionalValue("notification_limits"))
        out.limits = CoreNotificationLimits::fromJSON(*limits, r.pathOf("notification_limits"));
    return out;
}

} // namespace pelko
