#pragma once

// What every reviewed journal does the same way on the caller's connection: ids in their key
// form, the end of a read, statements that must finish, the id a claim names, whether a command
// was just reserved or is still on its way, the once-only digest and the paging cursor.
//
//   execute(db, "UPDATE t SET digest=? WHERE id=?", {V::bytes(digest), V::bytes(idKey(id))});
//   if (!digestUnset(db, "SELECT digest IS NULL FROM t WHERE id=?", idKey(id))) ...

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>

namespace pelko::storage::journal {

// Looks a stored client command up by its key.
using CommandLookup = std::function<std::optional<CorePendingCommand>(ByteView key)>;

// An id's key form: the UTF-8 bytes of its upper-case text, also the key its command is stored
// under, so a journal row and its command are found with the same bytes.
Bytes idKey(const Uuid& id);
// The id a key-form column holds; CoreDatabaseError storage for anything else.
Uuid idOfKey(ByteView key);

// Releases an idle read claim once the statements of a read are finalised.
struct ReadEnd {
    CoreSQLite& database;
    ~ReadEnd() { database.releaseSharedLock(); }
};

// Runs `sql` once; a row instead of its end is CoreDatabaseError storage.
void execute(CoreSQLite& database, std::string_view sql,
             std::initializer_list<CoreSQLiteValue> values);

// The id in the first column of `sql`'s row, none without a row.
std::optional<Uuid> claimedID(CoreSQLite& database, std::string_view sql,
                              std::initializer_list<CoreSQLiteValue> values);

// Reserved just now: uncertain and nothing of it written yet.
bool freshlyReserved(const CorePendingCommand& command);
// Its outcome is still open: pending, partial or uncertain.
bool unsettled(const CorePendingCommand& command);
// Its outcome is known: dispatched or failed.
bool settled(const CorePendingCommand& command);

// Whether the digest `sql` selects ("SELECT digest IS NULL ... WHERE <key>=?") is still unset;
// false too when there is no row.
bool digestUnset(CoreSQLite& database, std::string_view sql, ByteView key);

// A page cursor must be a row id: CoreDatabaseError invalidValue above 2^63 - 1.
void requireCursor(std::optional<std::uint64_t> cursor);

} // namespace pelko::storage::journal
