#pragma once

// The installation lock: an exclusive, non-blocking `flock` on ".lock" in the install directory,
// held for as long as the object lives. A second holder, in this process or another, is refused
// at once; nobody waits.
//
//   auto lock = HostServiceLock::acquire(config.installDirectory());
//   ... change the installation ...
//   // released when `lock` goes away, on success and on failure alike

#include "core/files/file_lock.h"

#include <filesystem>

namespace pelko {

class HostServiceLock {
  public:
    static constexpr const char* kFileName = ".lock";

    // Checks the directory as a private one (creating it 0700), opens or creates ".lock" 0600
    // without following a link, and locks it. Refusals are HostServiceError `unavailable`.
    static HostServiceLock acquire(const std::filesystem::path& directory);

    HostServiceLock(HostServiceLock&&) noexcept = default;
    HostServiceLock& operator=(HostServiceLock&&) noexcept = default;

  private:
    explicit HostServiceLock(files::FileLock lock) : lock_(std::move(lock)) {}

    files::FileLock lock_;
};

} // namespace pelko
