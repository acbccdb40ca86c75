#include "host-installation/service_files/host_journal_folder.h"

#include "core/files/directory_checks.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"

#include <cerrno>
#include <sys/stat.h>

namespace pelko {

std::vector<std::filesystem::path>
HostJournalFolder::entryFiles(const std::filesystem::path& directory, std::size_t maxFiles,
                              const std::function<void()>& refuseTooMany) {
    HostServiceFiles::rejectLink(directory);
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 && errno == ENOENT)
        return {};
    HostServiceFiles::directory(directory, /*ownerOnly=*/true);
    auto names = files::namesWithExtension(directory, "json");
    if (names.size() > maxFiles)
        refuseTooMany();
    std::vector<std::filesystem::path> found;
    found.reserve(names.size());
    for (const auto& name : names)
        found.push_back(directory / name);
    return found;
}

files::ReadCheck HostJournalFolder::entryCheck(std::size_t limit) {
    files::ReadCheck check;
    check.limit = limit;
    check.refuseGroupOtherAccess = true;
    check.requireSingleLink = true;
    check.minimum = 1;
    check.requireFullRead = true;
    return check;
}

void HostJournalFolder::rethrowStorageFailure(const files::FileError& error,
                                              const platform::LocalizedText& uncertain) {
    switch (error.errorCase()) {
    case files::FileErrorCase::readFailed:
        throw error;
    case files::FileErrorCase::readBackDiffers:
        throw HostServiceError::unavailable(platform::localized(uncertain));
    default:
        return;
    }
}

} // namespace pelko
