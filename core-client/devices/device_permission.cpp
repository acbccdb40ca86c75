/*
 * Converts permissions to and from text through one table, so that writing, plain parsing and JSON
 * reading agree on the names.
 */
#include "core-client/devices/device_permission.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"

namespace pelko {
namespace {

// A new permission needs a row here and a higher count; the functions below look nowhere else.
constexpr EnumNames<CoreDevicePermission, 2> kPermissions{{
    {CoreDevicePermission::view, "view"},
    {CoreDevicePermission::control, "control"},
}};

} // namespace

std::string_view rawValue(CoreDevicePermission permission) {
    return enumName(permission, kPermissions);
}

std::optional<CoreDevicePermission> devicePermission(std::string_view raw) {
    return enumFromName(raw, kPermissions);
}

CoreDevicePermission readDevicePermission(const boost::json::value& value,
                                          const std::string& path) {
    return json::readRaw(value, path, kPermissions);
}

} // namespace pelko
