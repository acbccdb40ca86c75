/*
 * Maps launch form records to two tables: one holds the forms of each host, the other names the id
 * of the host's active form. `insertActive` writes to both, `active` joins them, and `update`
 * changes a form's row without moving the pointer. Both selects return the same four columns in
 * the same order, because `recordOf` reads them by position. Whether a change is allowed is not
 * decided here; the callers compare records first, inside the same transaction.
 */
#include "core-storage/drafts/launch_forms.h"

#include "core-storage/drafts/draft_rows.h"

namespace pelko::storage {

namespace {

using Value = CoreSQLiteValue;

constexpr const char* kSelectActive =
    "SELECT f.id,f.revision,f.record,f.attempted FROM launch_forms f JOIN active_launch_forms a "
    "ON f.host=a.host AND f.id=a.id WHERE f.host=?";
constexpr const char* kInsertLaunchForm =
    "INSERT INTO launch_forms(host,id,revision,record,attempted) VALUES(?,?,?,?,?)";
// Keeps one pointer for each host: after form A, inserting form B changes the pointer to B, while
// A's row stays in `launch_forms`.
constexpr const char* kMakeActive = "INSERT INTO active_launch_forms(host,id) VALUES(?,?) ON "
                                    "CONFLICT(host) DO UPDATE SET id=excluded.id";
constexpr const char* kUpdate =
    "UPDATE launch_forms SET revision=?,record=?,attempted=? WHERE host=? AND id=?";
// An update keeps a row's rowid, so a form holds its place by creation, not by when it was
// attempted. The limit repeats `kHistoryWindow`; change both together.
constexpr const char* kSelectAttempted =
    "SELECT id,revision,record,attempted FROM launch_forms WHERE host=? AND attempted=1 ORDER BY "
    "rowid DESC LIMIT 128";

Value uuidValue(const Uuid& id) {
    return Value::text(id.string());
}

Uuid uuidColumn(CoreSQLite& database, CoreSQLiteStatement& statement, int column) {
    const auto id = Uuid::parse(draft_rows::utf8Column(database, statement, column));
    // Text that is valid UTF-8 but no UUID is treated as a damaged row.
    if (!id)
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    return *id;
}

CoreLaunchFormRecord recordOf(CoreSQLite& database, CoreSQLiteStatement& statement) {
    CoreLaunchFormRecord record;
    record.id = uuidColumn(database, statement, 0);
    record.revision = uuidColumn(database, statement, 1);
    record.data = database.columnBytes(statement, 2);
    // The writers store 1 or 0; a value other than 1 reads as not attempted.
    record.attempted = database.columnUInt64(statement, 3) == 1;
    return record;
}

} // namespace

CoreLaunchFormRecord CoreLaunchFormRecord::fresh(Bytes data) {
    return {Uuid::random(), Uuid::random(), std::move(data), false};
}

namespace launch_form_rows {

std::optional<CoreLaunchFormRecord> active(CoreSQLite& database, const CoreIdentity& host) {
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kSelectActive, {Value::bytes(host.data())});
    if (!database.step(statement))
        return std::nullopt;
    return recordOf(database, statement);
}

void insertActive(CoreSQLite& database, const CoreIdentity& host,
                  const CoreLaunchFormRecord& record) {
    // The form and the pointer are two separate writes, so the caller's write transaction is what
    // keeps a form from being stored without becoming active.
    draft_rows::write(database, kInsertLaunchForm,
                      {Value::bytes(host.data()), uuidValue(record.id), uuidValue(record.revision),
                       Value::bytes(record.data), Value::integer(record.attempted ? 1 : 0)});
    draft_rows::write(database, kMakeActive, {Value::bytes(host.data()), uuidValue(record.id)});
}

void update(CoreSQLite& database, const CoreIdentity& host, const CoreLaunchFormRecord& record) {
    // Values follow the placeholders of `kUpdate`, with host and id last, unlike the insert, where
    // they come first.
    draft_rows::write(database, kUpdate,
                      {uuidValue(record.revision), Value::bytes(record.data),
                       Value::integer(record.attempted ? 1 : 0), Value::bytes(host.data()),
                       uuidValue(record.id)});
}

std::vector<CoreLaunchFormRecord> attempted(CoreSQLite& database, const CoreIdentity& host) {
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kSelectAttempted, {Value::bytes(host.data())});
    std::vector<CoreLaunchFormRecord> records;
    while (database.step(statement))
        records.push_back(recordOf(database, statement));
    return records;
}

} // namespace launch_form_rows

} // namespace pelko::storage
