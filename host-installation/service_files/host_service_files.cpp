/*
 * Applies the installation's rules to paths, folders and files before they are read or replaced,
 * and turns most low-level file errors into a HostServiceError. Checks by name come first and give
 * precise words; the opened file is then checked again by files::readChecked, because a name can
 * point elsewhere a moment later. `regular` and `carried` share one reader and differ in the
 * ownership rules they hand it. The only shared state is a pair of test hooks behind a mutex.
 */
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

// Returns a copy made under the mutex, so the hook itself runs with the mutex free and may set
// another hook without deadlock.
template <class T> T seam(T Seams::*member) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    return s.*member;
}

} // namespace

bool HostServiceFiles::containsControlCharacter(std::string_view text) {
    // Bytes below 0x80 are whole scalars in UTF-8, so a byte scan finds exactly these.
    for (char c : text) {
        // Where plain char is signed, bytes from 0x80 up are negative and would pass `< 0x20`; the
        // cast keeps "é" (0xC3 0xA9) from counting as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::filesystem::path HostServiceFiles::path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    // A relative path is refused, not resolved against the working directory. The empty test must
    // come first, since front() needs a character.
    if (text.empty() || text.front() != '/' || containsControlCharacter(text))
        refuseInvalid(texts::kPath);
    // Purely textual, the disk is not consulted: "/a/./b/../c/" becomes "/a/c/", and the step
    // below drops the last slash. "/" has no relative part and stays whole.
    auto standardized = path.lexically_normal();
    if (standardized.has_relative_path() && !standardized.has_filename())
        standardized = standardized.parent_path(); // "/a/b/" -> "/a/b"
    return standardized;
}

void HostServiceFiles::rejectLink(const std::filesystem::path& path) {
    struct stat info {};
    // lstat looks at the link itself, so a dangling link is refused too instead of passing as
    // missing. Only ENOENT counts as missing; a failure such as EACCES is `unavailable`.
    if (::lstat(path.c_str(), &info) != 0) {
        if (errno == ENOENT)
            return;
        refuseUnavailable(texts::kInspect);
    }
    if (S_ISLNK(info.st_mode))
        refuseInvalid(texts::kSymlink);
}

void HostServiceFiles::rejectOtherKind(const std::filesystem::path& path, bool folder) {
    rejectLink(path);
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return; // missing, or not inspectable: rejectLink has refused the latter
    const mode_t type = info.st_mode & S_IFMT;
    if (type == (folder ? S_IFDIR : S_IFREG))
        return;
    // No case falls through, because refuseInvalid never returns. The wanted kind has returned
    // above, so a regular file gets here only when a folder was wanted, and a folder only when a
    // file was.
    switch (type) {
    case S_IFREG:
        refuseInvalid(texts::kFoundRegular);
    case S_IFDIR:
        refuseInvalid(texts::kFoundFolder);
    case S_IFIFO:
        refuseInvalid(texts::kFoundFIFO);
    case S_IFSOCK:
        refuseInvalid(texts::kFoundSocket);
    default:
        refuseInvalid(texts::kFoundDevice);
    }
}

void HostServiceFiles::directory(const std::filesystem::path& directory, bool ownerOnly) {
    (void)HostServiceFiles::path(directory);
    // Comes before the creation so that a file or link in the folder's place is named as such.
    rejectOtherKind(directory, true);
    files::createDirectories(directory, 0700); // its failure is passed on as it is
    struct stat info {};
    // 022 refuses write bits only, 077 every bit of group and others: mode 0755 gives 0 with 022
    // and passes, but 055 with 077 and is refused.
    const mode_t mask = ownerOnly ? 077 : 022;
    // A folder that was already there can have any owner and mode, so the result is inspected
    // after the creation, not assumed to be 0700.
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::getuid() || (info.st_mode & mask) != 0)
        refuseInvalid(texts::kDirectory);
    parents(directory);
}

void HostServiceFiles::parents(const std::filesystem::path& path) {
    try {
        // Every FileError becomes the same refusal, whatever the reason the check failed.
        files::checkParents(path);
    } catch (const files::FileError&) {
        refuseInvalid(texts::kParents);
    }
}

