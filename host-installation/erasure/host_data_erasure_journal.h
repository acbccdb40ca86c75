#pragma once

// The saved erasure operations: one private JSON file per operation, named by its id, in the
// "host-data-reviews" folder of the install directory (outside the state directory that an
// erasure deletes). It keeps an interrupted deletion findable after a restart and never lets one
// run twice by accident: no new review while an attempted deletion is open, a recorded review
// never changes, a deletion is authorised once (again only on an explicit resume) and never once
// complete. Files are never removed.
//
//   HostDataErasureJournal journal(config.installDirectory() / "host-data-reviews");
//   journal.prepare(HostDataErasureIntent(id, stateDirectory, json::Date::now()));
//   intent.record = record; journal.update(intent);
//   auto attempted = journal.authorize(id, record, /*resume=*/false);
//
// The writing operations hold the folder's own ".lock" (a HostServiceLock) from start to end;
// `read` and `load` take none, the atomic rename keeps every file whole. Calls are synchronous:
// the erasure service runs them one at a time. Failures are HostServiceError, or the file and
// JSON layers' errors passed on unchanged.

#include "host-installation/erasure_records/host_data_erasure_types.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace pelko {

class HostDataErasureJournal {
  public:
    static constexpr const char* kFolderName = "host-data-reviews";
    static constexpr std::size_t kMaxOperations = 4096;
    static constexpr std::size_t kMaxFileBytes = 32768;

    explicit HostDataErasureJournal(std::filesystem::path directory)
        : directory_(std::move(directory)) {}

    const std::filesystem::path& directory() const { return directory_; }
    // The file of one operation: its upper-case id and ".json".
    std::filesystem::path fileOf(const Uuid& id) const;

    // Every saved operation, newest `createdAt` first; a missing folder gives none.
    std::vector<HostDataErasureIntent> read() const;
    HostDataErasureIntent load(const std::filesystem::path& file) const;

    void prepare(const HostDataErasureIntent& intent);
    void update(const HostDataErasureIntent& intent);
    HostDataErasureIntent authorize(const Uuid& id, const HostDataErasureRecord& record,
                                    bool resume);

    // Test seam: runs once a written file is open again for its read-back.
    void setReadBackHookForTesting(std::function<void()> hook) { readBackHook_ = std::move(hook); }

  private:
    void write(const HostDataErasureIntent& intent);

    std::filesystem::path directory_;
    std::function<void()> readBackHook_;
};

} // namespace pelko
