#pragma once

// Where this user's Pelko folders live. The host's state folder is shared by the installer,
// which hands it to the daemon, and by the local client, which finds the daemon's socket there.

#include <filesystem>
#include <string_view>

namespace pelko::platform {

inline constexpr std::string_view kCoreHostStateFolder = "CoreHost";
inline constexpr std::string_view kHostSocketName = "host.sock";

// HOME when it is an absolute path, otherwise the password database's entry for the real user
// id; "/" when neither is known.
std::filesystem::path homeDirectory();

// $XDG_DATA_HOME/Pelko when that variable is an absolute path, otherwise
// ~/.local/share/Pelko.
std::filesystem::path pelkoDataDirectory();

// The daemon's default state folder: pelkoDataDirectory()/CoreHost.
std::filesystem::path defaultCoreHostStateDirectory();

} // namespace pelko::platform
