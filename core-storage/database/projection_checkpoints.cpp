// Projection checkpoints: one saved projection state per session target, only ever moving
// forward and never ahead of the replica's saved cursor.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"

namespace pelko::storage {

namespace {

// Size limits in bytes, 64 MiB for the checkpoint and 256 KiB for the terminal data.
// projectionCheckpoint applies them to the stored row; a value of exactly the limit passes.
constexpr std::size_t kMaxCheckpoint = 67'108'864;
constexpr std::size_t kMaxTerminal = 262'144;

} // namespace

CoreProjectionCheckpointRead
CoreConversationDatabase::projectionCheckpoint(const CoreSessionTarget& target) {
    assertOnStrand();
    return readInScope([&] {
        CoreProjectionCheckpointRead read;
        // Set before the checkpoint is looked up, so a caller gets the replica's cursor even when
        // no checkpoint exists. A target without a saved cursor reads as 0.
        read.replicaCursor = readCursor(target).value_or(0);
        rows::Query query(*database_, sql::selectCheckpoint, {rows::blob(keys::target(target))});
        if (!query.next()) {
            return read;
        }
        std::uint64_t cursor = query.u64(0);
        std::uint64_t omitted = query.u64(2);
        Bytes checkpoint = query.bytes(1);
        Bytes terminal = query.bytes(3);
        // A row with a zero cursor or an empty checkpoint is refused as invalidValue, while empty
        // terminal data is accepted.
        if (cursor == 0 || checkpoint.empty() || checkpoint.size() > kMaxCheckpoint ||
            terminal.size() > kMaxTerminal) {
            rows::failInvalidValue();
        }
        read.checkpoint = CoreProjectionCheckpoint{target, cursor, std::move(checkpoint),
                                                   omitted == 1, std::move(terminal)};
        return read;
    });
}

// With the replica at 40 and a stored checkpoint at 30, saving 45 throws invalidValue, saving 25
// returns false and changes nothing, and saving 30 or 35 writes and returns true. Both cursors are
// read inside the write transaction, so they are compared in the same transaction that writes.
bool CoreConversationDatabase::saveProjectionCheckpoint(
    const CoreProjectionCheckpoint& checkpoint) {
    assertOnStrand();
    return writeTransaction([&] {
        Bytes key = keys::target(checkpoint.target);
        std::uint64_t replica = readCursor(checkpoint.target).value_or(0);
        if (checkpoint.cursor > replica) {
            rows::failInvalidValue();
        }
        auto stored = rows::optionalU64(*database_, sql::selectCheckpointCursor, {rows::blob(key)});
        if (stored && *stored > checkpoint.cursor) {
            return false;
        }
        rows::execute(
            *database_, sql::upsertCheckpoint,
            {rows::blob(key), rows::integer(checkpoint.cursor), rows::blob(checkpoint.checkpoint),
             rows::integer(checkpoint.omittedHistory ? 1 : 0), rows::blob(checkpoint.terminal)});
        return true;
    });
}

// Once the row is gone, the next save finds no stored cursor to compare with, so a lower cursor is
// accepted again as long as it doesn't pass the replica's.
void CoreConversationDatabase::deleteProjectionCheckpoint(const CoreSessionTarget& target) {
    assertOnStrand();
    writeTransaction([&] {
        rows::execute(*database_, sql::deleteCheckpoint, {rows::blob(keys::target(target))});
    });
}

} // namespace pelko::storage
