#include "host-installation/service_files/host_journal_folder.h"

#include "core/files/directory_checks.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>

namespace pelko {

namespace {

// Every journal's refusal throws; one that returned would let a bad file pass as read.
[[noreturn]] void refuse(HostJournalWords::Refusal refusal) {
    refusal();
    std::abort();
}

} // namespace

std::filesystem::path HostJournalFolder::fileOf(const Uuid& id) const {
    return directory_ / (id.string() + ".json");
}

std::vector<std::filesystem::path> HostJournalFolder::files() const {
    HostServiceFiles::rejectLink(directory_);
    struct stat info {};
    if (::lstat(directory_.c_str(), &info) != 0 && errno == ENOENT)
        return {};
    HostServiceFiles::directory(directory_, /*ownerOnly=*/true);
    auto names = files::namesWithExtension(directory_, "json");
    if (names.size() > limits_.maxEntries)
        refuse(words_.full);
    std::vector<std::filesystem::path> found;
    found.reserve(names.size());
    for (const auto& name : names)
        found.push_back(directory_ / name);
    return found;
}

files::ReadCheck HostJournalFolder::check() const {
    files::ReadCheck check;
    check.limit = limits_.maxFileBytes;
    check.refuseGroupOtherAccess = true;
    check.requireSingleLink = true;
    check.minimum = 1;
    check.requireFullRead = true;
    return check;
}

Bytes HostJournalFolder::read(const std::filesystem::path& file) const {
    try {
        return files::readChecked(file, check());
    } catch (const files::FileError& error) {
        refuseFile(error, file);
    }
}

void HostJournalFolder::write(const Uuid& id, ByteView bytes) const {
    if (bytes.size() > limits_.maxFileBytes)
        refuse(words_.tooLarge);
    auto file = fileOf(id);
    std::optional<files::ReadCheck> readBack;
    if (words_.uncertain) {
        readBack = check();
        readBack->afterOpen = readBackHook_;
    }
    try {
        HostServiceFiles::write(bytes, file, 0600, std::move(readBack));
    } catch (const files::FileError& error) {
        refuseFile(error, file);
    }
}

void HostJournalFolder::refuseUncertain() const {
    throw HostServiceError::unavailable(platform::localized(*words_.uncertain));
}

void HostJournalFolder::refuseFile(const files::FileError& error,
                                   const std::filesystem::path& file) const {
    switch (error.errorCase()) {
    case files::FileErrorCase::readFailed:
        throw error;
    case files::FileErrorCase::readBackDiffers:
        refuseUncertain();
    case files::FileErrorCase::io:
        refuse(words_.missing);
    case files::FileErrorCase::notRegular:
        // A link is never followed, so the entry is not there; a FIFO or folder is foreign.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(file)))
            refuse(words_.missing);
        refuse(words_.invalid);
    default:
        refuse(words_.invalid);
    }
}

} // namespace pelko
