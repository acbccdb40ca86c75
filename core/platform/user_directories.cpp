/*
 * Finds the user's folders by trying an environment variable first and falling back when it is
 * unset, empty or relative, so each path returned is absolute.
 */
#include "core/platform/user_directories.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace pelko::platform {
namespace {

bool isAbsolute(const char* text) {
    return text != nullptr && text[0] == '/';
}

} // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = std::getenv("HOME"); isAbsolute(home))
        return std::filesystem::path(home).lexically_normal();
    // sysconf gives -1 when the system states no limit; 16 KiB is used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // A return of 0 with a null result means the user has no entry, so both are tested. pw_dir
    // points into the buffer, hence the path copy before returning.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        isAbsolute(found->pw_dir))
        return std::filesystem::path(found->pw_dir).lexically_normal();
    return "/";
}

std::filesystem::path pelkoDataDirectory() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); isAbsolute(data))
        return std::filesystem::path(data).lexically_normal() / "Pelko";
    return homeDirectory() / ".local" / "share" / "Pelko";
}

std::filesystem::path defaultCoreHostStateDirectory() {
    return pelkoDataDirectory() / kCoreHostStateFolder;
}

} // namespace pelko::platform
