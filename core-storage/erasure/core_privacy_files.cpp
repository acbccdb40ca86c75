#include "core-storage/erasure/core_privacy_files.h"

#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko::storage {

namespace {

[[noreturn]] void fail(CorePrivacyErrorCase c) {
    throw CorePrivacyError(c);
}

enum class Want { file, folder, either };

std::string standardized(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The item's lstat data, or nothing when it does not exist.
std::optional<struct stat> inspect(const std::filesystem::path& path, Want want) {
    const std::string text = path.string();
    if (text.empty() || text.find('\0') != std::string::npos || !path.is_absolute()) {
        fail(CorePrivacyErrorCase::unavailable);
    }
    struct stat info {};
    if (::lstat(text.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(CorePrivacyErrorCase::unavailable);
    }
    if (info.st_uid != ::getuid())
        fail(CorePrivacyErrorCase::unavailable);
    const bool folder = S_ISDIR(info.st_mode);
    if ((want == Want::folder && !folder) || (want == Want::file && folder)) {
        fail(CorePrivacyErrorCase::unavailable);
    }
    // Links, sockets, devices and files with a second name are never part of the data.
    if (!folder && (!S_ISREG(info.st_mode) || info.st_nlink != 1)) {
        fail(CorePrivacyErrorCase::unavailable);
    }
    return info;
}

void add(CorePrivacyFiles::Revision& revision, const std::filesystem::path& path,
         const struct stat& info) {
    std::string text = standardized(path);
    text += ":" + std::to_string(static_cast<std::int32_t>(info.st_dev));
    text += ":" + std::to_string(static_cast<std::uint64_t>(info.st_ino));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_size));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_mtim.tv_sec));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_mtim.tv_nsec));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_ctim.tv_sec));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_ctim.tv_nsec));
    const Bytes hash = CoreDigest::sha256(asBytes(text));
    for (std::size_t i = 0; i < 32; ++i) {
        revision.digest[i] = static_cast<std::uint8_t>(revision.digest[i] + hash[i]);
    }
    revision.count += 1;
}

void walk(CorePrivacyFiles::Revision& revision, const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT)
            fail(CorePrivacyErrorCase::changed);
        fail(CorePrivacyErrorCase::unavailable);
    }
    std::vector<std::filesystem::path> children;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        children.push_back(folder / std::string(name));
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        fail(CorePrivacyErrorCase::unavailable);
    for (const auto& child : children) {
        const auto info = inspect(child, Want::either);
        if (!info)
            fail(CorePrivacyErrorCase::changed);
        add(revision, child, *info);
        if (S_ISDIR(info->st_mode))
            walk(revision, child);
    }
}

// Removes everything inside the open folder `dirfd`, never following a link: each subfolder is
// opened relative to its parent with O_NOFOLLOW, and links are unlinked as names.
void emptyFolder(int dirfd, const std::filesystem::path& where) {
    const int walker = ::dup(dirfd);
    if (walker < 0)
        throw std::filesystem::filesystem_error("dup", where, {errno, std::generic_category()});
    DIR* dir = ::fdopendir(walker);
    if (dir == nullptr) {
        const int e = errno;
        ::close(walker);
        throw std::filesystem::filesystem_error("fdopendir", where, {e, std::generic_category()});
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            names.emplace_back(name);
    }
    ::closedir(dir);
    for (const auto& name : names) {
        struct stat info {};
        if (::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT)
                continue;
            throw std::filesystem::filesystem_error("fstatat", where / name,
                                                    {errno, std::generic_category()});
        }
        if (S_ISDIR(info.st_mode)) {
            const int child =
                ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0) {
                throw std::filesystem::filesystem_error("openat", where / name,
                                                        {errno, std::generic_category()});
            }
            try {
                emptyFolder(child, where / name);
            } catch (...) {
                ::close(child);
                throw;
            }
            ::close(child);
            if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
                throw std::filesystem::filesystem_error("unlinkat", where / name,
                                                        {errno, std::generic_category()});
            }
        } else if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) {
            throw std::filesystem::filesystem_error("unlinkat", where / name,
                                                    {errno, std::generic_category()});
        }
    }
}

void removeItem(const std::filesystem::path& path, bool folder) {
    if (folder) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return;
            throw std::filesystem::filesystem_error("open", path, {errno, std::generic_category()});
        }
        try {
            emptyFolder(fd, path);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        if (::rmdir(path.c_str()) != 0 && errno != ENOENT) {
            throw std::filesystem::filesystem_error("rmdir", path,
                                                    {errno, std::generic_category()});
        }
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        throw std::filesystem::filesystem_error("unlink", path, {errno, std::generic_category()});
    }
}

void syncParent(const std::filesystem::path& path) {
    try {
        files::syncDirectory(path.parent_path());
    } catch (const files::FileError&) {
        fail(CorePrivacyErrorCase::unavailable);
    }
}

} // namespace

CorePrivacyFiles::Revision CorePrivacyFiles::revision() const {
    Revision revision;
    for (const auto& entry : entries) {
        const auto info = inspect(entry.url, entry.directory ? Want::folder : Want::file);
        if (!info)
            continue;
        add(revision, entry.url, *info);
        if (entry.directory)
            walk(revision, entry.url);
    }
    return revision;
}

void CorePrivacyFiles::remove() const {
    (void)revision();
    for (const auto& entry : entries) {
        if (!inspect(entry.url, entry.directory ? Want::folder : Want::file))
            continue;
        removeItem(entry.url, entry.directory);
        syncParent(entry.url);
    }
}

} // namespace pelko::storage
