#pragma once

// The reviewed administration changes of this computer's host: one private JSON file per intent,
// named by its id, in the "administration" folder of the install directory. An intent is written
// just before its command leaves and marked authorised once, at the moment the local host client
// has reserved the command under the intent's id; because that mark is on disk before anything
// is sent, an intent is sent at most once, across restarts and crashes too. Files are never
// removed.
//
//   HostAdministrationJournal journal(config.installDirectory());
//   journal.prepare(intent);                      // before the send
//   journal.authorize(reservedCommand);           // from the client's reservation hook
//   auto intents = journal.read();                // newest first
//
// `prepare` and `authorize` hold the folder's ".lock" (a HostServiceLock) from before their read
// until after their write, so writers in other processes fail at once instead of interleaving;
// `read` takes none and relies on every file being replaced whole. Within the process the three
// operations run one at a time, whichever thread calls them. Refusals are HostServiceError or
// LocalCoreError wrongResponse; file and JSON failures pass on unchanged.

#include "host-installation/setup/host_administration_intent.h"

#include <filesystem>
#include <mutex>
#include <vector>

namespace pelko {

class HostAdministrationJournal {
  public:
    static constexpr const char* kFolderName = "administration";
    static constexpr std::size_t kMaxIntents = 4096;
    static constexpr std::size_t kMaxFileBytes = 8192;

    // Keeps `directory` joined with "administration"; touches nothing on disk.
    explicit HostAdministrationJournal(const std::filesystem::path& directory)
        : directory_(directory / kFolderName) {}

    const std::filesystem::path& directory() const { return directory_; }

    // Every intent, newest `createdAt` first; a missing folder is an empty journal and is not
    // created. One damaged, foreign or oversized entry fails the whole read.
    std::vector<HostAdministrationIntent> read() const;
    // Records a new, unauthorised intent; the first one creates the folder 0700.
    void prepare(const HostAdministrationIntent& intent);
    // Marks the intent of the reserved `command` authorised and returns it; refused (and nothing
    // may be sent) unless it is that intent's first attempt.
    HostAdministrationIntent authorize(const CorePendingCommand& command);

  private:
    std::vector<HostAdministrationIntent> readEntries() const;
    void write(const HostAdministrationIntent& intent) const;

    std::filesystem::path directory_;
    mutable std::mutex mutex_;
};

} // namespace pelko
