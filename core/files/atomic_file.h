#pragma once

#include "core/base/bytes.h"
#include "core/base/error.h"

#include <filesystem>
#include <sys/types.h>

namespace pelko::files {

enum class FileErrorCase {
    io,          // a system call failed; `errnoValue` says which way
    notRegular,  // not a regular file, or a symbolic link
    unsafeOwner, // owned by another user
    unsafeMode,  // writable by group or others
    tooLarge,    // above the read limit
};

class FileError final : public CaseError<FileErrorCase> {
  public:
    FileError(FileErrorCase c, std::filesystem::path path, int errnoValue = 0)
        : CaseError(c), path_(std::move(path)), errno_(errnoValue) {}
    std::string description() const override;
    std::string_view domain() const override { return "pelko.files"; }
    const std::filesystem::path& path() const { return path_; }
    int errnoValue() const { return errno_; }

  private:
    std::filesystem::path path_;
    int errno_;
};

constexpr std::size_t kMaxReadBackBytes = 64u * 1024u * 1024u;

// Writes `contents` to a temporary file beside `target`, syncs it, renames it over `target` and
// syncs the directory, so that after a crash `target` holds either the old or the new contents.
void writeAtomically(const std::filesystem::path& target, ByteView contents, mode_t mode = 0600);

// Syncs a directory so that entries created or renamed in it survive a power loss.
void syncDirectory(const std::filesystem::path& directory);

// Reads a file the application wrote before, after checking it: a regular file (no symbolic
// link), owned by this user, not writable by group or others, at most `limit` bytes.
Bytes readChecked(const std::filesystem::path& path, std::size_t limit = kMaxReadBackBytes);

} // namespace pelko::files
