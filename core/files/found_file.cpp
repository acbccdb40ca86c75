#include "core/files/found_file.h"

#include "core/files/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace pelko::files {

std::optional<FoundFile> FoundFile::find(const std::filesystem::path& path,
                                         const std::function<void()>& afterOpen) {
    FileDescriptor handle(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!handle.valid()) {
        if (errno == ENOENT)
            return std::nullopt;
        throw FileError(FileErrorCase::io, path, errno);
    }
    if (afterOpen)
        afterOpen();
    struct stat status {};
    if (::fstat(handle.get(), &status) != 0)
        throw FileError(FileErrorCase::io, path, errno);
    return FoundFile(path, std::move(handle), status);
}

void FoundFile::checkPrivate() const {
    if (!S_ISREG(status_.st_mode))
        throw FileError(FileErrorCase::notRegular, path_);
    if (status_.st_uid != ::getuid())
        throw FileError(FileErrorCase::unsafeOwner, path_);
    if (status_.st_nlink != 1)
        throw FileError(FileErrorCase::extraLinks, path_);
}

void FoundFile::setMode(mode_t mode) {
    if (!S_ISREG(status_.st_mode))
        throw FileError(FileErrorCase::notRegular, path_); // a link's own entry would follow it
    if (mode == this->mode())
        return;
    // A path handle cannot be changed through fchmod; its own entry under /proc names exactly
    // the file it holds, whatever its path names now (the C library does the same).
    char self[32];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", handle_.get());
    if (::chmod(self, mode) != 0)
        throw FileError(FileErrorCase::io, path_, errno);
    status_.st_mode = (status_.st_mode & ~mode_t(07777)) | mode;
}

} // namespace pelko::files
