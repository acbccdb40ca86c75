#pragma once

#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// The permission a device holds or is given.
enum class CoreDevicePermission { view, control };

std::string_view rawValue(CoreDevicePermission permission);
std::optional<CoreDevicePermission> devicePermission(std::string_view raw);
CoreDevicePermission readDevicePermission(const boost::json::value& value, const std::string& path);

} // namespace pelko
