#pragma once

// The overview storage's reader of saved session-list entries, used to skip rewriting an entry
// that has not changed.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <optional>

namespace pelko::storage::CoreOverviewStorage {

// The stored record bytes of `target` in `saved_sessions` (a zero-length value reads as empty),
// or none without a row. Runs on the caller's connection inside the caller's scope.
std::optional<Bytes> savedSessionRecord(CoreSQLite& database, const CoreSessionTarget& target);

} // namespace pelko::storage::CoreOverviewStorage
