/*
 * Replaces a file by renaming a finished temporary over it, and reads files only after checking
 * the opened descriptor. The one-call writers get a folder descriptor and pass it to
 * replaceInFolder, which takes an AtomicFileWriter through construction, append and commit. A
 * requested read-back and readChecked both end in readOpened, so they share one set of checks.
 * Names are resolved against the folder descriptor, so swapping the folder's path does not
 * redirect a write already begun.
 */
#include "core/files/atomic_file.h"

#include "core/files/file_descriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pelko::files {

namespace {

// Reads errno itself, so call it right after the failed system call, before anything else can
// change the value.
[[noreturn]] void failIo(const std::filesystem::path& path) {
    throw FileError(FileErrorCase::io, path, errno);
}

// The temporary sits in the target's folder because a rename cannot cross file systems. For
// "report.pdf" and a draw of 255 the name is ".report.pdf.00000000000000ff.tmp". The suffix takes
// 21 characters and a terminator, which fits the 24 bytes.
std::string temporaryBeside(std::string_view name) {
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> draw;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", draw(device));
    std::string temporary(1, '.');
    temporary.append(name).append(suffix);
    return temporary;
}

// Declared here for replaceInFolder; the body is further down, in the same unnamed namespace.
Bytes readOpened(FileDescriptor& fd, const std::filesystem::path& path, const ReadCheck& check);

// The write itself, inside the open folder `directory`; `folder` names it in errors (empty: the
// names alone).
void replaceInFolder(int directory, const std::filesystem::path& folder, std::string_view name,
                     ByteView contents, const AtomicWrite& options) {
    AtomicFileWriter writer(directory, folder, name, options);
    writer.append(contents);
    writer.commit();
    if (options.readBack) {
        // A string_view need not end in a null byte, which openat requires.
        const std::string target(name);
        const std::filesystem::path path = folder / target;
        // O_NONBLOCK: a FIFO swapped in must not wait for a writer; it is refused as not regular.
        FileDescriptor back(
            ::openat(directory, target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!back.valid()) {
            // ELOOP is how O_NOFOLLOW reports that the last part of the path is a symbolic link.
            if (errno == ELOOP)
                throw FileError(FileErrorCase::notRegular, path);
            failIo(path);
        }
        const Bytes read = readOpened(back, path, *options.readBack);
        // The four-iterator form compares lengths too, so a file that is a prefix of the contents
        // counts as different.
        if (!std::equal(read.begin(), read.end(), contents.begin(), contents.end()))
            throw FileError(FileErrorCase::readBackDiffers, path);
    }
}

} // namespace

std::string FileError::description() const {
    switch (errorCase()) {
    case FileErrorCase::io:
        return "The file " + path_.string() + " could not be used: " + std::strerror(errno_) + ".";
    case FileErrorCase::notRegular:
        return "The file " + path_.string() + " is not a regular file.";
    case FileErrorCase::unsafeOwner:
        return "The file " + path_.string() + " belongs to another user.";
    case FileErrorCase::unsafeMode:
        return "The file " + path_.string() + " can be changed by other users.";
    case FileErrorCase::tooLarge:
        return "The file " + path_.string() + " is too large.";
    case FileErrorCase::notExecutable:
        return "The file " + path_.string() + " is not executable.";
    case FileErrorCase::extraLinks:
        return "The file " + path_.string() + " has another name elsewhere.";
    case FileErrorCase::unsafeParent:
        return "The folder " + path_.string() + " can be changed by other users.";
    case FileErrorCase::locked:
        return "The file " + path_.string() + " is locked by another operation.";
    case FileErrorCase::tooSmall:
        return "The file " + path_.string() + " is too small.";
    case FileErrorCase::readShort:
        return "The file " + path_.string() + " changed while it was read.";
    case FileErrorCase::readBackDiffers:
        return "The file " + path_.string() + " does not hold what was written.";
    case FileErrorCase::prepareFailed:
    case FileErrorCase::writeFailed:
    case FileErrorCase::commitFailed:
    case FileErrorCase::syncFailed:
    case FileErrorCase::readFailed:
        return "The file " + path_.string() + " could not be " +
               (errorCase() == FileErrorCase::readFailed ? "read" : "written") + ": " +
               std::strerror(errno_) + ".";
    }
    return "The file " + path_.string() + " could not be used.";
}

// The options are copied because the default argument is a temporary that is gone once the writer
// has been constructed.
AtomicFileWriter::AtomicFileWriter(int directory, std::filesystem::path folder,
                                   std::string_view name, const AtomicWrite& options)
    : directory_(directory), folder_(std::move(folder)), target_(name),
      temporary_(options.temporaryName.empty() ? temporaryBeside(name) : options.temporaryName),
      options_(options) {
    // A name already there is never taken over, and a link there is never followed.
    fd_ = openAt(directory_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW,
                 options_.mode);
    // Throwing from the constructor means the destructor does not run, so a file that already had
    // the temporary's name is not deleted.
    if (!fd_.valid())
        throw FileError(FileErrorCase::prepareFailed, folder_ / temporary_, errno);
}

// After the rename the temporary's name is no longer this writer's. With a fixed temporaryName,
// another writer may already have made a new file there, so nothing is unlinked.
AtomicFileWriter::~AtomicFileWriter() {
    fd_.reset();
    if (!renamed_)
        unlinkAt(directory_, temporary_.c_str());
}

void AtomicFileWriter::fail(FileErrorCase step) const {
    // Saved first, because building the path allocates memory and may change errno.
    const int error = errno;
    throw FileError(step, folder_ / (step == FileErrorCase::commitFailed ? target_ : temporary_),
                    error);
}

void AtomicFileWriter::append(ByteView bytes) {
    if (!fd_.valid())
        throw FileError(FileErrorCase::writeFailed, folder_ / temporary_, EBADF);
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A write may take only part of the data. With 10 bytes and a result of 4, the next round
        // starts at offset 4 and asks for 6. An interrupted call is simply repeated.
        auto n = ::write(fd_.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as a failure too, since the loop would otherwise make no progress and never
        // end.
        if (n <= 0)
            fail(FileErrorCase::writeFailed);
        written += static_cast<std::size_t>(n);
    }
}

// The order carries the guarantee: mode and data are settled and synced before the rename, so the
// target's name does not point at unfinished contents, and the folder is synced last to make the
// rename itself durable.
void AtomicFileWriter::commit() {
    if (!fd_.valid())
        throw FileError(FileErrorCase::commitFailed, folder_ / target_, EBADF);
    // The umask may have narrowed the mode; the caller's mode is what it asked for.
    if (::fchmod(fd_.get(), options_.mode) != 0 || (options_.sync && ::fsync(fd_.get()) != 0) ||
        fd_.close() != 0)
        fail(FileErrorCase::commitFailed);
    // If this hook throws, renamed_ is still false and the destructor removes the temporary.
    if (options_.beforeRename)
        options_.beforeRename();
    if (::renameat(directory_, temporary_.c_str(), directory_, target_.c_str()) != 0)
        fail(FileErrorCase::commitFailed);
    // Set before the folder sync, because a failure there must not make the destructor unlink a
    // name that has already been renamed away.
    renamed_ = true;
    try {
        if (options_.sync)
            syncDirectory(directory_, folder_);
    } catch (const FileError& error) {
        // Changed from io to syncFailed so that the caller can tell that the target already holds
        // the new contents.
        throw FileError(FileErrorCase::syncFailed, error.path(), error.errnoValue());
    }
}

void syncDirectory(int directory, const std::filesystem::path& path) {
    if (::fsync(directory) != 0)
        failIo(path);
}

void syncDirectory(const std::filesystem::path& directory) {
    // The parent path of a bare file name is empty, and open would reject an empty path.
    const std::filesystem::path folder = directory.empty() ? "." : directory;
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        failIo(folder);
    syncDirectory(dir.get(), folder);
}

std::size_t removeTemporaries(const std::filesystem::path& directory,
                              const std::function<bool(std::string_view)>& ours,
                              std::chrono::seconds minimumAge) {
    // Unlike writeAtomically, this refuses a folder that is itself a symbolic link.
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    if (!dir.valid()) {
        if (errno == ENOENT)
            return 0;
        failIo(directory);
    }
    // The listing gets its own descriptor: closedir closes the one it was given.
    DIR* listing = ::fdopendir(::dup(dir.get()));
    if (listing == nullptr)
        failIo(directory);
    // Names are collected first and removed later, so the folder does not change while it is being
    // listed.
    std::vector<std::string> found;
    // readdir returns null both at the end and on an error; only errno tells the two apart.
    errno = 0;
    while (const dirent* entry = ::readdir(listing)) {
        if (ours(entry->d_name))
            found.emplace_back(entry->d_name);
    }
    // Kept before closedir, which may overwrite errno.
    const int listingError = errno;
    ::closedir(listing);
    if (listingError != 0)
        throw FileError(FileErrorCase::io, directory, listingError);
    const auto now = std::chrono::system_clock::now();
    std::size_t removed = 0;
    for (const auto& name : found) {
        struct stat info {};
        // The entry itself is examined, so a link shows up as a link and is skipped. This also
        // drops "." and "..", which are offered to `ours` like any other entry, and names that
        // have vanished since the listing.
        if (::fstatat(dir.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            continue;
        const auto changed = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec);
        // With a minimum of 60 seconds, a file changed 59 seconds ago stays and one changed 60
        // seconds ago goes. A change time in the future gives a negative age, so that file stays
        // even with a minimum of 0.
        if (now - changed < minimumAge)
            continue;
        // A file that cannot be removed is left out of the count and does not stop the others.
        if (::unlinkat(dir.get(), name.c_str(), 0) == 0)
            ++removed;
    }
    if (removed > 0)
        syncDirectory(dir.get(), directory);
    return removed;
}

void writeAtomically(const std::filesystem::path& target, ByteView contents, mode_t mode) {
    writeAtomically(target, contents, AtomicWrite{.mode = mode});
}

void writeAtomically(const std::filesystem::path& target, ByteView contents,
                     const AtomicWrite& options) {
    // A target such as "a.txt" has no parent path, so the current folder is opened.
    const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : ".";
    // The folder may be reached through a link (a home folder often is); the file never is.
    FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        throw FileError(FileErrorCase::prepareFailed, target, errno);
    replaceInFolder(dir.get(), folder, target.filename().string(), contents, options);
}

void writeAtomicallyAt(int directory, std::string_view name, ByteView contents,
                       const AtomicWrite& options) {
    replaceInFolder(directory, {}, name, contents, options);
}

namespace {

// Whether this user may execute a file with these attributes, decided on what fstat gave.
bool executableBy(const struct stat& info) {
    const mode_t any = S_IXUSR | S_IXGRP | S_IXOTH;
    // Root may execute a file as soon as any one of the three execute bits is set.
    if (::geteuid() == 0)
        return (info.st_mode & any) != 0;
    // Only one permission class applies to a user. With mode 0655 the owner is refused, although
    // group and others may execute.
    if (info.st_uid == ::geteuid())
        return (info.st_mode & S_IXUSR) != 0;
    bool inGroup = info.st_gid == ::getegid();
    if (!inGroup) {
        // The first call only asks how many groups there are, and the second fetches them. If
        // either fails, the supplementary groups count as not matching.
        const int count = ::getgroups(0, nullptr);
        std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
        const int got = count > 0 ? ::getgroups(count, groups.data()) : 0;
        for (int i = 0; i < got && !inGroup; ++i)
            inGroup = groups[static_cast<std::size_t>(i)] == info.st_gid;
    }
    // A group member is judged by the group bit alone: mode 0701 refuses a member but admits a
    // user outside the group.
    return (info.st_mode & (inGroup ? S_IXGRP : S_IXOTH)) != 0;
}

} // namespace

Bytes readChecked(const std::filesystem::path& path, std::size_t limit) {
    return readChecked(path, ReadCheck{.limit = limit});
}

Bytes readChecked(const std::filesystem::path& path, const ReadCheck& check) {
    // O_NONBLOCK: opening a FIFO must not wait for a writer; it is refused below.
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.valid()) {
        if (errno == ELOOP)
            throw FileError(FileErrorCase::notRegular, path);
        failIo(path);
    }
    return readOpened(fd, path, check);
}

namespace {

Bytes readOpened(FileDescriptor& fd, const std::filesystem::path& path, const ReadCheck& check) {
    if (check.afterOpen)
        check.afterOpen();
    struct stat info {};
    // Examines the open file and not the path, so the attributes belong to the same file that is
    // read below.
    if (::fstat(fd.get(), &info) != 0)
        failIo(path);
    if (!S_ISREG(info.st_mode))
        throw FileError(FileErrorCase::notRegular, path);
    if (check.requireOwner && info.st_uid != ::geteuid() &&
        !(check.allowRootOwner && info.st_uid == 0))
        throw FileError(FileErrorCase::unsafeOwner, path);
    if (check.refuseOthersWrite && (info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw FileError(FileErrorCase::unsafeMode, path);
    // The mask 07777 includes the setuid, setgid and sticky bits, so a file with mode 04600 fails
    // an exact mode of 0600.
    if (check.exactMode && (info.st_mode & 07777) != *check.exactMode)
        throw FileError(FileErrorCase::unsafeMode, path);
    if (check.refuseGroupOtherAccess && (info.st_mode & 077) != 0)
        throw FileError(FileErrorCase::unsafeMode, path);
    if (check.requireSingleLink && info.st_nlink != 1)
        throw FileError(FileErrorCase::extraLinks, path);
    // Checked before the buffer is allocated, so the limit also bounds the memory used.
    if (static_cast<std::uintmax_t>(info.st_size) > check.limit)
        throw FileError(FileErrorCase::tooLarge, path);
    if (static_cast<std::uintmax_t>(info.st_size) < check.minimum)
        throw FileError(FileErrorCase::tooSmall, path);
    if (check.requireExecutable && !executableBy(info))
        throw FileError(FileErrorCase::notExecutable, path);
    if (check.beforeRead)
        check.beforeRead();
    // The size seen by fstat fixes how much is read: if a file of 100 bytes grows to 120
    // meanwhile, the first 100 are returned.
    Bytes contents(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < contents.size()) {
        // The offset is given explicitly, so the read does not depend on the descriptor's current
        // position.
        auto n = ::pread(fd.get(), contents.data() + done, contents.size() - done,
                         static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw FileError(FileErrorCase::readFailed, path, errno);
        if (n == 0)
            break; // shrank while reading
        done += static_cast<std::size_t>(n);
    }
    // If a file of 100 bytes yields only 60, this is readShort when a full read is required;
    // otherwise the 60 bytes are returned.
    if (done < contents.size() && check.requireFullRead)
        throw FileError(FileErrorCase::readShort, path);
    contents.resize(done);
    return contents;
}

} // namespace

} // namespace pelko::files
