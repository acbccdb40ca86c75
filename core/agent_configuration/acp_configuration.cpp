/*
 * Converts ACP configuration records to and from JSON, builds change requests and words the
 * configuration errors. Reading goes through an ObjectReader made from the JSON value and a path;
 * a record that contains others passes each child's value and extended path to that child's own
 * fromJSON, so a status descends through state and operation to snapshots, options and choices.
 * Writing mirrors this with nested toJSON calls. Enum texts come from two shared tables, so both
 * directions use the same spelling. The readers copy fields without checking them against each
 * other.
 */
#include "core/agent_configuration/acp_configuration.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/platform/strings_table.h"

namespace pelko {
namespace {

using Phase = CoreACPConfigurationOperation::Phase;

// Used for reading and writing alike, so changing a text here changes the stored form and stops
// older records from matching. A new kind needs a row and a larger count.
constexpr EnumNames<CoreACPOptionKind, 4> kKinds{{
    {CoreACPOptionKind::select, "select"},
    {CoreACPOptionKind::boolean, "boolean"},
    {CoreACPOptionKind::mode, "mode"},
    {CoreACPOptionKind::unsupported, "unsupported"},
}};

constexpr EnumNames<Phase, 4> kPhases{{
    {Phase::awaiting, "awaiting"},
    {Phase::applied, "applied"},
    {Phase::rejected, "rejected"},
    {Phase::different, "different"},
}};

} // namespace

std::string_view rawValue(CoreACPOptionKind kind) {
    return enumName(kind, kKinds);
}
std::optional<CoreACPOptionKind> acpOptionKind(std::string_view raw) {
    return enumFromName(raw, kKinds);
}
std::string_view rawValue(Phase phase) {
    return enumName(phase, kPhases);
}
std::optional<Phase> acpOperationPhase(std::string_view raw) {
    return enumFromName(raw, kPhases);
}

CoreACPChoice CoreACPChoice::fromJSON(const boost::json::value& json, const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPChoice out;
    out.value = r.string("value");
    out.name = r.string("name");
    out.description = r.optionalString("description");
    out.group = r.optionalString("group");
    return out;
}

boost::json::object CoreACPChoice::toJSON() const {
    boost::json::object o;
    o["value"] = value;
    o["name"] = name;
    // An absent description and an empty one are different values: the defaulted equality treats
    // them as unequal, which also makes the enclosing snapshots unequal.
    json::setIfPresent(o, "description", description);
    json::setIfPresent(o, "group", group);
    return o;
}

CoreACPOption CoreACPOption::fromJSON(const boost::json::value& json, const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPOption out;
    out.id = r.string("id");
    out.name = r.string("name");
    out.description = r.optionalString("description");
    out.category = r.optionalString("category");
    // Read against the kind table as a required field, unlike the optional kind of a change. The
    // unsupported default in the struct is therefore not a substitute for a missing key in this
    // reader.
    out.kind = r.raw("kind", kKinds);
    // Both value and enabled are read whatever the kind is, and value is not compared with the
    // choices, so code that uses an option must decide which of the two applies.
    out.value = r.optionalString("value");
    out.enabled = r.optionalBoolean("enabled");
    out.choices = r.list("choices", CoreACPChoice::fromJSON);
    return out;
}

boost::json::object CoreACPOption::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["name"] = name;
    json::setIfPresent(o, "description", description);
    json::setIfPresent(o, "category", category);
    o["kind"] = rawValue(kind);
    json::setIfPresent(o, "value", value);
    json::setIfPresent(o, "enabled", enabled);
    // Assigned unconditionally, so an option without choices still carries a "choices" key, which
    // the reader asks for by name.
    o["choices"] = json::toJSONArray(choices);
    return o;
}

CoreACPConfigurationSnapshot CoreACPConfigurationSnapshot::fromJSON(const boost::json::value& json,
                                                                    const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPConfigurationSnapshot out;
    // The revision stays text and is not parsed as a number, so nothing here gives revisions an
    // order. Equality compares it along with the options in sequence: options A, B and options B,
    // A make different snapshots even at the same revision.
    out.revision = r.string("revision");
    out.options = r.list("options", CoreACPOption::fromJSON);
    return out;
}

boost::json::object CoreACPConfigurationSnapshot::toJSON() const {
    boost::json::object o;
    o["revision"] = revision;
    o["options"] = json::toJSONArray(options);
    return o;
}

