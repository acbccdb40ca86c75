#pragma once

// The saved host-key operations: one private JSON file per operation, named by its id, in the
// "host-key-reviews" folder of the install directory. An interrupted rotation is found again
// after a restart, at most one operation is open at a time, and every change is built on the
// revision on disk: a save that started from an older copy is refused. Files are never removed.
//
//   HostTrustJournal journal(config.installDirectory() / HostTrustJournal::kFolderName);
//   journal.prepare(review);                        // revision 0
//   auto next = review; next.revision++; next.dismissed = true;
//   journal.update(next, review);                   // refused unless the file still holds `review`
//
// `prepare` and `update` hold the folder's locks (HostJournalFolder) from their first read to
// their last; `records` and `get` take none, the atomic rename keeps every file whole. Calls
// are synchronous: the trust service runs them one at a time on its blocking pool. Failures are
// HostServiceError (host_trust_journal_texts.h, or invalidTrustReadout for a damaged, foreign or
// inconsistent file), or the lock's, the file writer's and the JSON decoder's errors unchanged.

#include "host-installation/key_trust_records/host_trust_records.h"
#include "host-installation/service_files/host_journal.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace pelko {

class HostTrustJournal {
  public:
    static constexpr const char* kFolderName = "host-key-reviews";
    static constexpr std::size_t kMaxEntries = 128;
    static constexpr std::size_t kMaxFileBytes = 524'288;

    explicit HostTrustJournal(std::filesystem::path directory);

    const std::filesystem::path& directory() const { return journal_.directory(); }
    // The file of one review: its upper-case id and ".json".
    std::filesystem::path fileOf(const Uuid& id) const { return journal_.fileOf(id); }

    // Every saved review, newest `createdAt` first (equal dates keep the listing order). A
    // missing folder gives none and is not created; one bad file fails the whole listing.
    std::vector<HostTrustIntent> records() const { return journal_.records(); }
    // The review of `id`, read without following a link and checked: private, one link, 1 to
    // 524,288 bytes, named after the id inside, and consistent.
    HostTrustIntent get(const Uuid& id) const { return journal_.get(id); }

    // Saves a new review, unless another one is open or 128 are saved.
    void prepare(const HostTrustIntent& review);
    // Replaces `original` by `updated`: the file must still hold `original`, the revision goes up
    // by exactly one, and what is fixed (ids, inspection, reason, date, earlier attempts, a
    // dismissal, an observed completion) stays.
    void update(const HostTrustIntent& updated, const HostTrustIntent& original);

    // A seam for tests: runs once a written file is open again to be read back.
    void setReadBackHookForTesting(std::function<void()> hook) {
        journal_.setReadBackHookForTesting(std::move(hook));
    }

  private:
    HostJournal<HostTrustIntent> journal_;
};

} // namespace pelko
