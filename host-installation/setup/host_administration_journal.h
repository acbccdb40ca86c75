#pragma once

// The reviewed administration changes of this computer's host: one private JSON file per intent,
// named by its id, in the "administration" folder of the install directory. An intent is written
// just before its command leaves and marked authorised once, at the moment the local host client
// has reserved the command under the intent's id; because that mark is on disk before anything
// is sent, an intent is sent at most once, across restarts and crashes too. Files are never
// removed.
//
//   HostAdministrationJournal journal(dir / HostAdministrationJournal::kFolderName);
//   journal.prepare(intent);               // before the send
//   journal.authorize(reservedCommand);    // from the client's reservation hook
//   auto intents = journal.records();      // newest first
//
// `prepare` and `authorize` hold the folder's locks (HostJournalFolder) from before their read
// until after their write, so writers in other processes fail at once instead of interleaving
// and writers of this process, whichever thread calls them, take turns; `records` takes none and
// relies on every file being replaced whole. Refusals are HostServiceError or
// LocalCoreError wrongResponse; file and JSON failures pass on unchanged.

#include "host-installation/service_files/host_journal.h"
#include "host-installation/setup/host_administration_intent.h"

#include <filesystem>
#include <vector>

namespace pelko {

class HostAdministrationJournal {
  public:
    static constexpr const char* kFolderName = "administration";
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxFileBytes = 8192;

    // Touches nothing on disk.
    explicit HostAdministrationJournal(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return journal_.directory(); }
    // The file of one intent: its upper-case id and ".json".
    std::filesystem::path fileOf(const Uuid& id) const { return journal_.fileOf(id); }

    // Every intent, newest `createdAt` first; a missing folder is an empty journal and is not
    // created. One damaged, foreign or oversized entry fails the whole read.
    std::vector<HostAdministrationIntent> records() const { return journal_.records(); }
    HostAdministrationIntent get(const Uuid& id) const { return journal_.get(id); }
    // Records a new, unauthorised intent; the first one creates the folder 0700.
    void prepare(const HostAdministrationIntent& intent);
    // Marks the intent of the reserved `command` authorised and returns it; refused (and nothing
    // may be sent) unless it is that intent's first attempt.
    HostAdministrationIntent authorize(const CorePendingCommand& command);

  private:
    HostJournal<HostAdministrationIntent> journal_;
};

} // namespace pelko
