#include "core-client/devices/device_permission.h"

#include "core/json/json_reader.h"

namespace pelko {
namespace {

constexpr json::RawTable<CoreDevicePermission, 2> kPermissions{{
    {CoreDevicePermission::view, "view"},
    {CoreDevicePermission::control, "control"},
}};

} // namespace

std::string_view rawValue(CoreDevicePermission permission) {
    return json::rawOf(permission, kPermissions);
}

std::optional<CoreDevicePermission> devicePermission(std::string_view raw) {
    return json::fromRaw(raw, kPermissions);
}

CoreDevicePermission readDevicePermission(const boost::json::value& value,
                                          const std::string& path) {
    return json::readRaw(value, path, kPermissions);
}

} // namespace pelko
