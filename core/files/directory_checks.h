#pragma once

// Folder rules shared by everything that keeps private files: making missing folders private,
// and refusing a path whose parents another user could change.

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace pelko::files {

// Creates `directory` and its missing parents, each with exactly `mode`; existing folders are
// left as they are. Throws FileError `io` naming the folder that could not be made.
void createDirectories(const std::filesystem::path& directory, mode_t mode = 0700);

// Walks up from the parent of `path`, both as written and with its links resolved, to "/": each
// folder must be owned by root or this user and be closed to writes by group and others unless
// its sticky bit is set (as on a shared temporary folder). Throws FileError `unsafeParent`
// naming the first folder that fails.
void checkParents(const std::filesystem::path& path);

// The names in `directory` whose extension is exactly `extension` (without its dot, compared
// case-sensitively), hidden names included, in the order the system lists them. A name that is
// only the dot and the extension is a hidden name without one and is left out. Throws FileError
// `io` when the folder cannot be listed.
std::vector<std::string> namesWithExtension(const std::filesystem::path& directory,
                                            std::string_view extension);

} // namespace pelko::files
