/*
 * Prepares the private directory, then tries the lock on a file inside it without waiting. The
 * directory comes first because the lock file needs it, and its refusals pass through with their
 * own words.
 */
#include "host-installation/service_files/host_service_lock.h"

#include "core/files/atomic_file.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_texts.h"

namespace pelko {

HostServiceLock HostServiceLock::acquire(const std::filesystem::path& directory) {
    HostServiceFiles::directory(directory, true);
    try {
        return HostServiceLock(files::FileLock::tryExclusive(directory / kFileName, 0600));
    } catch (const files::FileError& error) {
        // `io` is taken as a failure to open; every other FileError is reported as a lock held
        // elsewhere.
        const bool cannotOpen = error.errorCase() == files::FileErrorCase::io;
        throw HostServiceError::unavailable(platform::localized(
            cannotOpen ? host_service_texts::kLockOpen : host_service_texts::kLockHeld));
    }
}

} // namespace pelko
