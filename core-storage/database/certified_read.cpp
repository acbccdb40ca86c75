/*
 * Opens, certifies and closes the transaction around a read body. Certification tries the cheapest
 * proof first: a revision comparison, then the marker, then a forced sync. begin rolls back its
 * own failures after BEGIN, so certifiedRead calls abort only when the body or finish throws.
 */
#include "core-storage/database/certified_read.h"

#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/privacy/core_privacy_error.h"
#include "core-storage/sqlite/storage_log.h"
#include "core/diagnostics/core_timing_span.h"

#include <sqlite3.h>

namespace pelko::storage::certified_read_detail {

void begin(CoreSQLite& database) {
    if (!database.isOpen()) {
        throw CorePrivacyError(CorePrivacyErrorCase::closed);
    }
    // Autocommit is off inside an open transaction, and BEGIN cannot nest. Throwing before the try
    // block leaves that outer transaction without a rollback.
    if (!database.autocommit()) {
        rows::failStorage();
    }
    rows::execute(database, sql::beginDeferred);
    try {
        // This statement opens the read snapshot; everything after it sees that snapshot.
        if (!rows::optionalU64(database, sql::schemaCount, {})) {
            rows::failStorage();
        }
        CorePrivacyRevision current = database.dataVersion();
        if (database.certifiedRevision() == current) {
            return;
        }
        // An empty optional does not equal true, so an unknown marker falls through to full
        // certification.
        if (database.markerIsClean() == std::optional<bool>(true)) {
            database.setCertifiedRevision(current);
            return;
        }
        if (const auto& context = database.timingContext()) {
            CoreTimingSpan::measure(*context, runtime_timing::Stage::uncertaintyCertification,
                                    [&] { database.certifyDurable(); });
        } else {
            database.certifyDurable();
        }
    } catch (...) {
        abort(database);
        throw;
    }
}

void finish(CoreSQLite& database) {
    // A body that wrote or ended the transaction changes this state and fails before COMMIT.
    if (database.transactionState() != SQLITE_TXN_READ) {
        rows::failStorage();
    }
    rows::execute(database, sql::commit);
}

void abort(CoreSQLite& database) noexcept {
    try {
        rows::execute(database, sql::rollback);
    } catch (...) {
        logStorageFailure("Roll back certified read", std::current_exception());
    }
}

} // namespace pelko::storage::certified_read_detail
