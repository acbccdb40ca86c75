/*
 * Fingerprints a list of files and folders and removes them from disk. Both operations put the
 * listed items through the same check of owner, kind and link count, and the removal first
 * fingerprints everything so that an unacceptable item stops it before the first deletion. Folder
 * contents are then deleted relative to open descriptors instead of by full path. Check failures
 * surface as privacy errors, whereas failing removal calls surface as filesystem errors carrying
 * the errno.
 */
#include "core-storage/erasure/core_privacy_files.h"

#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/files/file_descriptor.h"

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

[[noreturn]] void failFiles(CorePrivacyErrorCase c) {
    throw CorePrivacyError(c);
}

enum class Want { file, folder, either };

// Gives equal text for different spellings of a path, so "/a/b/../c/" becomes "/a/c" and hashes
// the same. The root "/" keeps its slash. Links are not resolved, as the work is purely on the
// text.
std::string standardized(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// The item's lstat data, or nothing when it does not exist.
std::optional<struct stat> inspect(const std::filesystem::path& path, Want want) {
    const std::string text = path.string();
    // A NUL inside the string would make the system call see a shorter path than the one listed,
    // and a relative path would depend on the working directory.
    if (text.empty() || text.find('\0') != std::string::npos || !path.is_absolute()) {
        failFiles(CorePrivacyErrorCase::unavailable);
    }
    struct stat info {};
    if (::lstat(text.c_str(), &info) != 0) {
        // Only ENOENT counts as absent. Other errors, such as a denied folder, must not pass for a
        // missing item, or the erasure would skip data that is still there.
        if (errno == ENOENT)
            return std::nullopt;
        failFiles(CorePrivacyErrorCase::unavailable);
    }
    if (info.st_uid != ::getuid())
        failFiles(CorePrivacyErrorCase::unavailable);
    const bool folder = S_ISDIR(info.st_mode);
    if ((want == Want::folder && !folder) || (want == Want::file && folder)) {
        failFiles(CorePrivacyErrorCase::unavailable);
    }
    // Links, sockets, devices and files with a second name are never part of the data.
    if (!folder && (!S_ISREG(info.st_mode) || info.st_nlink != 1)) {
        failFiles(CorePrivacyErrorCase::unavailable);
    }
    return info;
}

// Adds one item to the fingerprint. Size, times and inode are hashed along with the path but the
// contents are not read, so a rewrite shows through its changed metadata.
void add(CorePrivacyFiles::Revision& revision, const std::filesystem::path& path,
         const struct stat& info) {
    std::string text = standardized(path);
    text += ":" + std::to_string(static_cast<std::int32_t>(info.st_dev));
    text += ":" + std::to_string(static_cast<std::uint64_t>(info.st_ino));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_size));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_mtim.tv_sec));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_mtim.tv_nsec));
    // The change time also moves on a rename or a mode change, and it catches an edit whose
    // modification time was set back.
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_ctim.tv_sec));
    text += ":" + std::to_string(static_cast<std::int64_t>(info.st_ctim.tv_nsec));
    const Bytes hash = CoreDigest::sha256(asBytes(text));
    for (std::size_t i = 0; i < 32; ++i) {
        // Each byte wraps at 256 with no carry into its neighbour: 200 + 100 gives 44. Addition
        // gives the same result in any order.
        revision.digest[i] = static_cast<std::uint8_t>(revision.digest[i] + hash[i]);
    }
    revision.count += 1;
}

// Adds everything below `folder`, but not the folder itself, which the caller has already added.
void walk(CorePrivacyFiles::Revision& revision, const std::filesystem::path& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) {
        if (errno == ENOENT)
            failFiles(CorePrivacyErrorCase::changed);
        failFiles(CorePrivacyErrorCase::unavailable);
    }
    // The names are gathered and the stream closed before descending, so deep trees do not hold
    // one open directory per level.
    std::vector<std::filesystem::path> children;
    while (true) {
        // A null from `readdir` means either the end or an error, and only errno tells them apart,
        // so it is cleared before each call and saved before `closedir` can change it.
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
        failFiles(CorePrivacyErrorCase::unavailable);
    for (const auto& child : children) {
        const auto info = inspect(child, Want::either);
        if (!info)
            failFiles(CorePrivacyErrorCase::changed);
        add(revision, child, *info);
        if (S_ISDIR(info->st_mode))
            walk(revision, child);
    }
}

