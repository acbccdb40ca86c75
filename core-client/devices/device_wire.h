#pragma once

// One device as a host writes it, and the kinds of device a host names.

#include "core-client/devices/device_permission.h"
#include "core-client/devices/device_status.h"
#include "core-client/devices/trust_status.h"

#include <boost/json/fwd.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreDeviceKind { iphone, ipad, watch, mac, linux, other };

std::string_view rawValue(CoreDeviceKind kind);
// A text naming no kind, or none at all, is `other`: hosts add kinds before clients learn them.
CoreDeviceKind deviceKind(const std::optional<std::string>& raw);

struct CoreDeviceWire {
    std::string host;
    std::string device;
    CoreDeviceStatus::State state = CoreDeviceStatus::State::notFound;
    std::optional<CoreDevicePermission> permission;
    std::optional<std::string> name;
    std::optional<CoreDevicePermission> ceiling;
    std::optional<std::string> enrollmentCommandID;
    // Seconds since 1970-01-01 UTC.
    std::optional<std::int64_t> createdAt;
    std::optional<CoreTrustStatus> trust;
    std::optional<std::string> kind;
    std::optional<std::int64_t> lastSeen;

    // "host", "device" and "state" required; absent members are left out, never null.
    boost::json::value toJSON() const;
    static CoreDeviceWire fromJSON(const boost::json::value& value, std::string_view path = {});

    friend bool operator==(const CoreDeviceWire&, const CoreDeviceWire&) = default;
};

} // namespace pelko
