/*
 * Takes an flock on a lock file and ties it to the life of a FileLock. Both factories open and
 * check the file through openLockFile, lock it with lockFile, and only then build the owner, so a
 * refusal at any step closes the descriptor as the exception leaves.
 */
#include "core/files/file_lock.h"

#include "core/files/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelko::files {

bool lockFile(int fd, int operation) {
    int result;
    do {
        result = ::flock(fd, operation);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

namespace {

FileDescriptor openLockFile(const std::filesystem::path& path, mode_t mode) {
    FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd.valid())
        throw FileError(FileErrorCase::io, path, errno);
    struct stat info {};
    // The checks read the open descriptor, not the path, so they describe the very file that will
    // be locked even if the name is replaced meanwhile.
    if (::fstat(fd.get(), &info) != 0)
        throw FileError(FileErrorCase::io, path, errno);
    if (!S_ISREG(info.st_mode))
        throw FileError(FileErrorCase::notRegular, path);
    if (info.st_uid != ::getuid())
        throw FileError(FileErrorCase::unsafeOwner, path);
    return fd;
}

} // namespace

FileLock FileLock::tryExclusive(const std::filesystem::path& path, mode_t mode) {
    FileDescriptor fd = openLockFile(path, mode);
    if (!lockFile(fd.get(), LOCK_EX | LOCK_NB))
        throw FileError(FileErrorCase::locked, path, errno);
    return FileLock(std::move(fd));
}

FileLock FileLock::exclusive(const std::filesystem::path& path, mode_t mode) {
    FileDescriptor fd = openLockFile(path, mode);
    if (!lockFile(fd.get(), LOCK_EX))
        throw FileError(FileErrorCase::io, path, errno);
    return FileLock(std::move(fd));
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        // The lock already held is given up before the other is taken over; the self-check above
        // keeps a self-move from dropping its own lock.
        unlock();
        fd_ = std::move(other.fd_);
    }
    return *this;
}

void FileLock::unlock() noexcept {
    // Unlock before close: a descriptor duplicated into a child must not keep the lock alive.
    if (fd_.valid())
        lockFile(fd_.get(), LOCK_UN);
    fd_.reset();
}

} // namespace pelko::files
