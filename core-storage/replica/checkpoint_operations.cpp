// Projection checkpoints: one saved projection state per session target, only ever moving
// forward and never ahead of the replica's saved cursor.

#include "core-storage/replica/checkpoint_operations.h"

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/replica/replica_operations.h"

namespace pelko::storage::checkpoints {

namespace {

// The projection_checkpoints table enforces the same two byte limits in its CHECK clauses, so a
// change here needs a matching schema change.
constexpr std::size_t kMaxCheckpoint = 67'108'864;
constexpr std::size_t kMaxTerminal = 262'144;

} // namespace

// Reads the replica cursor and the checkpoint row in one read scope, so the two belong together.
// With no saved checkpoint the result still carries the cursor, or 0 if that row is missing too.
CoreProjectionCheckpointRead projectionCheckpoint(CoreConversationDatabase& d,
                                                  const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope([&] {
        CoreProjectionCheckpointRead read;
        read.replicaCursor = replica::readCursor(d, target).value_or(0);
        rows::Query query(d.database(), sql::selectCheckpoint, {rows::blob(keys::target(target))});
        if (!query.next()) {
            return read;
        }
        std::uint64_t cursor = query.u64(0);
        std::uint64_t omitted = query.u64(2);
        Bytes checkpoint = query.bytes(1);
        Bytes terminal = query.bytes(3);
        // Repeats the table's own constraints on the values read, so a row that breaks them fails
        // the read instead of being returned.
        if (cursor == 0 || checkpoint.empty() || checkpoint.size() > kMaxCheckpoint ||
            terminal.size() > kMaxTerminal) {
            rows::failInvalidValue();
        }
        read.checkpoint = CoreProjectionCheckpoint{target, cursor, std::move(checkpoint),
                                                   omitted == 1, std::move(terminal)};
        return read;
    });
}

bool saveProjectionCheckpoint(CoreConversationDatabase& d,
                              const CoreProjectionCheckpoint& checkpoint) {
    d.assertOnStrand();
    // Both checks and the upsert share one write transaction, so neither cursor can move between
    // being compared and the row being written.
    return d.writeTransaction([&] {
        Bytes key = keys::target(checkpoint.target);
        // A target with no cursor row counts as 0 and so refuses a checkpoint whose cursor is
        // above 0.
        std::uint64_t replica = replica::readCursor(d, checkpoint.target).value_or(0);
        if (checkpoint.cursor > replica) {
            rows::failInvalidValue();
        }
        auto stored =
            rows::optionalU64(d.database(), sql::selectCheckpointCursor, {rows::blob(key)});
        // An equal cursor passes and replaces the row. With 40 stored, 39 returns false and leaves
        // the row alone, while 40 or 41 is written.
        if (stored && *stored > checkpoint.cursor) {
            return false;
        }
        rows::execute(
            d.database(), sql::upsertCheckpoint,
            {rows::blob(key), rows::integer(checkpoint.cursor), rows::blob(checkpoint.checkpoint),
             rows::integer(checkpoint.omittedHistory ? 1 : 0), rows::blob(checkpoint.terminal)});
        return true;
    });
}

void deleteProjectionCheckpoint(CoreConversationDatabase& d, const CoreSessionTarget& target) {
    d.assertOnStrand();
    d.writeTransaction([&] {
        rows::execute(d.database(), sql::deleteCheckpoint, {rows::blob(keys::target(target))});
    });
}

} // namespace pelko::storage::checkpoints
