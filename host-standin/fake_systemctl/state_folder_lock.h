#pragma once

// One command of a fake at a time per state folder: commands read, change and write back unit
// records, and two at once (a daemon-reload beside an enable) would otherwise lose an update.
// Unlike the installer's lock this one is waited for, as a service manager queues its jobs.

#include <filesystem>

namespace pelko::standin {

class StateFolderLock {
  public:
    // Waits for the lock on ".lock" in the folder; a FakeCommandFailure when it cannot be had.
    explicit StateFolderLock(const std::filesystem::path& stateFolder);
    ~StateFolderLock();
    StateFolderLock(const StateFolderLock&) = delete;
    StateFolderLock& operator=(const StateFolderLock&) = delete;

    // Lets other commands run while this one waits on something slow (a daemon's readiness).
    void release();
    void reacquire();

  private:
    std::filesystem::path path_;
    int fd_ = -1;
};

} // namespace pelko::standin
