#pragma once

// The overview storage's saved session-list entries: the reader of one entry, and the batch
// save that skips entries whose stored bytes have not changed.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace pelko::storage::CoreOverviewStorage {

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

} // namespace pelko::storage::CoreOverviewStorage
