/*
 * Creates missing folders, judges whether the folders above a path can be changed by other users,
 * and lists names by extension. checkParents runs walkUp over two chains, the path as written and
 * the path with links resolved, because a link can lead through folders that the written form
 * never mentions. Failures leave as FileError with the path concerned.
 */
#include "core/files/directory_checks.h"

#include "core/files/atomic_file.h"

#include <cerrno>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pelko::files {
namespace {

void walkUp(std::filesystem::path directory) {
    const uid_t self = ::getuid();
    while (true) {
        struct stat info {};
        // Mode 0755 passes and 0775 fails, while 1777 passes because the sticky bit stops users
        // from renaming or deleting each other's entries.
        const bool safe =
            ::stat(directory.c_str(), &info) == 0 && (info.st_uid == 0 || info.st_uid == self) &&
            ((info.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (info.st_mode & S_ISVTX) != 0);
        if (!safe)
            throw FileError(FileErrorCase::unsafeParent, directory, errno);
        if (directory == directory.root_path() || !directory.has_relative_path())
            return;
        directory = directory.parent_path();
    }
}

} // namespace

void createDirectories(const std::filesystem::path& directory, mode_t mode) {
    std::vector<std::filesystem::path> missing;
    for (auto at = directory; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0)
            break;
        if (errno != ENOENT)
            throw FileError(FileErrorCase::io, at, errno);
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    // The list was gathered deepest first, so it is walked backwards: with only /a present, /a/b/c
    // gives c then b, and b must be made before c.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), mode) != 0 && errno != EEXIST)
            throw FileError(FileErrorCase::io, *it, errno);
        // The umask may have narrowed the mode.
        if (::chmod(it->c_str(), mode) != 0)
            throw FileError(FileErrorCase::io, *it, errno);
    }
}

void checkParents(const std::filesystem::path& path) {
    const auto written = path.lexically_normal();
    const auto lexicalParent =
        written.has_filename() ? written.parent_path() : written.parent_path().parent_path();
    walkUp(lexicalParent.empty() ? "/" : lexicalParent);
    std::error_code ignored;
    auto resolved = std::filesystem::weakly_canonical(written, ignored);
    // weakly_canonical returns an empty path on error; the written form is then checked again.
    if (resolved.empty())
        resolved = written;
    const auto resolvedParent = resolved.parent_path();
    walkUp(resolvedParent.empty() ? "/" : resolvedParent);
}

std::vector<std::string> namesWithExtension(const std::filesystem::path& directory,
                                            std::string_view extension) {
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.c_str()), ::closedir);
    if (!listing)
        throw FileError(FileErrorCase::io, directory, errno);
    const std::string suffix = "." + std::string(extension);
    std::vector<std::string> names;
    // readdir returns null both at the end and on failure, and only errno tells them apart, so it
    // is cleared before each call.
    errno = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        std::string_view name = entry->d_name;
        if (name.size() > suffix.size() && name.ends_with(suffix))
            names.emplace_back(name);
        errno = 0;
    }
    if (errno != 0)
        throw FileError(FileErrorCase::io, directory, errno);
    return names;
}

} // namespace pelko::files
