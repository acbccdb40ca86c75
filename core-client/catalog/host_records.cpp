/*
 * Decodes a host's JSON for provider installations and folders into records, writes the records
 * back, and checks an installation's bounds. Decoding and checking are separate steps: fromJSON
 * refuses wrong shapes and unknown names but does not call isValid, so the caller has to. Writing
 * starts from the typed members and not from the kept source object, so keys the decoder does not
 * know are dropped on the way out.
 */
#include "core-client/catalog/host_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <set>

namespace pelko {
namespace {

using State = CoreProviderInstallation::State;

// Decoding, writing and the two lookups all go by this table, so a state added to the enum needs
// its row here too.
constexpr EnumNames<State, 6> kStates{{
    {State::missing, "missing"},
    {State::found, "found"},
    {State::incompatible, "incompatible"},
    {State::ready, "ready"},
    {State::needsSignIn, "needs_sign_in"},
    {State::setupRequired, "setup_required"},
}};

// An absent text passes. Sizes are bytes: with a limit of 40, a text of 40 bytes passes and one of
// 41 fails.
bool atMost(const std::optional<std::string>& text, std::size_t most) {
    return !text || text->size() <= most;
}

} // namespace

std::string_view CoreProviderInstallation::rawValue(State state) {
    return enumName(state, kStates);
}

std::optional<State> CoreProviderInstallation::stateFrom(std::string_view raw) {
    return enumFromName(raw, kStates);
}

bool CoreProviderInstallation::isValid() const {
    if (id.empty() || id.size() > 64 || executableName.size() > 64)
        return false;
    // A present but empty executable fails here, since it has no leading slash; an absent one
    // passes.
    if (executable && (!executable->starts_with('/') || executable->size() > 4096))
        return false;
    if (!atMost(version, 40) || !atMost(expectedVersion, 40) || action.size() > 512)
        return false;
    if (arguments.size() > 64)
        return false;
    for (const auto& argument : arguments) {
        if (argument.size() > 8192)
            return false;
    }
    if (permissionModes.size() > 32)
        return false;
    // The set holds views into the modes' own ids, so permissionModes must not change while it is
    // in use.
    std::set<std::string_view> ids;
    for (const auto& mode : permissionModes) {
        // The insert reports false for an id already in the set, which makes a second mode with
        // the id "ask" fail.
        if (!mode.isValid() || !ids.insert(mode.id).second)
            return false;
    }
    // Without a default, even an empty mode list passes; with one, an empty list fails because the
    // count is 0.
    return !defaultPermission || ids.count(*defaultPermission) != 0;
}

CoreProviderInstallation CoreProviderInstallation::fromJSON(const boost::json::value& value,
                                                            std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderInstallation out;
    // The defaulted equality compares this object too, so two records with equal members still
    // differ if one source had an extra key.
    out.fields = r.raw();
    out.id = r.string("id");
    out.provider = CoreSessionLaunch::providerFromJSON(r.value("provider"), r.pathOf("provider"));
    out.executableName = r.string("executable_name");
    out.arguments = r.list("arguments", json::readString);
    out.executable = r.optionalString("executable");
    out.version = r.optionalString("version");
    out.expectedVersion = r.optionalString("expected_version");
    out.state = r.raw("state", kStates);
    if (const auto* found = r.optionalValue("acp_capabilities"))
        out.acpCapabilities = CoreACPCapabilities::fromJSON(*found, r.pathOf("acp_capabilities"));
    out.permissionModes = r.list("permission_modes", CorePermissionMode::fromJSON);
    out.defaultPermission = r.optionalString("default_permission");
    out.action = r.string("action");
    out.startBlocked = r.optionalBoolean("start_blocked");
    return out;
}

boost::json::object CoreProviderInstallation::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["provider"] = CoreSessionLaunch::rawValue(provider);
    o["executable_name"] = executableName;
    boost::json::array args;
    for (const auto& argument : arguments)
        args.emplace_back(argument);
    o["arguments"] = std::move(args);
    json::setIfPresent(o, "executable", executable);
    json::setIfPresent(o, "version", version);
    json::setIfPresent(o, "expected_version", expectedVersion);
    o["state"] = rawValue(state);
    if (acpCapabilities)
        o["acp_capabilities"] = acpCapabilities->toJSON();
    boost::json::array modes;
    for (const auto& mode : permissionModes)
        modes.emplace_back(mode.toJSON());
    o["permission_modes"] = std::move(modes);
    json::setIfPresent(o, "default_permission", defaultPermission);
    o["action"] = action;
    json::setIfPresent(o, "start_blocked", startBlocked);
    return o;
}

CoreHostDirectory CoreHostDirectory::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader r(value, path);
    // The values follow the declared order of the members. Name and path are both strings, so
    // swapping them would still compile.
    return {r.raw(), r.string("name"), r.string("path")};
}

boost::json::object CoreHostDirectory::toJSON() const {
    return {{"name", name}, {"path", path}};
}

} // namespace pelko
