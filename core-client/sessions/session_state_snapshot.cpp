#include "core-client/sessions/session_state_snapshot.h"

#include "core/base/enum_names.h"
#include "core/json/json_values.h"

namespace pelko {
namespace {

constexpr EnumNames<CoreSessionStep::Kind, 3> kStepKinds{{
    {CoreSessionStep::Kind::command, "command"},
    {CoreSessionStep::Kind::edit, "edit"},
    {CoreSessionStep::Kind::tool, "tool"},
}};

} // namespace

CoreSessionBlockingRequest CoreSessionBlockingRequest::fromJSON(const boost::json::value& value,
                                                                const std::string& path) {
    json::ObjectReader r(value, path);
    return {r.string("id"),
            r.string("kind"),
            r.string("source"),
            r.string("source_id"),
            r.optionalString("source_name"),
            r.optionalString("source_host")};
}

boost::json::object CoreSessionBlockingRequest::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["kind"] = kind;
    o["source"] = source;
    o["source_id"] = sourceID;
    json::setIfPresent(o, "source_name", sourceName);
    json::setIfPresent(o, "source_host", sourceHost);
    return o;
}

CoreSessionRunningChild CoreSessionRunningChild::fromJSON(const boost::json::value& value,
                                                          const std::string& path) {
    json::ObjectReader r(value, path);
    return {r.string("id"),
            r.string("name"),
            r.string("kind"),
            r.string("host"),
            r.integer<std::int64_t>("started_at"),
            r.optionalBoolean("uncertain")};
}

boost::json::object CoreSessionRunningChild::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["name"] = name;
    o["kind"] = kind;
    o["host"] = host;
    o["started_at"] = startedAt;
    json::setIfPresent(o, "uncertain", uncertain);
    return o;
}

CoreSessionStateSnapshot::Children
CoreSessionStateSnapshot::Children::fromJSON(const boost::json::value& value,
                                             const std::string& path) {
    json::ObjectReader r(value, path);
    Children out;
    out.count = r.integer<std::int64_t>("count");
    out.children = r.list("children", CoreSessionRunningChild::fromJSON);
    return out;
}

boost::json::object CoreSessionStateSnapshot::Children::toJSON() const {
    boost::json::object o;
    o["count"] = count;
    o["children"] = json::toJSONArray(children);
    return o;
}

std::optional<CoreSessionStateSnapshot>
CoreSessionStateSnapshot::fromEnclosing(const json::ObjectReader& r) {
    if (!r.contains("session_state"))
        return std::nullopt;
    CoreSessionStateSnapshot out;
    out.sessionState = r.string("session_state");
    out.stateSeq = r.integer<std::uint64_t>("state_seq");
    out.idleOutcome = r.optionalString("idle_outcome");
    if (r.has("waiting_input")) {
        out.waitingInput = CoreSessionBlockingRequest::fromJSON(r.value("waiting_input"),
                                                                r.pathOf("waiting_input"));
    }
    if (r.has("waiting_subagents")) {
        out.waitingSubagents =
            Children::fromJSON(r.value("waiting_subagents"), r.pathOf("waiting_subagents"));
    }
    return out;
}

void CoreSessionStateSnapshot::encodeInto(boost::json::object& o) const {
    o["session_state"] = sessionState;
    o["state_seq"] = stateSeq;
    json::setIfPresent(o, "idle_outcome", idleOutcome);
    json::setIfPresent(o, "waiting_input", waitingInput);
    json::setIfPresent(o, "waiting_subagents", waitingSubagents);
}

CoreSessionStep CoreSessionStep::fromJSON(const boost::json::value& value,
                                          const std::string& path) {
    json::ObjectReader r(value, path);
    return {r.integer<std::int64_t>("number"), r.raw("kind", kStepKinds), r.string("title")};
}

boost::json::object CoreSessionStep::toJSON() const {
    boost::json::object o;
    o["number"] = number;
    o["kind"] = enumName(kind, kStepKinds);
    o["title"] = title;
    return o;
}

std::size_t CoreSessionStep::hashValue() const {
    // The usual combination step, so equal fields in another order give another value.
    std::size_t seed = 0;
    auto combine = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    combine(std::hash<std::int64_t>{}(number));
    combine(std::hash<std::string_view>{}(enumName(kind, kStepKinds)));
    combine(std::hash<std::string>{}(title));
    return seed;
}

} // namespace pelko
