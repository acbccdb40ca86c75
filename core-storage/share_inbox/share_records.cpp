/*
 * Converts the share inbox's records to and from JSON, compares them and holds them to their
 * limits. Reading happens in two steps: decoding fails only on what the JSON layer or a nested
 * value refuses, so a caller runs `check` afterwards, before it relies on versions, counts or
 * unique targets. Envelopes and catalogs both build on the destination's conversion, while project
 * names and labels share the path helpers at the top. The user-facing error sentences come from a
 * table indexed by the error case.
 */
#include "core-storage/share_inbox/share_records.h"

#include "core-storage/errors/core_database_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/platform/strings_table.h"
#include "core/text/unicode_text.h"

#include <array>
#include <set>

namespace pelko::storage {

namespace {

using platform::LocalizedText;

// The part of a project path after its last separator, trailing separators ignored.
std::string_view lastComponent(std::string_view path) {
    // Stopping at one character keeps the root path "/" from being trimmed to nothing;
    // "/Users/o/site/" becomes "/Users/o/site".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // The root needs its own answer, since cutting after its only slash would give an empty name.
    if (path == "/")
        return path;
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The path without its last component: "/" for a top-level folder, empty without a separator.
std::string_view parentOf(std::string_view path) {
    // Trailing separators go first, otherwise the parent of "/work/a/app/" would come out as
    // "/work/a/app" instead of "/work/a".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // A slash at position 0 is itself the parent, so "/app" gives "/", while "/work/a/app" gives
    // "/work/a".
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// The rows must stay in the order of the CoreShareErrorCase values, because the numeric case is
// the index: invalidValue first, storage second.
constexpr std::array<LocalizedText, 2> kTexts{{
    {"g.b036374bec9c4bd0f6fd",
     "Choose an exact saved session, up to eight files (32 MiB total) and text up to 64 KiB.",
     "CoreShareError: errorDescription. A shared item was refused; says what the inbox "
     "accepts."},
    {"g.b8e57ea24a12f52285b1",
     "The shared inbox is unavailable. Open Pelko and try again; existing drafts remain saved.",
     "CoreShareError: errorDescription. The shared inbox could not be used; says that drafts "
     "are safe."},
}};

} // namespace

// ---- Destination ------------------------------------------------------------------------------

std::string CoreShareDestination::label() const {
    return provider + " \u00B7 " + std::string(lastComponent(project)) + " \u00B7 " + host;
}

// Works in two passes, since whether a name clashes is known only once the whole list has been
// seen.
std::map<CoreSessionTarget, std::string>
CoreShareDestination::projectNames(std::span<const CoreShareDestination> destinations) {
    // A set of paths per name counts distinct paths, so two sessions in the same "/p/app" are no
    // clash and both stay "app".
    std::map<std::string, std::set<std::string>, std::less<>> pathsByName;
    for (const auto& d : destinations)
        pathsByName[std::string(lastComponent(d.project))].insert(d.project);
    std::map<CoreSessionTarget, std::string> names;
    for (const auto& d : destinations) {
        const std::string name(lastComponent(d.project));
        const std::string_view parent = lastComponent(parentOf(d.project));
        // The lookup cannot miss: the first pass entered the name of every destination in the
        // list.
        const bool clash = pathsByName.find(name)->second.size() >= 2;
        // With "/app" and "/x/app" both names clash, but the first has only the root above it and
        // stays "app", while the second becomes "x/app".
        names[d.target] =
            clash && !parent.empty() && parent != "/" ? std::string(parent) + "/" + name : name;
    }
    return names;
}

boost::json::object CoreShareDestination::toJSON() const {
    boost::json::object o;
    o["target"] = target.toJSON();
    o["provider"] = provider;
    o["project"] = project;
    o["host"] = host;
    o["state"] = state;
    o["updatedAt"] = json::fromDate(updatedAt);
    return o;
}

// The braced values follow the field order of the struct and are evaluated left to right, so the
// first bad key in that order is the one reported. The nested target gets its own path so that an
// error can tell where it lies.
CoreShareDestination CoreShareDestination::fromJSON(const boost::json::value& value,
                                                    std::string_view path) {
    json::ObjectReader r(value, path);
    return {CoreSessionTarget::fromJSON(r.value("target"), r.pathOf("target")),
            r.string("provider"),
            r.string("project"),
            r.string("host"),
            r.string("state"),
            r.date("updatedAt")};
}

// A composed and a decomposed spelling of the same accented text count as equal here, although
// their bytes differ.
bool operator==(const CoreShareDestination& a, const CoreShareDestination& b) {
    return a.target == b.target && text::canonicallyEqual(a.provider, b.provider) &&
           text::canonicallyEqual(a.project, b.project) && text::canonicallyEqual(a.host, b.host) &&
           text::canonicallyEqual(a.state, b.state) && a.updatedAt == b.updatedAt;
}

// ---- Envelope ---------------------------------------------------------------------------------

boost::json::object CoreShareEnvelope::toJSON() const {
    boost::json::object o;
    o["version"] = version;
    o["id"] = json::fromUuid(id);
    o["destination"] = destination.toJSON();
    o["text"] = text;
    o["attachments"] = json::toJSONArray(attachments);
    o["createdAt"] = json::fromDate(createdAt);
    return o;
}

CoreShareEnvelope CoreShareEnvelope::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader r(value, path);
    CoreShareEnvelope e;
    // Any integer is accepted at this point; a version other than 1 is refused in `check`, not
    // while decoding.
    e.version = r.integer<std::int64_t>("version");
    e.id = r.uuid("id");
    e.destination = CoreShareDestination::fromJSON(r.value("destination"), r.pathOf("destination"));
    e.text = r.string("text");
    e.attachments = r.list("attachments", [](const boost::json::value& v, const auto& at) {
        return CoreAssetDescriptor::fromJSON(v, at);
    });
    e.createdAt = r.date("createdAt");
    return e;
}

Bytes CoreShareEnvelope::encode() const {
    return json::writeBytes(toJSON());
}

CoreShareEnvelope CoreShareEnvelope::decode(ByteView bytes) {
    return fromJSON(json::parse(bytes));
}

// An envelope passes or fails as a whole: the first attachment of a foreign target throws at once,
// and the other rules are tested together afterwards.
void CoreShareEnvelope::check(std::string_view folderName) const {
    // Duplicate asset ids collapse in the set, so two attachments sharing one id leave a set of 1
    // against a list of 2 and are refused below.
    std::set<CoreIdentity> assets;
    for (const auto& attachment : attachments) {
        assets.insert(attachment.assetID());
        if (attachment.target() != destination.target)
            throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
    }
    // The id is compared as an exact string, so a folder named in lower case fails. The text limit
    // counts bytes, not characters.
    if (version != kVersion || id.string() != folderName || text.size() > kLongestText ||
        attachments.size() > kMostAttachments || assets.size() != attachments.size())
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}

bool operator==(const CoreShareEnvelope& a, const CoreShareEnvelope& b) {
    return a.version == b.version && a.id == b.id && a.destination == b.destination &&
           text::canonicallyEqual(a.text, b.text) && a.attachments == b.attachments &&
           a.createdAt == b.createdAt;
}

// ---- Catalog ----------------------------------------------------------------------------------

boost::json::object CoreShareCatalog::toJSON() const {
    boost::json::object o;
    o["version"] = version;
    o["sessions"] = json::toJSONArray(sessions);
    return o;
}

CoreShareCatalog CoreShareCatalog::decode(ByteView bytes) {
    const auto root = json::parse(bytes);
    json::ObjectReader r(root);
    CoreShareCatalog catalog;
    catalog.version = r.integer<std::int64_t>("version");
    catalog.sessions = r.list("sessions", [](const boost::json::value& v, const auto& at) {
        return CoreShareDestination::fromJSON(v, at);
    });
    return catalog;
}

// Two sessions of one target shrink the set below the list's size, which is how a duplicate shows.
// An empty catalog passes.
void CoreShareCatalog::check() const {
    std::set<CoreSessionTarget> targets;
    for (const auto& session : sessions)
        targets.insert(session.target);
    if (version != kVersion || sessions.size() > kMostSessions || targets.size() != sessions.size())
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}

// ---- Error ------------------------------------------------------------------------------------

std::string CoreShareError::description() const {
    return platform::localized(kTexts[static_cast<std::size_t>(errorCase())]);
}

std::string_view CoreShareError::descriptionKey() const {
    // The view points at a literal in the constant table, so it stays valid after the error object
    // is gone.
    return kTexts[static_cast<std::size_t>(errorCase())].key;
}

} // namespace pelko::storage