CoreACPCapabilities CoreACPCapabilities::fromJSON(const boost::json::value& json,
                                                  const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPCapabilities out;
    // The JSON keys are snake_case while the members are camelCase, so a renamed key must be
    // changed here and in toJSON together. The four flags are required; the agent's name and
    // version may be missing.
    out.loadSession = r.boolean("load_session");
    out.image = r.boolean("image");
    out.audio = r.boolean("audio");
    out.embeddedContext = r.boolean("embedded_context");
    out.agentName = r.optionalString("agent_name");
    out.agentVersion = r.optionalString("agent_version");
    return out;
}

boost::json::object CoreACPCapabilities::toJSON() const {
    boost::json::object o;
    o["load_session"] = loadSession;
    o["image"] = image;
    o["audio"] = audio;
    o["embedded_context"] = embeddedContext;
    json::setIfPresent(o, "agent_name", agentName);
    json::setIfPresent(o, "agent_version", agentVersion);
    return o;
}

CoreACPConfigurationState CoreACPConfigurationState::fromJSON(const boost::json::value& json,
                                                              const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPConfigurationState out;
    // Each part is parsed only if its key is there, so a state may hold capabilities without a
    // snapshot, or the reverse. Inside a part that is present, its own required fields still
    // apply.
    if (r.has("capabilities")) {
        out.capabilities =
            CoreACPCapabilities::fromJSON(r.value("capabilities"), r.pathOf("capabilities"));
    }
    if (r.has("snapshot")) {
        out.snapshot =
            CoreACPConfigurationSnapshot::fromJSON(r.value("snapshot"), r.pathOf("snapshot"));
    }
    return out;
}

boost::json::object CoreACPConfigurationState::toJSON() const {
    boost::json::object o;
    json::setIfPresent(o, "capabilities", capabilities);
    json::setIfPresent(o, "snapshot", snapshot);
    return o;
}

// Takes the revision from the snapshot and the id and kind from the option, then passes value and
// enabled through as given. For example, revision "7", a select option with id "model" and value
// "fast" give a change with those four fields set, while enabled and acknowledge stay empty.
CoreACPConfigurationChange
CoreACPConfigurationChange::setting(const CoreACPConfigurationSnapshot& reviewed,
                                    const CoreACPOption& option, std::optional<std::string> value,
                                    std::optional<bool> enabled) {
    CoreACPConfigurationChange out;
    out.revision = reviewed.revision;
    out.id = option.id;
    out.kind = option.kind;
    out.value = std::move(value);
    out.enabled = enabled;
    return out;
}

// Fills just the revision and the operation's id, leaving id, kind, value and enabled empty. A
// filled acknowledge is what tells this form apart from one built by setting().
CoreACPConfigurationChange
CoreACPConfigurationChange::acknowledgement(std::string operationID,
                                            const CoreACPConfigurationSnapshot& reviewed) {
    CoreACPConfigurationChange out;
    out.revision = reviewed.revision;
    out.acknowledge = std::move(operationID);
    return out;
}

CoreACPConfigurationChange CoreACPConfigurationChange::fromJSON(const boost::json::value& json,
                                                                const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPConfigurationChange out;
    // Revision is the one required field, since a setting and an acknowledgement share this
    // record. The reader does not enforce either shape: a record with both an option id and an
    // acknowledge is accepted as it stands.
    out.revision = r.string("revision");
    out.id = r.optionalString("id");
    out.kind = r.optionalRaw("kind", kKinds);
    out.value = r.optionalString("value");
    out.enabled = r.optionalBoolean("enabled");
    out.acknowledge = r.optionalString("acknowledge");
    return out;
}

boost::json::object CoreACPConfigurationChange::toJSON() const {
    boost::json::object o;
    o["revision"] = revision;
    json::setIfPresent(o, "id", id);
    // The enum is turned into its table text by the lambda, giving the same spelling that
    // optionalRaw looks up when the change is read back.
    json::setIfPresent(o, "kind", kind, [](const auto& v) { return rawValue(v); });
    json::setIfPresent(o, "value", value);
    json::setIfPresent(o, "enabled", enabled);
    json::setIfPresent(o, "acknowledge", acknowledge);
    return o;
}

