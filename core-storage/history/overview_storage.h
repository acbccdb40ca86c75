#pragma once

// The overview storage's saved session-list entries (the reader of one entry, a host's newest
// entries, and the batch save that skips entries whose stored bytes have not changed) and the
// attention items the user dismissed. The rows and scans are in overview_rows.h.

#include "core-storage/history/overview_records.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace pelko::storage::overview_storage {

// Limits of one batch of saved sessions.
inline constexpr std::size_t kMostSessionsPerBatch = 128;
inline constexpr std::size_t kLongestSessionRecord = 65'536;

// One session-list entry as it is saved: its target and its record bytes.
struct SavedSession {
    CoreSessionTarget target;
    Bytes record;
};

// The stored record bytes of `target` in `saved_sessions` (a zero-length value reads as empty),
// or none without a row. Runs on the caller's connection inside the caller's scope.
std::optional<Bytes> savedSessionRecord(CoreSQLite& database, const CoreSessionTarget& target);

// The positions in `batch` of the entries whose stored record is missing or differs. A batch of
// more than 128 entries or a record over 65,536 bytes is CoreDatabaseError storage before
// anything is read. Runs inside the caller's scope.
std::vector<std::size_t> changedSessions(CoreSQLite& database, std::span<const SavedSession> batch);

// Writes the entries of `batch` that `changedSessions` names; the same refusals. Runs inside
// the caller's write transaction, so the batch is saved whole or not at all.
void saveSessions(CoreSQLite& database, std::span<const SavedSession> batch);

// A session-list page as entries under their 48-byte targets; `invalidValue` for more than 128
// entries, another key length or a record over 65,536 bytes.
std::vector<SavedSession> sessionPage(std::span<const CoreOverviewEntry> entries);

// The records of the host's saved sessions, newest first by first save, at most 128.
inline constexpr std::size_t kSessionWindow = 128;
std::vector<Bytes> savedSessionWindow(CoreSQLite& database, const CoreIdentity& host);

// ---- Attention dismissals ----------------------------------------------------------------------
// Each runs inside the caller's scope; a stored record that names another host or item than its
// row is `storage`, one that does not decode throws the JSON layer's error.

inline constexpr std::size_t kDismissalsPerPage = 256;

std::optional<CoreAttentionDismissal> dismissal(CoreSQLite& database, const CoreIdentity& host,
                                                std::uint64_t attentionID);
std::uint64_t dismissalCount(CoreSQLite& database, const CoreIdentity& host);
// Highest attention id first; an offset of 2^63 or more is `invalidValue`.
std::vector<CoreAttentionDismissal> dismissals(CoreSQLite& database, const CoreIdentity& host,
                                               std::uint64_t offset);
// `invalidValue` for attention id 0 or a notice over 65,536 bytes, before the file is read.
void checkDismissal(std::uint64_t attentionID, const std::optional<Bytes>& notice);
// Inside the caller's write transaction: the stored dismissal of the item when it is the same
// target's (nothing written), else a new unconfirmed one; `identityMismatch` when another
// session of the host holds the item's id.
CoreAttentionDismissal recordDismissal(CoreSQLite& database, const CoreSessionTarget& target,
                                       std::uint64_t attentionID, const Uuid& commandID,
                                       const std::optional<Bytes>& notice);
// Inside the caller's write transaction: marks the stored dismissal confirmed, keeping its
// notice; `identityMismatch` unless one is stored with the same target and command id.
void confirmDismissal(CoreSQLite& database, const CoreAttentionDismissal& dismissal);

} // namespace pelko::storage::overview_storage
