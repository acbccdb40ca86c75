#pragma once

// The one way the project locks files: an exclusive, non-blocking `flock` on an open file,
// released when the owner goes away.
//
//   auto lock = files::FileLock::tryExclusive(folder / ".lock");   // FileError when refused

#include <filesystem>
#include <sys/types.h>

namespace pelko::files {

// `flock(fd, operation)` with interrupted calls retried; false when refused or failed.
bool lockFile(int fd, int operation);

class FileLock {
  public:
    // Opens `path` read-write, creating it with `mode` and never following a link, requires a
    // regular file owned by this user, and locks it without waiting. Throws FileError: `io` when
    // it cannot be opened (a link is ELOOP), `notRegular` or `unsafeOwner` for a file that is
    // not ours, `locked` when another holder has it.
    static FileLock tryExclusive(const std::filesystem::path& path, mode_t mode = 0600);

    FileLock(FileLock&& other) noexcept;
    FileLock& operator=(FileLock&& other) noexcept;
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    ~FileLock();

    int descriptor() const { return fd_; }

  private:
    explicit FileLock(int fd) : fd_(fd) {}
    void release() noexcept;

    int fd_ = -1;
};

} // namespace pelko::files
