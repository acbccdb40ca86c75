#pragma once

// The one way the project locks files: an exclusive, non-blocking `flock` on an open file,
// released when the owner goes away.
//
//   auto lock = files::FileLock::tryExclusive(folder / ".lock");   // FileError when refused
//   auto waited = files::FileLock::exclusive(folder / ".lock");    // waits for the holder

#include "core/files/file_descriptor.h"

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
    // The same, but waits while another holder has the lock (for short critical sections).
    static FileLock exclusive(const std::filesystem::path& path, mode_t mode = 0600);

    FileLock(FileLock&& other) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    ~FileLock() { unlock(); }

    int descriptor() const { return fd_.get(); }

  private:
    explicit FileLock(FileDescriptor fd) : fd_(std::move(fd)) {}
    void unlock() noexcept;

    FileDescriptor fd_;
};

} // namespace pelko::files
