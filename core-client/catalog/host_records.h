#pragma once

// What a host says about the agents it can run and the folders of its user: one provider
// installation, the catalog of all of them with the home folder, and pages of a folder listing.
// The decoded records keep the host's JSON object whole beside their fields.

#include "core-client/accounts/provider_settings.h"
#include "core-client/catalog/session_launch.h"
#include "core-client/session_features/permission_records.h"
#include "core/agent_configuration/acp_configuration.h"
#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreProviderInstallation {
    enum class State { missing, found, incompatible, ready, needsSignIn, setupRequired };

    // The installation as the host wrote it.
    boost::json::object fields;

    std::string id;
    CoreSessionLaunch::Provider provider = CoreSessionLaunch::Provider::claude;
    std::string executableName;
    std::vector<std::string> arguments;
    std::optional<std::string> executable;
    std::optional<std::string> version;
    std::optional<std::string> expectedVersion;
    State state = State::missing;
    std::optional<CoreACPCapabilities> acpCapabilities;
    std::vector<CorePermissionMode> permissionModes;
    std::optional<std::string> defaultPermission;
    std::string action;
    std::optional<bool> startBlocked;
    // Never coded: only the read of one installation fills it, from the reply beside it.
    std::optional<CoreProviderSettings> startDefaults;

    static std::string_view rawValue(State state);
    static std::optional<State> stateFrom(std::string_view raw);

    // The bounds of every field the host fills (UTF-8 byte counts), valid modes with distinct
    // ids, and a default mode among them.
    bool isValid() const;

    static CoreProviderInstallation fromJSON(const boost::json::value& value,
                                             std::string_view path);
    // The thirteen coded keys, the optional ones only when present.
    boost::json::object toJSON() const;
    friend bool operator==(const CoreProviderInstallation&,
                           const CoreProviderInstallation&) = default;
};

// One folder of a listing; identified by its path.
struct CoreHostDirectory {
    boost::json::object fields;
    std::string name;
    std::string path;

    static CoreHostDirectory fromJSON(const boost::json::value& value, std::string_view path);
    boost::json::object toJSON() const;
    friend bool operator==(const CoreHostDirectory&, const CoreHostDirectory&) = default;
};

struct CoreHostCatalog {
    CoreIdentity host;
    std::string home;
    std::vector<CoreProviderInstallation> providers;
    friend bool operator==(const CoreHostCatalog&, const CoreHostCatalog&) = default;
};

// One page of a folder listing; `next` is the cursor of the following page, absent on the last.
struct CoreHostDirectoryPage {
    CoreIdentity host;
    std::string path;
    std::string revision;
    std::vector<CoreHostDirectory> entries;
    std::optional<std::uint64_t> next;
    friend bool operator==(const CoreHostDirectoryPage&, const CoreHostDirectoryPage&) = default;
};

} // namespace pelko