namespace {

Bytes readRegular(const std::filesystem::path& path, const files::ReadCheck& check,
                  const std::optional<std::string>& missingMessage,
                  const platform::LocalizedText& unsafeWords = texts::kCarriedUnsafe) {
    try {
        return files::readChecked(path, check);
    } catch (const files::FileError& error) {
        // Without a `missingMessage` an absent file falls through to kRegular and is `invalid`,
        // not `unavailable`.
        if (error.errorCase() == files::FileErrorCase::io && error.errnoValue() == ENOENT &&
            missingMessage)
            throw HostServiceError::unavailable(*missingMessage);
        if (error.errorCase() == files::FileErrorCase::readFailed)
            throw; // the read itself failed: passed on as it is
        if (error.errorCase() == files::FileErrorCase::unsafeOwner ||
            error.errorCase() == files::FileErrorCase::unsafeMode)
            refuseInvalid(unsafeWords);
        refuseInvalid(texts::kRegular);
    }
}

// The lenient base for both readers: size limit and, on request, the executable bit, but no demand
// on owner or write bits. `carried` tightens its own copy.
files::ReadCheck installationRead(bool executable) {
    files::ReadCheck check;
    check.limit = HostServiceFiles::kSizeLimit;
    check.requireOwner = false;
    check.refuseOthersWrite = false;
    check.requireExecutable = executable;
    check.afterOpen = seam(&Seams::afterOpen);
    return check;
}

} // namespace

Bytes HostServiceFiles::regular(const std::filesystem::path& path, bool executable,
                                const std::optional<std::string>& missingMessage) {
    // Gives a link its own sentence; the reader's error mapping has no separate words for one.
    rejectLink(path);
    return readRegular(path, installationRead(executable), missingMessage);
}

Bytes HostServiceFiles::carried(const std::filesystem::path& path, bool executable,
                                const platform::LocalizedText& unsafeWords) {
    rejectLink(path);
    const std::filesystem::path folder = HostServiceFiles::path(path).parent_path();
    struct stat info {};
    // Follows links, so a linked folder is judged by the folder it leads to.
    if (::stat(folder.c_str(), &info) != 0)
        refuseUnavailable(texts::kInspect);
    // Whoever can write to the folder can swap the file by a rename, whatever the file's own mode,
    // so the folder meets the same rule. Root's 0755 folder passes; with 0775, `& 022` leaves 020
    // and it is refused.
    if ((info.st_uid != ::getuid() && info.st_uid != 0) || (info.st_mode & 022) != 0)
        refuseInvalid(unsafeWords);
    parents(folder);
    files::ReadCheck check = installationRead(executable);
    check.requireOwner = true;
    check.allowRootOwner = true;
    check.refuseOthersWrite = true;
    return readRegular(path, check, std::nullopt, unsafeWords);
}

std::string HostServiceFiles::temporaryName() {
    return std::string(kTemporaryPrefix) + Uuid::random().string();
}

bool HostServiceFiles::isTemporaryName(std::string_view name) {
    if (!name.starts_with(kTemporaryPrefix))
        return false;
    const std::string_view uuid = name.substr(kTemporaryPrefix.size());
    const auto parsed = Uuid::parse(uuid);
    // Only the upper-case text `temporaryName` writes, not every spelling of a UUID.
    return parsed && parsed->string() == uuid;
}

void HostServiceFiles::removeTemporaries(const std::filesystem::path& folder,
                                         std::chrono::seconds minimumAge) {
    try {
        // The name filter limits the removal to names of `temporaryName`'s exact form; other files
        // in the folder are kept.
        files::removeTemporaries(folder, isTemporaryName, minimumAge);
    } catch (const files::FileError&) {
        refuseUnavailable(texts::kInspect);
    }
}

void HostServiceFiles::write(ByteView contents, const std::filesystem::path& target, mode_t mode,
                             std::optional<files::ReadCheck> readBack) {
    // A rename onto a link replaces the link and leaves the file behind it untouched, so a link is
    // refused before anything is written.
    rejectLink(target);
    files::AtomicWrite options;
    options.mode = mode;
    options.readBack = std::move(readBack);
    auto name = seam(&Seams::temporaryName);
    // An empty hook means the default: a fresh random name, so that two writers do not share one
    // temporary file.
    options.temporaryName = name ? name() : temporaryName();
    try {
        files::writeAtomically(target, contents, options);
    } catch (const files::FileError& error) {
        // Each stage of the replacement has its own sentence, all `unavailable`; none of these
        // calls returns, so no case runs into the next.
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

// Stays set for the whole process until replaced by an empty function; a read whose check is
// already built keeps the hook it copied.
void HostServiceFiles::setAfterOpenForTesting(std::function<void()> hook) {
    auto& s = seams();
    std::lock_guard lock(s.mutex);
    s.afterOpen = std::move(hook);
}

} // namespace pelko
