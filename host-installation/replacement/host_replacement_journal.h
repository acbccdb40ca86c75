#pragma once

// The saved host replacements: one private JSON file per operation, named by its id, in the
// "host-replacements" folder of the original's install directory. An interrupted replacement is
// found again after a restart and carried on from its saved phase; at most one is open at a time;
// a saved record changes only its phase, along the moves below, and gains its fresh-host readout
// once. Every change is built on the copy on disk: a save that started from an older copy is
// refused. Files are never removed.
//
//   HostReplacementJournal journal(config.installDirectory() /
//                                  HostReplacementJournal::kFolderName);
//   journal.prepare(record);                // phase reviewed
//   auto next = record;
//   next.phase = HostReplacementRecord::Phase::creating;
//   journal.update(next, record);           // refused unless the file still holds `record`
//
// `prepare` and `update` hold the folder's locks (HostJournalFolder) from their first read to
// their last; `records` and `get` take none, the atomic rename keeps every file whole. Calls
// are synchronous: the replacement service runs them one at a time. Failures are
// HostServiceError (host_replacement_journal_texts.h, or the readout's check), or the lock's,
// the file writer's and the JSON decoder's errors unchanged.

#include "host-installation/replacement_records/host_replacement_records.h"
#include "host-installation/service_files/host_journal.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace pelko {

// reviewed -> creating | dismissed, creating -> installing -> starting -> ready; nothing else,
// staying in place included.
bool isReplacementMove(HostReplacementRecord::Phase from, HostReplacementRecord::Phase to);

class HostReplacementJournal {
  public:
    static constexpr const char* kFolderName = "host-replacements";
    static constexpr std::size_t kMaxEntries = 128;
    static constexpr std::size_t kMaxFileBytes = 16'384;

    explicit HostReplacementJournal(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return journal_.directory(); }
    // The file of one operation: its upper-case id and ".json".
    std::filesystem::path fileOf(const Uuid& id) const { return journal_.fileOf(id); }

    // Every saved record, newest `createdAt` first. A missing folder gives none and is not
    // created; one bad file fails the whole listing.
    std::vector<HostReplacementRecord> records() const { return journal_.records(); }
    // One file, read without following a link and checked: private, one link, 1 to 16,384
    // bytes, holding the record of `id`, its readout fitting it.
    HostReplacementRecord get(const Uuid& id) const { return journal_.get(id); }

    // Saves a new review, unless another one is open, the id is taken or 128 are saved.
    void prepare(const HostReplacementRecord& record);
    // Replaces `original` by `updated`: the file must still hold `original`, only the phase moves
    // (along isReplacementMove) and a readout may be added where there was none.
    void update(const HostReplacementRecord& updated, const HostReplacementRecord& original);

    // Test seam: runs once a written file is open again for its read-back.
    void setReadBackHookForTesting(std::function<void()> hook) {
        journal_.setReadBackHookForTesting(std::move(hook));
    }

  private:
    HostJournal<HostReplacementRecord> journal_;
};

} // namespace pelko
