/*
 * Holds an exclusive lock on a ".lock" file from construction on, with release and reacquire
 * opening a gap in between; the destructor only closes the descriptor.
 */
#include "host-standin/fake_systemctl/state_folder_lock.h"

#include "core/files/file_lock.h"
#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace pelko::standin {

StateFolderLock::StateFolderLock(const std::filesystem::path& stateFolder)
    : path_(stateFolder / ".lock") {
    // With O_NOFOLLOW the open fails if ".lock" is a symbolic link; O_CLOEXEC keeps the descriptor
    // out of executed programs.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0)
        throw FakeCommandFailure(1, "Cannot open the fake's lock " + path_.string() + ": " +
                                        std::strerror(errno));
    reacquire();
}

StateFolderLock::~StateFolderLock() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Records read before this call may be outdated once reacquire returns, because another command
// can have changed them.
void StateFolderLock::release() {
    files::lockFile(fd_, LOCK_UN);
}

void StateFolderLock::reacquire() {
    if (!files::lockFile(fd_, LOCK_EX))
        throw FakeCommandFailure(1, "Cannot lock the fake's state folder: " +
                                        std::string(std::strerror(errno)));
}

} // namespace pelko::standin
