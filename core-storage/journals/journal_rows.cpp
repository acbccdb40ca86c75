/*
 * Shared steps for journals that keep their rows in SQLite: converting ids to and from key bytes,
 * running single statements and sorting commands by lifecycle state. The functions hold no state
 * and work on the connection passed in.
 */
#include "core-storage/journals/journal_rows.h"

#include "core-storage/sqlite/core_database_error.h"

#include <limits>

namespace pelko::storage::journal {

using State = CoreCommand::State;

Bytes idKey(const Uuid& id) {
    return toBytes(id.string());
}

Uuid idOfKey(ByteView key) {
    const std::string_view text(reinterpret_cast<const char*>(key.data()), key.size());
    auto id = Uuid::parse(text);
    // Text that does not parse means a damaged row, so it is reported as a storage error, not as a
    // missing id.
    if (!id)
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    return *id;
}

void execute(CoreSQLite& database, std::string_view sql,
             std::initializer_list<CoreSQLiteValue> values) {
    auto statement = database.prepare(sql, values);
    database.stepToDone(statement);
}

std::optional<Uuid> claimedID(CoreSQLite& database, std::string_view sql,
                              std::initializer_list<CoreSQLiteValue> values) {
    // Declared before the statement, so it is destroyed after it: the shared lock is released only
    // once the statement is gone.
    ReadEnd end{database};
    auto statement = database.prepare(sql, values);
    if (!database.step(statement))
        return std::nullopt;
    return idOfKey(database.columnBytes(statement, 0));
}

bool freshlyReserved(const CorePendingCommand& command) {
    return command.lifecycle.state == State::uncertain && command.lifecycle.written == 0;
}

bool unsettled(const CorePendingCommand& command) {
    const auto state = command.lifecycle.state;
    return state == State::pending || state == State::partial || state == State::uncertain;
}

bool settled(const CorePendingCommand& command) {
    const auto state = command.lifecycle.state;
    return state == State::dispatched || state == State::failed;
}

bool digestUnset(CoreSQLite& database, std::string_view sql, ByteView key) {
    ReadEnd end{database};
    auto statement = database.prepare(sql, {CoreSQLiteValue::bytes(key)});
    // The && keeps the column from being read when the step gave no row.
    return database.step(statement) && database.columnUInt64(statement, 0) == 1;
}

void requireCursor(std::optional<std::uint64_t> cursor) {
    // SQLite row ids are signed 64-bit, so 2^63 is the first value refused.
    constexpr auto kLargestRowID =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (cursor && *cursor > kLargestRowID)
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}

} // namespace pelko::storage::journal
