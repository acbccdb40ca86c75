#include "host-installation/service_files/host_service_files.h"

#include "core/base/uuid.h"
#include "core/files/atomic_file.h"
#include "core/files/directory_checks.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_texts.h"

#include <cerrno>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace pelko {

namespace texts = host_service_texts;

namespace {

[[noreturn]] void refuseInvalid(const platform::LocalizedText& text) {
    throw HostServiceError::invalid(platform::localized(text));
}
[[noreturn]] void refuseUnavailable(const platform::LocalizedText& text) {
    throw HostServiceError::unavailable(platform::localized(text));
}

struct Seams {
    std::mutex mutex;
    std::function<std::string()> temporaryName;
    std::function<void()> afterOpen;
};

Seams& seams() {
    static Seams instance;
    return instance;
}

template <class T> T seam(T Seams::*member) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    return s.*member;
}

} // namespace

bool HostServiceFiles::containsControlCharacter(std::string_view text) {
    // Bytes below 0x80 are whole scalars in UTF-8, so a byte scan finds exactly these.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::filesystem::path HostServiceFiles::path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text.front() != '/' || containsControlCharacter(text))
        refuseInvalid(texts::kPath);
    auto standardized = path.lexically_normal();
    if (standardized.has_relative_path() && !standardized.has_filename())
        standardized = standardized.parent_path(); // "/a/b/" -> "/a/b"
    return standardized;
}

void HostServiceFiles::rejectLink(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return;
        refuseUnavailable(texts::kInspect);
    }
    if (S_ISLNK(info.st_mode))
        refuseInvalid(texts::kSymlink);
}

void HostServiceFiles::directory(const std::filesystem::path& directory, bool ownerOnly) {
    (void)HostServiceFiles::path(directory);
    rejectLink(directory);
    files::createDirectories(directory, 0700); // its failure is passed on as it is
    struct stat info {};
    const mode_t mask = ownerOnly ? 077 : 022;
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & mask) != 0)
        refuseInvalid(texts::kDirectory);
    parents(directory);
}

void HostServiceFiles::parents(const std::filesystem::path& path) {
    try {
        files::checkParents(path);
    } catch (const files::FileError&) {
        refuseInvalid(texts::kParents);
    }
}

Bytes HostServiceFiles::regular(const std::filesystem::path& path, bool executable,
                                const std::optional<std::string>& missingMessage) {
    rejectLink(path);
    files::ReadCheck check;
    check.limit = kSizeLimit;
    check.requireOwner = false;
    check.refuseOthersWrite = false;
    check.requireExecutable = executable;
    check.afterOpen = seam(&Seams::afterOpen);
    try {
        return files::readChecked(path, check);
    } catch (const files::FileError& error) {
        if (error.errorCase() == files::FileErrorCase::io && error.errnoValue() == ENOENT &&
            missingMessage)
            throw HostServiceError::unavailable(*missingMessage);
        if (error.errorCase() == files::FileErrorCase::readFailed)
            throw; // the read itself failed: passed on as it is
        refuseInvalid(texts::kRegular);
    }
}

std::string HostServiceFiles::temporaryName() {
    return std::string(kTemporaryPrefix) + Uuid::random().string();
}

void HostServiceFiles::write(ByteView contents, const std::filesystem::path& target, mode_t mode,
                             std::optional<files::ReadCheck> readBack) {
    rejectLink(target);
    files::AtomicWrite options;
    options.mode = mode;
    options.readBack = std::move(readBack);
    auto name = seam(&Seams::temporaryName);
    options.temporaryName = name ? name() : temporaryName();
    try {
        files::writeAtomically(target, contents, options);
    } catch (const files::FileError& error) {
        switch (error.errorCase()) {
        case files::FileErrorCase::prepareFailed:
            refuseUnavailable(texts::kPrepare);
        case files::FileErrorCase::writeFailed:
            refuseUnavailable(texts::kWrite);
        case files::FileErrorCase::commitFailed:
            refuseUnavailable(texts::kCommit);
        case files::FileErrorCase::syncFailed:
            refuseUnavailable(texts::kSynchronize);
        default:
            throw; // the read-back's
        }
    }
}

void HostServiceFiles::setTemporaryNameForTesting(std::function<std::string()> name) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.temporaryName = std::move(name);
}

void HostServiceFiles::setAfterOpenForTesting(std::function<void()> hook) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.afterOpen = std::move(hook);
}

} // namespace pelko
