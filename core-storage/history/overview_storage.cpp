#include "core-storage/history/overview_storage.h"

#include "core-storage/sqlite/core_database_error.h"

#include <algorithm>

namespace pelko::storage::CoreOverviewStorage {

namespace {

void checkBatch(std::span<const SavedSession> batch) {
    const bool oversized = std::any_of(batch.begin(), batch.end(), [](const SavedSession& s) {
        return s.record.size() > kLongestSessionRecord;
    });
    if (batch.size() > kMostSessionsPerBatch || oversized)
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

} // namespace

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

std::vector<std::size_t> changedSessions(CoreSQLite& database,
                                         std::span<const SavedSession> batch) {
    checkBatch(batch);
    std::vector<std::size_t> changed;
    auto statement = database.prepare("SELECT record FROM saved_sessions WHERE target=?",
                                      {CoreSQLiteValue::bytes(Bytes(48, 0))});
    for (std::size_t i = 0; i < batch.size(); ++i) {
        database.reset(statement, {CoreSQLiteValue::bytes(batch[i].target.data())});
        if (!database.step(statement) || database.columnBytes(statement, 0) != batch[i].record)
            changed.push_back(i);
    }
    return changed;
}

void saveSessions(CoreSQLite& database, std::span<const SavedSession> batch) {
    std::vector<SavedSession> changed;
    for (std::size_t i : changedSessions(database, batch))
        changed.push_back(batch[i]);
    database.executeEach(
        "INSERT INTO saved_sessions(target,record) VALUES(?,?) ON CONFLICT(target) DO UPDATE SET "
        "record=excluded.record",
        changed, [](const SavedSession& s) {
            return CoreSQLiteValues{CoreSQLiteValue::bytes(s.target.data()),
                                    CoreSQLiteValue::bytes(s.record)};
        });
}

} // namespace pelko::storage::CoreOverviewStorage
