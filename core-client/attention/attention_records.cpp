#include "core-client/attention/attention_records.h"

#include "core/json/json_reader.h"

namespace pelko {
namespace {

using Resolution = CoreAttentionCleared::Resolution;

constexpr json::RawTable<Resolution, 6> kResolutions{{
    {Resolution::answered, "answered"},
    {Resolution::approved, "approved"},
    {Resolution::denied, "denied"},
    {Resolution::dismissed, "dismissed"},
    {Resolution::withdrawn, "withdrawn"},
    {Resolution::expired, "expired"},
}};

using PresenceState = CorePresenceReport::State;

constexpr json::RawTable<PresenceState, 4> kPresenceStates{{
    {PresenceState::active, "active"},
    {PresenceState::idle, "idle"},
    {PresenceState::locked, "locked"},
    {PresenceState::background, "background"},
}};

CoreSessionTarget readTarget(const json::ObjectReader& r, std::string_view key) {
    auto t = r.object(key);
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
    out.resolution = r.raw("resolution", kResolutions);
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
    out.requestedAgent = r.optionalString("requested_agent");
    out.textPreview = r.string("text_preview");
    out.truncated = r.boolean("truncated");
    out.confirm = r.optionalString("confirm");
    out.expiresMs = r.integer<std::int64_t>("expires_ms");
    return out;
}

FilterRefusal FilterRefusal::fromBody(const boost::json::value& body) {
    json::ObjectReader r(body);
    return {r.object("detail").string("filter")};
}

std::string_view rawValue(CorePresenceReport::State state) {
    return json::rawOf(state, kPresenceStates);
}

std::optional<CorePresenceReport::State> presenceStateFromRaw(std::string_view raw) {
    return json::fromRaw(raw, kPresenceStates);
}

boost::json::object CorePresenceReport::toJSON() const {
    boost::json::object object = fields;
    if (state)
        object["state"] = rawValue(*state);
    return object;
}

} // namespace pelko
