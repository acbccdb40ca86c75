#include "core-storage/history/overview_storage.h"

namespace pelko::storage::CoreOverviewStorage {

std::optional<Bytes> savedSessionRecord(CoreSQLite& database, const CoreSessionTarget& target) {
    std::optional<Bytes> record;
    {
        auto statement = database.prepare("SELECT record FROM saved_sessions WHERE target=?",
                                          {CoreSQLiteValue::bytes(target.data())});
        if (database.step(statement)) {
            record = database.columnBytes(statement, 0);
        }
    }
    database.releaseSharedLock();
    return record;
}

} // namespace pelko::storage::CoreOverviewStorage
