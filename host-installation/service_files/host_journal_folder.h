#pragma once

// What every review journal of an installation stands on: a private folder of "<ID>.json"
// files, one per entry, listed, read with the private-file checks, and replaced atomically and
// read back. Writers hold the folder's ".lock" (a HostServiceLock), so a writer in another
// process is refused at once, and one mutex, so that two writers of this process take turns
// instead of refusing each other. Readers take neither: the atomic rename keeps every file whole.
// Each journal words its own refusals; HostJournal is the typed layer over this folder.
//
//   HostJournalFolder folder(dir, {kMaxEntries, kMaxFileBytes}, words);
//   folder.locked([&] { auto saved = folder.read(folder.fileOf(id)); folder.write(id, next); });

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/files/atomic_file.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_lock.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pelko {

struct HostJournalLimits {
    std::size_t maxEntries;
    std::size_t maxFileBytes;
};

// How one journal refuses; every refusal throws.
struct HostJournalWords {
    using Refusal = void (*)();
    Refusal full;     // the folder holds more files than the journal keeps
    Refusal missing;  // an entry that is not there, or is a link (never followed)
    Refusal invalid;  // a file that is unsafe, shared, empty, too large, short or foreign
    Refusal tooLarge; // an entry whose file would exceed the limit; nothing is written
    // A file read back unlike what was written is `unavailable` with these words; a journal
    // without them writes without reading back.
    std::optional<platform::LocalizedText> uncertain;
};

class HostJournalFolder {
  public:
    HostJournalFolder(std::filesystem::path directory, HostJournalLimits limits,
                      HostJournalWords words)
        : directory_(std::move(directory)), limits_(limits), words_(words) {}

    const std::filesystem::path& directory() const { return directory_; }
    const HostJournalLimits& limits() const { return limits_; }
    const HostJournalWords& words() const { return words_; }
    // The file of one entry: its upper-case id and ".json".
    std::filesystem::path fileOf(const Uuid& id) const;

    // The ".json" files, none while the folder does not exist (it is not created). A link is
    // refused, the folder must be owner-only, and more than `maxEntries` files is `full`.
    std::vector<std::filesystem::path> files() const;

    // A saved file: private, one link, 1 to `maxFileBytes` bytes, read whole. A read that fails
    // after the checks passes on as the system's failure; every other failure is worded.
    Bytes read(const std::filesystem::path& file) const;

    // Replaces the file of `id` atomically with `bytes` (0600) and reads it back with the checks
    // of `read`; the new file stays in place whatever the read-back finds.
    void write(const Uuid& id, ByteView bytes) const;

    // Runs `body` as the folder's one writer: the mutex, then the ".lock" (created with the
    // folder, 0700, when missing), both held until it returns or throws.
    template <class Body> decltype(auto) locked(Body&& body) const {
        std::lock_guard guard(*mutex_);
        auto lock = HostServiceLock::acquire(directory_);
        return body();
    }

    // What `uncertain` says, for a write whose bytes decode to something else.
    [[noreturn]] void refuseUncertain() const;

    // Test seam: runs once a written file is open again for its read-back.
    void setReadBackHookForTesting(std::function<void()> hook) { readBackHook_ = std::move(hook); }

  private:
    files::ReadCheck check() const;
    [[noreturn]] void refuseFile(const files::FileError& error,
                                 const std::filesystem::path& file) const;

    std::filesystem::path directory_;
    HostJournalLimits limits_;
    HostJournalWords words_;
    std::function<void()> readBackHook_;
    // Behind a pointer so that a journal moves; it is never copied.
    std::unique_ptr<std::mutex> mutex_ = std::make_unique<std::mutex>();
};

} // namespace pelko