CoreSessionTarget CoreACPWireTarget::sessionTarget() const {
    // Parsing happens in the order host, session, incarnation, so if both host and session are
    // malformed, the error raised is the one for host.
    auto h = CoreIdentity::fromHex(host);
    auto s = CoreIdentity::fromHex(session);
    auto i = CoreIdentity::fromHex(incarnation);
    return {h, s, i};
}

CoreACPWireTarget CoreACPWireTarget::fromJSON(const boost::json::value& json,
                                              const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPWireTarget out;
    // The three identities are kept as plain text. A malformed one is not noticed while reading,
    // but when sessionTarget() is called.
    out.host = r.string("host");
    out.session = r.string("session");
    out.incarnation = r.string("incarnation");
    return out;
}

boost::json::object CoreACPWireTarget::toJSON() const {
    boost::json::object o;
    o["host"] = host;
    o["session"] = session;
    o["incarnation"] = incarnation;
    return o;
}

CoreACPConfigurationOperation
CoreACPConfigurationOperation::fromJSON(const boost::json::value& json, const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPConfigurationOperation out;
    out.id = r.string("id");
    // Target, reviewed and change are read without a has() guard, because an operation is not
    // complete without them. The reviewed snapshot and the change each carry a revision, and the
    // two are not compared here.
    out.target = CoreACPWireTarget::fromJSON(r.value("target"), r.pathOf("target"));
    out.reviewed =
        CoreACPConfigurationSnapshot::fromJSON(r.value("reviewed"), r.pathOf("reviewed"));
    out.change = CoreACPConfigurationChange::fromJSON(r.value("change"), r.pathOf("change"));
    out.phase = r.raw("phase", kPhases);
    out.acknowledgedBy = r.optionalString("acknowledged_by");
    return out;
}

boost::json::object CoreACPConfigurationOperation::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["target"] = target.toJSON();
    o["reviewed"] = reviewed.toJSON();
    o["change"] = change.toJSON();
    o["phase"] = rawValue(phase);
    json::setIfPresent(o, "acknowledged_by", acknowledgedBy);
    return o;
}

CoreACPConfigurationStatus CoreACPConfigurationStatus::fromJSON(const boost::json::value& json,
                                                                const std::string& path) {
    json::ObjectReader r(json, path);
    CoreACPConfigurationStatus out;
    // State is required even when it has nothing in it, while pending and operation are
    // independent of each other: either, both or neither may be set.
    out.state = CoreACPConfigurationState::fromJSON(r.value("state"), r.pathOf("state"));
    if (r.has("pending")) {
        out.pending =
            CoreACPConfigurationOperation::fromJSON(r.value("pending"), r.pathOf("pending"));
    }
    if (r.has("operation")) {
        out.operation =
            CoreACPConfigurationOperation::fromJSON(r.value("operation"), r.pathOf("operation"));
    }
    return out;
}

boost::json::object CoreACPConfigurationStatus::toJSON() const {
    boost::json::object o;
    // Written even when empty: a state without capabilities or snapshot, and no operations, gives
    // {"state":{}}, which still satisfies the reader's required key.
    o["state"] = state.toJSON();
    json::setIfPresent(o, "pending", pending);
    json::setIfPresent(o, "operation", operation);
    return o;
}

std::string CoreACPConfigurationError::errorDescription() const {
    constexpr std::string_view comment = "CoreACPConfiguration: errorDescription.";
    constexpr platform::LocalizedText unavailable{
        "g.8de6e681c22eaa9c0eb3", "This host has no advertised ACP configuration for this session.",
        comment};
    constexpr platform::LocalizedText changed{
        "g.55903d0240903875cffd", "These settings changed. Refresh and review the current choices.",
        comment};
    constexpr platform::LocalizedText uncertain{
        "g.f735e2c5bd9dffe383f3",
        "An earlier setting may have changed. Check its saved result before another action.",
        comment};
    constexpr platform::LocalizedText attempted{
        "g.2fdc3b2f7cdf16adc090",
        "This reviewed change was already attempted. Check its receipt; it will not be sent "
        "again.",
        comment};
    // With no default label, a compiler that warns about unhandled enumerators can point out a
    // newly added case. The return after the switch covers a value outside the enumerators and
    // yields empty text.
    switch (errorCase()) {
    case Case::unavailable:
        return platform::localized(unavailable);
    case Case::changed:
        return platform::localized(changed);
    case Case::uncertain:
        return platform::localized(uncertain);
    case Case::attempted:
        return platform::localized(attempted);
    }
    return {};
}

} // namespace pelko
