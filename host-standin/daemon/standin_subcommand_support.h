#pragma once

// What every stopped-host subcommand shares: the refusal it throws, the checks of the state
// folder and its file, the lock it holds while it works, and the one way answers are written.

#include "core/files/file_lock.h"
#include "host-standin/daemon/standin_state.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>

namespace pelko::standin {

// A refusal with the daemon's code; the code alone is what the installer's runner reads.
struct SubcommandRefusal {
    std::string code;
};

// The folder's identity on its file system.
struct FolderIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

bool present(const std::filesystem::path& path);
// The state folder, private and ours, or "UnsafeStateDirectory".
void checkStateDirectory(const std::filesystem::path& directory);
// The folder's parent resolved through every link, then its own name unchanged.
std::string canonicalText(const std::filesystem::path& directory);
// Held for the whole subcommand, so a server cannot start on D meanwhile; "HostAlreadyRunning"
// while one holds it.
files::FileLock holdStateDirectory(const std::filesystem::path& directory);
// The stored state; "UnrecognizedHostState" without one, "StateFileTooLarge" for one above the
// limit a state is read with, "UnsafeStateFile" for a file not ours.
StandinState readState(const std::filesystem::path& directory);
FolderIdentity folderIdentity(const std::filesystem::path& directory);

std::string hostText(const StandinState& state);
std::string publicKeyText(const StandinState& state);
// What the state holds, in the daemon's snake_case count keys.
boost::json::object countsJSON(const StandinState& state);

// One JSON document and its line break, slashes unescaped.
std::string answer(const boost::json::value& value);

// True for 2 x `bytes` lower-case hexadecimal digits.
bool lowerHex(const std::string& text, std::size_t bytes);
// The value of a flag the grammar already required; "InvalidArguments" when it is not
// 2 x `bytes` lower-case hexadecimal digits.
std::string hexArgument(const std::map<std::string, std::string>& flags, const std::string& flag,
                        std::size_t bytes);

// The launch generation a server wrote when it last started (16 bytes, lower-case hex), or
// zeros for a host that never ran.
std::string launchGeneration(const std::filesystem::path& directory);

} // namespace pelko::standin
