#pragma once

// The saved erasure operations: one private JSON file per operation, named by its id, in the
// "host-data-reviews" folder of the install directory (outside the state directory that an
// erasure deletes). It keeps an interrupted deletion findable after a restart and never lets one
// run twice by accident: no new review while an attempted deletion is open, a recorded review
// never changes, a deletion is authorised once (again only on an explicit resume) and never once
// complete. Files are never removed.
//
//   HostDataErasureJournal journal(config.installDirectory() / "host-data-reviews");
//   journal.prepare(HostDataErasureIntent(id, stateDirectory, createdAt));
//   auto next = intent; next.record = record; journal.update(next);
//   auto attempted = journal.authorize(id, record, /*resume=*/false);
//
// The writing operations hold the folder's locks (HostJournalFolder) from start to end;
// `records` and `get` take none, the atomic rename keeps every file whole. Calls are synchronous:
// the erasure service runs them one at a time. Failures are HostServiceError, or the file and
// JSON layers' errors passed on unchanged.

#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/service_files/host_journal.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace pelko {

class HostDataErasureJournal {
  public:
    static constexpr const char* kFolderName = "host-data-reviews";
    static constexpr std::size_t kMaxEntries = 4096;
    static constexpr std::size_t kMaxFileBytes = 32768;

    explicit HostDataErasureJournal(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return journal_.directory(); }
    // The file of one operation: its upper-case id and ".json".
    std::filesystem::path fileOf(const Uuid& id) const { return journal_.fileOf(id); }

    // Every saved operation, newest `createdAt` first; a missing folder gives none.
    std::vector<HostDataErasureIntent> records() const { return journal_.records(); }
    HostDataErasureIntent get(const Uuid& id) const { return journal_.get(id); }

    void prepare(const HostDataErasureIntent& intent);
    // Replaces the saved operation of `updated.id` by `updated`. The change is judged against the
    // file as it is now, not against the copy the caller read: what is fixed (folder, date,
    // review, fingerprint, an attempt) stays while the phase only moves on, so progress another
    // writer saved meanwhile never turns a later, allowed move into a refusal.
    void update(const HostDataErasureIntent& updated);
    HostDataErasureIntent authorize(const Uuid& id, const HostDataErasureRecord& record,
                                    bool resume);

    // Test seam: runs once a written file is open again for its read-back.
    void setReadBackHookForTesting(std::function<void()> hook) {
        journal_.setReadBackHookForTesting(std::move(hook));
    }

  private:
    HostJournal<HostDataErasureIntent> journal_;
};

} // namespace pelko
