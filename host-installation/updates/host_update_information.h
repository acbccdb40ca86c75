#pragma once

// The update settings of the application's information list: a JSON object in a settings file
// beside the application's resources, holding the feed's address under "PelkoHostUpdateFeed"
// and its public key under "PelkoUpdatePublicKey". Without both the application has no update
// controller.
//
//   auto info = readInformationList(resources / "Info.json");
//   if (auto settings = updateSettingsFrom(info, payload.build, HostUpdateFeed::currentTarget()))
//       controller = HostUpdateController::make(*settings, defaults, fetch);

#include "host-installation/updates/host_update_controller.h"

#include <boost/json/object.hpp>
#include <filesystem>
#include <optional>

namespace pelko {

inline constexpr std::string_view kUpdateFeedInformationKey = "PelkoHostUpdateFeed";
inline constexpr std::string_view kUpdatePublicKeyInformationKey = "PelkoUpdatePublicKey";
inline constexpr std::size_t kInformationListLimit = 64 * 1024;

// The list's object; empty when the file is missing, unreadable or not a JSON object.
boost::json::object readInformationList(const std::filesystem::path& file);

// None unless the feed address is text that parses as an absolute URL and the key is text.
std::optional<HostUpdateController::Settings>
updateSettingsFrom(const boost::json::object& information, std::int64_t carriedBuild,
                   std::string target);

} // namespace pelko
