#pragma once

// The reviewed erasure of a stopped host's data, one record per operation:
//
//   state-data review --state-dir D --operation-id OP
//   state-data status --state-dir D --operation-id OP
//   state-data erase  --state-dir D --operation-id OP --confirm-host HOST --confirm-review FP
//
// A review lists every file and folder of D except the lock, the erasure records and the
// `workspaces` folder, and answers a record in phase "reviewed" bound to that list by its
// manifest digest and fingerprint. `erase` deletes exactly the reviewed entries, and only while
// the host, the folder and the list are what was reviewed; it records "erasing" before the first
// deletion and "complete" after the last, so an interrupted erase is seen and resumed. Records
// are kept in `D/erasure-records/OP.json` and survive the erase; `status` answers the record, or
// null when the operation has none.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace pelko::standin {

inline constexpr const char* kErasureRecordFolder = "erasure-records";
inline constexpr const char* kWorkspacesFolder = "workspaces";

std::string reviewStateData(const std::filesystem::path& directory, const std::string& operation);
std::string stateDataStatus(const std::filesystem::path& directory, const std::string& operation);
// `stopAfter` (a test hook) ends the process by SIGKILL after that many deletions.
std::string eraseStateData(const std::filesystem::path& directory, const std::string& operation,
                           const std::string& confirmHost, const std::string& confirmReview,
                           std::optional<std::size_t> stopAfter);

} // namespace pelko::standin
