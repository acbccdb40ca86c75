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

FileLock FileLock::tryExclusive(const std::filesystem::path& path, mode_t mode) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        throw FileError(FileErrorCase::io, path, errno);
    FileLock lock(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw FileError(FileErrorCase::io, path, errno);
    if (!S_ISREG(info.st_mode))
        throw FileError(FileErrorCase::notRegular, path);
    if (info.st_uid != ::getuid())
        throw FileError(FileErrorCase::unsafeOwner, path);
    if (!lockFile(fd, LOCK_EX | LOCK_NB))
        throw FileError(FileErrorCase::locked, path, errno);
    return lock;
}

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() noexcept {
    if (fd_ < 0)
        return;
    // Unlock before close: a descriptor duplicated into a child must not keep the lock alive.
    lockFile(fd_, LOCK_UN);
    ::close(std::exchange(fd_, -1));
}

} // namespace pelko::files
