#pragma once

#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/files/file_descriptor.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pelko::files {

enum class FileErrorCase {
    io,            // a system call failed; `errnoValue` says which way
    notRegular,    // not a regular file, or a symbolic link
    unsafeOwner,   // owned by another user
    unsafeMode,    // writable by group or others
    tooLarge,      // above the read limit
    notExecutable, // execution was required and is not allowed to this user
    unsafeParent,  // a parent folder is foreign or writable by others without the sticky bit
    extraLinks,    // the file has another name (a hard link), possibly outside its folder
    locked,        // the lock is held elsewhere
    // The four steps of an atomic write, told apart so that callers can say which one failed.
    prepareFailed,   // the temporary could not be created; nothing was made
    writeFailed,     // writing the temporary failed; the target is untouched
    commitFailed,    // fchmod, fsync or rename failed; the target is untouched
    syncFailed,      // the folder could not be synced; the target is already replaced
    readFailed,      // the checked file was opened but could not be read
    tooSmall,        // below the least size the reader asked for (an empty file, say)
    readShort,       // the file shrank while it was read
    readBackDiffers, // the file read back after a write is not what was written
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

struct ReadCheck {
    std::size_t limit = kMaxReadBackBytes;
    bool requireOwner = true;              // owned by this user
    bool allowRootOwner = false;           // with requireOwner: owned by root passes too
    bool refuseOthersWrite = true;         // not writable by group or others
    bool requireExecutable = false;        // this user may execute it
    std::optional<mode_t> exactMode = {};  // the permission bits must be exactly these (unsafeMode)
    bool refuseGroupOtherAccess = false;   // no permission bit of 077 at all (unsafeMode)
    bool requireSingleLink = false;        // exactly one hard link (extraLinks)
    std::size_t minimum = 0;               // fewer bytes: tooSmall
    bool requireFullRead = false;          // fewer bytes read than the size checked: readShort
    std::function<void()> afterOpen = {};  // runs once the file is open, before any check (tests)
    std::function<void()> beforeRead = {}; // runs after the checks, before the read (tests)
};

struct AtomicWrite {
    mode_t mode = 0600; // exact, whatever the umask
    // The temporary's name in the target's folder; empty: "." + the target's name + 16 random
    // hex digits + ".tmp". An existing file of that name is never replaced (prepareFailed).
    std::string temporaryName = {};
    // Without it neither the temporary nor the folder is synced: for advisory files, where a
    // crash may lose the newest contents but never leaves a torn file.
    bool sync = true;
    // Runs once the temporary is written and synced, before the rename (tests stop there).
    std::function<void()> beforeRename = {};
    // When set, the target is read again inside the same folder after the rename and the folder
    // sync, with these checks: bytes other than `contents` are readBackDiffers, a refused read
    // throws its own case. The new file stays in place either way.
    std::optional<ReadCheck> readBack = {};
};

// Writes `contents` to a temporary file beside `target`, syncs it, renames it over `target` and
// syncs the directory, so that after a crash `target` holds either the old or the new contents;
// with `readBack`, reads it again and compares. A failure before the rename leaves no temporary
// behind. Throws FileError with the failed step.
void writeAtomically(const std::filesystem::path& target, ByteView contents, mode_t mode = 0600);
void writeAtomically(const std::filesystem::path& target, ByteView contents,
                     const AtomicWrite& options);

// The same inside a folder already open as `directory`, so that a folder swapped for a link
// between its checks and the write is never written through. Errors name `name` inside it.
void writeAtomicallyAt(int directory, std::string_view name, ByteView contents,
                       const AtomicWrite& options = {});

// The same write fed piece by piece, for contents too large to hold at once: the temporary is
// made at construction (prepareFailed), takes `append`s (writeFailed) and `commit` syncs it,
// renames it over `name` and syncs the folder (commitFailed, syncFailed). Until the rename,
// the writer's end removes the temporary, so a failed or abandoned write leaves the target as it
// was. `directory` stays open for the writer's life; `folder` names it in errors.
//
//   files::AtomicFileWriter writer(dir.get(), folder, "report.pdf");
//   while (auto piece = next()) writer.append(*piece);
//   writer.commit();
class AtomicFileWriter {
  public:
    AtomicFileWriter(int directory, std::filesystem::path folder, std::string_view name,
                     const AtomicWrite& options = {});
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    void append(ByteView bytes);
    void commit();
    const std::string& temporaryName() const { return temporary_; }

  private:
    [[noreturn]] void fail(FileErrorCase step) const;

    int directory_;
    std::filesystem::path folder_;
    std::string target_;
    std::string temporary_;
    AtomicWrite options_;
    FileDescriptor fd_;
    bool renamed_ = false;
};

// Removes the temporaries that interrupted atomic writes left in `directory`: the entries whose
// names `ours` recognises as its writer's, that are regular files of this user and were last
// changed at least `minimumAge` ago (a writer that shares the folder without sharing its lock may
// still be writing a younger one). Links, folders and other users' files are left alone, and a
// missing folder has none. Syncs the folder after a removal; returns how many went. Throws
// FileError `io` when the folder cannot be opened or listed.
std::size_t removeTemporaries(const std::filesystem::path& directory,
                              const std::function<bool(std::string_view)>& ours,
                              std::chrono::seconds minimumAge = std::chrono::seconds(0));

// Syncs a directory so that entries created or renamed in it survive a power loss.
void syncDirectory(const std::filesystem::path& directory);
// The same for a folder already open; `path` names it in errors.
void syncDirectory(int directory, const std::filesystem::path& path);

// Reads a file the application wrote before, after checking it: a regular file (no symbolic
// link), owned by this user, not writable by group or others, at most `limit` bytes. The file
// is opened once without following links; the checks and the read use that descriptor, so a
// file swapped in afterwards is never read. A missing file is `io` with ENOENT.
Bytes readChecked(const std::filesystem::path& path, std::size_t limit = kMaxReadBackBytes);
Bytes readChecked(const std::filesystem::path& path, const ReadCheck& check);

} // namespace pelko::files
