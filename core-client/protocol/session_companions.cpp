/*
 * Converts four small session records between JSON and their structs, and two enums to and from
 * their wire names. Each fromJSON wraps the value and its path in an ObjectReader and pulls the
 * fields out by key; each toJSON writes the same keys back. The two name tables serve both
 * directions, so a spelling is changed in one place.
 */
#include "core-client/protocol/session_companions.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"

namespace pelko {
namespace {

// The 2 is the row count and has to change along with the rows. rawValue, queuedTaskState and the
// task's fromJSON all use this table.
constexpr EnumNames<CoreSessionQueuedTask::State, 2> kTaskStates{{
    {CoreSessionQueuedTask::State::queued, "queued"},
    {CoreSessionQueuedTask::State::held, "held"},
}};

constexpr EnumNames<CoreSessionAccount::Source, 2> kSources{{
    {CoreSessionAccount::Source::managed, "managed"},
    {CoreSessionAccount::Source::computer, "computer"},
}};

} // namespace

std::string_view rawValue(CoreSessionQueuedTask::State state) {
    return enumName(state, kTaskStates);
}
std::optional<CoreSessionQueuedTask::State> queuedTaskState(std::string_view raw) {
    return enumFromName(raw, kTaskStates);
}
std::string_view rawValue(CoreSessionAccount::Source source) {
    return enumName(source, kSources);
}
std::optional<CoreSessionAccount::Source> sessionAccountSource(std::string_view raw) {
    return enumFromName(raw, kSources);
}

LocalCoreSessionPlace LocalCoreSessionPlace::fromJSON(const boost::json::value& value,
                                                      const std::string& path) {
    json::ObjectReader r(value, path);
    // Filled by position, so this order must match the member declarations: all three are strings,
    // and swapping two would still compile.
    return {r.string("host"), r.string("kind"), r.string("vm")};
}

boost::json::object LocalCoreSessionPlace::toJSON() const {
    boost::json::object o;
    o["host"] = host;
    o["kind"] = kind;
    o["vm"] = vm;
    return o;
}

CoreSessionWake CoreSessionWake::fromJSON(const boost::json::value& value,
                                          const std::string& path) {
    json::ObjectReader r(value, path);
    // Also positional: a member added to the struct needs its value at the same place in this
    // list.
    return {r.string("state"), r.integer<std::int64_t>("attempts"), r.string("grant"),
            r.string("rule"), r.string("sender")};
}

boost::json::object CoreSessionWake::toJSON() const {
    boost::json::object o;
    o["state"] = state;
    o["attempts"] = attempts;
    o["grant"] = grant;
    o["rule"] = rule;
    o["sender"] = sender;
    return o;
}

CoreSessionQueuedTask CoreSessionQueuedTask::fromJSON(const boost::json::value& value,
                                                      const std::string& path) {
    json::ObjectReader r(value, path);
    return {r.string("command"), r.raw("state", kTaskStates), r.string("text"),
            r.boolean("truncated")};
}

boost::json::object CoreSessionQueuedTask::toJSON() const {
    boost::json::object o;
    o["command"] = command;
    // Written as the table's name and not as the enumerator's number, so reordering the enum
    // leaves the JSON unchanged.
    o["state"] = rawValue(state);
    o["text"] = text;
    o["truncated"] = truncated;
    return o;
}

CoreSessionAccount CoreSessionAccount::fromJSON(const boost::json::value& value,
                                                const std::string& path) {
    json::ObjectReader r(value, path);
    // The source is looked up in the same table that toJSON writes from, so whatever rawValue
    // produces can be read back.
    return {r.raw("source", kSources), r.optionalString("id"), r.optionalString("label")};
}

boost::json::object CoreSessionAccount::toJSON() const {
    boost::json::object o;
    o["source"] = rawValue(source);
    json::setIfPresent(o, "id", id);
    json::setIfPresent(o, "label", label);
    return o;
}

} // namespace pelko
