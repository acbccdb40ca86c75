#pragma once

// One device in a host's inventory.

#include "core-client/devices/device_status.h"
#include "core-client/devices/device_wire.h"
#include "core/json/json_values.h"

#include <optional>
#include <string>

namespace pelko {

struct CoreDeviceEntry {
    CoreDeviceStatus status;
    std::string name;
    CoreDevicePermission permissionCeiling = CoreDevicePermission::view;
    json::Date createdAt;
    CoreDeviceKind kind = CoreDeviceKind::other;
    std::optional<json::Date> lastSeen;

    // The entry a listed device gives at `host`. A record without "name", "ceiling" or
    // "created_at", or whose status does not fit, gives nothing, which callers report as a wrong
    // response; a "host" that is no identity throws as in CoreDeviceStatus::fromWire.
    static std::optional<CoreDeviceEntry> fromWire(const CoreDeviceWire& wire,
                                                   const CoreIdentity& host);

    // 64 lower-case hexadecimal digits of the device's key.
    std::string id() const;

    friend bool operator==(const CoreDeviceEntry&, const CoreDeviceEntry&) = default;
};

} // namespace pelko