// Reads errno when it is called, so it has to follow the failing call directly.
[[noreturn]] void failCall(const char* call, const std::filesystem::path& path) {
    throw std::filesystem::filesystem_error(call, path, {errno, std::generic_category()});
}

// Removes everything inside the open folder `dirfd`, never following a link: each subfolder is
// opened relative to its parent with O_NOFOLLOW, and links are unlinked as names.
void emptyFolder(int dirfd, const std::filesystem::path& where) {
    std::vector<std::string> names;
    {
        // `closedir` closes the descriptor it was given, while `dirfd` is still needed for the
        // calls below, so the stream works on a duplicate.
        files::FileDescriptor walker(::fcntl(dirfd, F_DUPFD_CLOEXEC, 0));
        if (!walker.valid())
            failCall("dup", where);
        DIR* dir = ::fdopendir(walker.get());
        if (dir == nullptr)
            failCall("fdopendir", where);
        walker.release(); // closedir closes it
        while (const dirent* entry = ::readdir(dir)) {
            const std::string_view name = entry->d_name;
            if (name != "." && name != "..")
                names.emplace_back(name);
        }
        ::closedir(dir);
    }
    // Deletion starts after the listing is complete, since whether `readdir` reports entries
    // changed during a scan is unspecified.
    for (const auto& name : names) {
        struct stat info {};
        if (::fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            // An item that is already gone is what the removal wants, so ENOENT is accepted here
            // and in the unlink below.
            if (errno == ENOENT)
                continue;
            failCall("fstatat", where / name);
        }
        int flags = 0;
        if (S_ISDIR(info.st_mode)) {
            const files::FileDescriptor child =
                files::openAt(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
            if (!child.valid())
                failCall("openat", where / name);
            // A folder can be unlinked only when empty, hence depth first. One descriptor per
            // level stays open during the recursion.
            emptyFolder(child.get(), where / name);
            flags = AT_REMOVEDIR;
        }
        if (files::unlinkAt(dirfd, name.c_str(), flags) != 0 && errno != ENOENT)
            failCall("unlinkat", where / name);
    }
}

void removeItem(const std::filesystem::path& path, bool folder) {
    if (!folder) {
        if (files::unlinkAt(AT_FDCWD, path.c_str()) != 0 && errno != ENOENT)
            failCall("unlink", path);
        return;
    }
    {
        // With O_NOFOLLOW a link put in the folder's place since the check makes the open fail
        // instead of leading elsewhere.
        const files::FileDescriptor fd =
            files::openAt(AT_FDCWD, path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (!fd.valid()) {
            if (errno == ENOENT)
                return;
            failCall("open", path);
        }
        emptyFolder(fd.get(), path);
    }
    if (files::unlinkAt(AT_FDCWD, path.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        failCall("rmdir", path);
}

// Syncing the folder that held the name makes the removal itself durable across a power loss.
void syncParent(const std::filesystem::path& path) {
    try {
        files::syncDirectory(path.parent_path());
    } catch (const files::FileError&) {
        failFiles(CorePrivacyErrorCase::unavailable);
    }
}

} // namespace

// Entries that do not exist add nothing, so a list may name optional files. A folder holding one
// subfolder with one file counts 3.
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
        // Looks again because time has passed since the full check, and because an earlier entry
        // may have contained this one. Skipping missing entries also lets an interrupted removal
        // be run again.
        if (!inspect(entry.url, entry.directory ? Want::folder : Want::file))
            continue;
        removeItem(entry.url, entry.directory);
        syncParent(entry.url);
    }
}

} // namespace pelko::storage
