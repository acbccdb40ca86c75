#pragma once

// The small enumerations shared by the service configuration, the install record and the
// service definition, each with its one table of raw texts.

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"

namespace pelko {

enum class HostServicePlatform { macOS, linux };

inline constexpr EnumNames<HostServicePlatform, 2> kHostServicePlatformRaw{{
    {HostServicePlatform::macOS, "Darwin"},
    {HostServicePlatform::linux, "Linux"},
}};

// Also the value of the daemon's --store-key flag.
enum class HostStoreKeyPolicy { file, system };

inline constexpr EnumNames<HostStoreKeyPolicy, 2> kHostStoreKeyPolicyRaw{{
    {HostStoreKeyPolicy::file, "file"},
    {HostStoreKeyPolicy::system, "os"},
}};

// Who registered the service. Installations registered by another application's app-service
// registration are read but never changed.
enum class HostServiceOwnership { launchAgent, smAppService, systemd };

inline constexpr EnumNames<HostServiceOwnership, 3> kHostServiceOwnershipRaw{{
    {HostServiceOwnership::launchAgent, "launchAgent"},
    {HostServiceOwnership::smAppService, "smAppService"},
    {HostServiceOwnership::systemd, "systemd"},
}};

} // namespace pelko
