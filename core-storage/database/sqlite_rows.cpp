/*
 * Runs SQLite statements for the stores and turns unusable outcomes into CoreDatabaseError.
 * Statements that must not yield a row pass through stepToEnd, while reads go through a Query,
 * which keeps its statement alive between steps so columns can be read after each row. Both paths
 * give back the connection's shared lock when they finish.
 */
#include "core-storage/database/sqlite_rows.h"

#include <sqlite3.h>

namespace pelko::storage::rows {

Value blob(ByteView bytes) {
    return Value::bytes(bytes);
}
Value blob(Bytes&& bytes) {
    return Value::bytes(std::move(bytes));
}

Value blob(std::string_view text) {
    return Value::text(text);
}
Value integer(std::uint64_t value) {
    return Value::integer(value);
}

void failStorage() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}
void failInvalidValue() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}
void failIncompatible() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::incompatible);
}
void failIdentityMismatch() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::identityMismatch);
}

namespace {

void stepToEnd(CoreSQLite& database, CoreSQLiteStatement statement) {
    bool row = database.step(statement);
    // Released before the row is judged, so the throw below doesn't leave the lock held.
    database.releaseSharedLock();
    if (row) {
        failStorage();
    }
}

} // namespace

void execute(CoreSQLite& database, std::string_view sql, const Values& values) {
    stepToEnd(database, database.prepare(sql, values));
}

void executeLeavingOut(CoreSQLite& database, const CoreSQLite::TriggerEffects& leftOut,
                       std::string_view sql, const Values& values) {
    stepToEnd(database, database.prepareLeavingOut(leftOut, sql, values));
}

Query::Query(CoreSQLite& database, std::string_view sql, const Values& values)
    : database_(database), statement_(database.prepare(sql, values)) {}

// The inner block is what sets the order: left as a member, the statement would be destroyed only
// after this body, and so after the release.
Query::~Query() {
    // Finalise before the idle claim is released, so the statement no longer holds the read.
    { CoreSQLiteStatement finished = std::move(statement_); }
    database_.releaseSharedLock();
}

bool Query::next() {
    return database_.step(statement_);
}

void Query::rebind(const Values& values) {
    database_.reset(statement_, values);
}

std::uint64_t Query::u64(int column) {
    return database_.columnUInt64(statement_, column);
}

Bytes Query::bytes(int column) {
    return database_.columnBytes(statement_, column);
}

std::size_t Query::byteCount(int column) {
    // Gives the length without copying the value out; NULL counts as 0.
    return static_cast<std::size_t>(sqlite3_column_bytes(statement_.handle(), column));
}

// Tells NULL from a zero-length value, which bytes() reads alike.
bool Query::isNull(int column) {
    return database_.columnType(statement_, column) == SQLITE_NULL;
}

bool Query::isInteger(int column) {
    return database_.columnType(statement_, column) == SQLITE_INTEGER;
}

// No row gives nullopt, which stays distinct from a stored 0. The Query's destructor releases the
// lock on either return.
std::optional<std::uint64_t> optionalU64(CoreSQLite& database, std::string_view sql,
                                         const Values& values) {
    Query query(database, sql, values);
    if (!query.next()) {
        return std::nullopt;
    }
    return query.u64(0);
}

bool exists(CoreSQLite& database, std::string_view sql, const Values& values) {
    Query query(database, sql, values);
    return query.next();
}

} // namespace pelko::storage::rows
