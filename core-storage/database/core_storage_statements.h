/*
 * Holds SQL as constant text with values bound by position, so the order of placeholders is a
 * contract with the calling code. Some constants are fragments that must be joined before they can
 * be prepared. The receipt statements keep two kinds of outstanding work per host, a rowid range
 * still to be indexed and a queue of changed commands, and the index counts as ready once both are
 * used up.
 */
#pragma once

// The SQL the client database actor runs. Kept in one place so that a change of a table shows up
// next to every statement that touches it.

#include <array>
#include <string_view>

namespace pelko::storage::sql {

inline constexpr const char* beginImmediate = "BEGIN IMMEDIATE";
inline constexpr const char* beginDeferred = "BEGIN";
inline constexpr const char* commit = "COMMIT";
inline constexpr const char* rollback = "ROLLBACK";
// COUNT yields a row even for an empty schema, so a missing row means failure. Reading the schema
// is also what makes a deferred transaction take its snapshot.
inline constexpr const char* schemaCount = "SELECT COUNT(*) FROM sqlite_schema";

// Replica store.
inline constexpr const char* selectCursor = "SELECT sequence FROM cursors WHERE target=?";
// Has no conflict clause, so a clash with a constraint is an error and does not replace the stored
// event.
inline constexpr const char* insertEvent =
    "INSERT INTO events(target,sequence,message,kind,data) VALUES(?,?,?,?,?)";
inline constexpr const char* upsertCursor =
    "INSERT INTO cursors(target,sequence) VALUES(?,?) ON CONFLICT(target) DO UPDATE SET "
    "sequence=excluded.sequence";
inline constexpr const char* selectStoredEvent =
    "SELECT message,kind,data FROM events WHERE target=? AND sequence=?";
// Stops after the column name; the forward or backward fragment adds the comparison, order and
// limit. Both bounds are exclusive: 20 continues with 21 and up, or with 19 and down.
inline constexpr const char* eventPageHead =
    "SELECT sequence,message,kind,data FROM events WHERE target=? AND sequence";
inline constexpr const char* eventPageForward = ">? ORDER BY sequence LIMIT ?";
// Rows arrive highest sequence first, so a caller that needs ascending events must reverse them.
inline constexpr const char* eventPageBackward = "<? ORDER BY sequence DESC LIMIT ?";
// The left join keeps the cursor row when no event matches: one row with sequence 0 and null event
// columns means a cursor without events, and no row means no cursor. The range tests belong to ON,
// because in WHERE they would drop that row.
inline constexpr const char* savedPageHead =
    "WITH saved_boundary AS (SELECT target,sequence AS cursor FROM cursors WHERE target=?) "
    "SELECT saved_boundary.cursor,COALESCE(events.sequence,0),events.message,events.kind,"
    "events.data FROM saved_boundary LEFT JOIN events ON events.target=saved_boundary.target AND "
    "events.sequence>? AND events.sequence<=saved_boundary.cursor";
// Continues the ON clause of the head, so it has to come before the tail. After 10, with cursor 50
// and upper bound 30, the page covers 11 to 30.
inline constexpr const char* savedPageUpper = " AND events.sequence<=?";
inline constexpr const char* savedPageTail = " ORDER BY events.sequence LIMIT ?";
// Descending order makes the limit keep the newest events. Events stored above the cursor are left
// out.
inline constexpr const char* latestSavedPage =
    "WITH saved_boundary AS (SELECT target,sequence AS cursor FROM cursors WHERE target=?) "
    "SELECT saved_boundary.cursor,COALESCE(events.sequence,0),events.message,events.kind,"
    "events.data FROM saved_boundary LEFT JOIN events ON events.target=saved_boundary.target AND "
    "events.sequence<=saved_boundary.cursor ORDER BY events.sequence DESC LIMIT ?";

// Core metadata.
inline constexpr const char* selectCommand = "SELECT host,record FROM client_commands WHERE id=?";
inline constexpr const char* insertCommand =
    "INSERT INTO client_commands(id,host,record) VALUES(?,?,?)";
// DO UPDATE keeps the existing rowid, unlike a replace, so a saved command holds its place in
// rowid order and in the index backlog.
inline constexpr const char* upsertCommand =
    "INSERT INTO client_commands(id,host,record) VALUES(?,?,?) ON CONFLICT(id) DO UPDATE SET "
    "record=excluded.record";
inline constexpr const char* commandsOfHost =
    "SELECT record FROM client_commands WHERE host=? ORDER BY rowid";
inline constexpr const char* allCommands = "SELECT record FROM client_commands ORDER BY rowid";
inline constexpr const char* selectBinding = "SELECT host FROM host_bindings WHERE endpoint=?";
inline constexpr const char* insertBinding = "INSERT INTO host_bindings(endpoint,host) VALUES(?,?)";
inline constexpr const char* upsertBinding =
    "INSERT INTO host_bindings(endpoint,host) VALUES(?,?) ON CONFLICT(endpoint) DO UPDATE SET "
    "host=excluded.host";
inline constexpr const char* upsertSavedSession =
    "INSERT INTO saved_sessions(target,record) VALUES(?,?) ON CONFLICT(target) DO UPDATE SET "
    "record=excluded.record";
inline constexpr const char* allSavedSessions = "SELECT record FROM saved_sessions ORDER BY rowid";
// OR IGNORE skips a row that clashes with a recorded gap, so repeating it is not an error.
inline constexpr const char* insertRetentionGap =
    "INSERT OR IGNORE INTO replica_retention_gaps(target,after_cursor,through_cursor) "
    "VALUES(?,?,?)";

// Receipt index.
inline constexpr const char* seedProgress =
    "INSERT OR IGNORE INTO receipt_index_progress(host,through,ceiling) SELECT "
    "?,0,COALESCE(MAX(rowid),0) FROM client_commands";
// Replaces every column but the key on conflict, so one statement serves both first indexing and
// later correction.
inline constexpr const char* upsertReceipt =
    "INSERT INTO receipt_index(command,ordinal,host,target,logical_target,operation,state) "
    "VALUES(?,?,?,?,?,?,?) ON CONFLICT(command) DO UPDATE SET ordinal=excluded.ordinal,"
    "host=excluded.host,target=excluded.target,logical_target=excluded.logical_target,"
    "operation=excluded.operation,state=excluded.state";
// While an entry remains queued for a host, receiptReady returns nothing for it.
inline constexpr const char* deleteDirty = "DELETE FROM receipt_index_dirty WHERE command=?";
inline constexpr const char* receiptIndexed = "SELECT 1 FROM receipt_index WHERE command=?";
inline constexpr const char* updateReceiptState =
    "UPDATE receipt_index SET state=? WHERE command=?";
// Needed because a command stored without a target may gain one later; both target columns must
// then change along with the state.
inline constexpr const char* updateReceiptTargetAndState =
    "UPDATE receipt_index SET target=?,logical_target=?,state=? WHERE command=?";
// The triggers that queue a written command for the receipt index, and the tables they touch:
// left out of this client's own command writes, which index the command in the same
// transaction (the queued row and the dropped index row would only be undone at once).
inline constexpr std::array<std::string_view, 2> receiptQueueTriggers{"receipt_index_insert",
                                                                      "receipt_index_update"};
inline constexpr std::array<std::string_view, 2> receiptQueueTables{"receipt_index",
                                                                    "receipt_index_dirty"};
inline constexpr const char* commandRowid = "SELECT rowid FROM client_commands WHERE id=?";
// The constant 0 stands where backlogRows returns its already-indexed flag, giving both queries
// the same five columns. The join passes over queue entries whose command no longer exists.
inline constexpr const char* dirtyRows =
    "SELECT c.rowid,c.id,c.host,c.record,0 FROM receipt_index_dirty d JOIN client_commands c ON "
    "c.id=d.command WHERE d.host=? ORDER BY d.ordinal LIMIT ?";
// Walks rowids above through and up to ceiling across all hosts, because the ceiling is taken over
// the whole table. Only unindexed rows of this host carry their record; others return an empty
// blob and just let progress advance. With through 20, ceiling 40 and limit 10, a table without
// gaps yields 21 to 30.
inline constexpr const char* backlogRows =
    "SELECT c.rowid,c.id,c.host,CASE WHEN c.host=p.host AND i.command IS NULL THEN c.record ELSE "
    "X'' END,i.command IS NOT NULL FROM receipt_index_progress p JOIN client_commands c ON "
    "c.rowid>p.through AND c.rowid<=p.ceiling LEFT JOIN receipt_index i ON i.command=c.id WHERE "
    "p.host=? ORDER BY c.rowid LIMIT ?";
// Closes the range even when the last rowids below the ceiling no longer exist.
inline constexpr const char* progressDone =
    "UPDATE receipt_index_progress SET through=ceiling WHERE host=?";
// The bound value is where the next backlogRows resumes, exclusive, so it must not pass a row
// still to be indexed.
inline constexpr const char* progressThrough =
    "UPDATE receipt_index_progress SET through=? WHERE host=?";
// A host without a progress row gives no result and so counts as not ready.
inline constexpr const char* receiptReady =
    "SELECT 1 FROM receipt_index_progress p WHERE p.host=? AND p.through>=p.ceiling AND NOT "
    "EXISTS(SELECT 1 FROM receipt_index_dirty d WHERE d.host=p.host) LIMIT 1";
// Ends at WHERE and needs a condition over alias i, the form CoreReceiptQuery::whereClause
// produces.
inline constexpr const char* receiptExistsHead = "SELECT 1 FROM receipt_index i WHERE ";
// Starts with AND, so it must follow a complete condition; a top-level OR before it would need
// parentheses.
inline constexpr const char* unreviewedTail =
    " AND NOT EXISTS(SELECT 1 FROM reviewed_decisions r WHERE r.command=i.command) LIMIT 1";
inline constexpr const char* receiptPageHead =
    "SELECT i.ordinal,c.id,c.host,c.record FROM receipt_index i JOIN client_commands c ON "
    "c.id=i.command WHERE ";

// Projection checkpoints.
inline constexpr const char* selectCheckpoint =
    "SELECT cursor,checkpoint,omitted,terminal FROM projection_checkpoints WHERE target=?";
// Reads the cursor alone, without loading the checkpoint itself.
inline constexpr const char* selectCheckpointCursor =
    "SELECT cursor FROM projection_checkpoints WHERE target=?";
// Replaces all columns together, so a cursor is not left beside an older checkpoint.
inline constexpr const char* upsertCheckpoint =
    "INSERT INTO projection_checkpoints(target,cursor,checkpoint,omitted,terminal) "
    "VALUES(?,?,?,?,?) ON CONFLICT(target) DO UPDATE SET cursor=excluded.cursor,"
    "checkpoint=excluded.checkpoint,omitted=excluded.omitted,terminal=excluded.terminal";
inline constexpr const char* deleteCheckpoint = "DELETE FROM projection_checkpoints WHERE target=?";

// Session restore batch.
inline constexpr const char* submittedReceipts =
    "SELECT i.ordinal,c.record FROM submitted_drafts d JOIN receipt_index i ON "
    "i.command=d.command JOIN client_commands c ON c.id=i.command WHERE d.target=?1 AND "
    "i.ordinal>?3 UNION SELECT i.ordinal,c.record FROM draft_review_holds h JOIN receipt_index i "
    "ON i.command=h.command JOIN client_commands c ON c.id=i.command WHERE h.target=?2 AND "
    "i.target=?1 AND i.ordinal>?3 ORDER BY ordinal LIMIT 128";

} // namespace pelko::storage::sql
