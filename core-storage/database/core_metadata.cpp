// Core metadata: command reservation and receipt saves (the storage half of at-most-once
// delivery), host bindings, saved session records and replica retention gaps.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/history/overview_storage.h"

namespace pelko::storage {

namespace {

// The only lifecycle a new row may start with. reserveCommand and the insert path of
// fullSaveAttempt refuse any other, so a command with bytes already written cannot appear without
// an earlier record.
bool isFreshLifecycle(const CoreCommand& lifecycle) {
    return lifecycle.state == CoreCommand::State::uncertain && lifecycle.written == 0;
}

// Fields a later state may not change: host, digest, operation, total and a stored target.
void checkSameCommand(const CorePendingCommand& stored, const CorePendingCommand& next) {
    bool same = stored.host == next.host && stored.digest == next.digest &&
                stored.operation == next.operation &&
                stored.lifecycle.total == next.lifecycle.total;
    // A target may be added to a command stored without one, but not dropped or changed: none to T
    // passes, while T to none and T to U fail.
    if (stored.target && (!next.target || *stored.target != *next.target)) {
        same = false;
    }
    if (!same) {
        rows::failIncompatible();
    }
}

// Any write that uses this must update the receipt index itself in the same transaction, or the
// index would miss the change.
const CoreSQLite::TriggerEffects kQueueingLeftOut{sql::receiptQueueTriggers,
                                                  sql::receiptQueueTables};

// validate may hand back a lifecycle other than the one asked for. Only an exact match of state
// and written count passes, with the stored total unchanged.
void checkTransition(const CorePendingCommand& stored, const CorePendingCommand& next) {
    CoreCommand result = stored.lifecycle.validate(next.lifecycle.state, next.lifecycle.written);
    if (result.state != next.lifecycle.state || result.written != next.lifecycle.written ||
        result.total != stored.lifecycle.total) {
        rows::failIncompatible();
    }
}

} // namespace

// Cross-checks the row before returning it: the host column against the record's host, the key
// against the id inside the record, and the target's host against the command's. It opens no
// transaction, so callers that act on the answer must already be in one.
std::optional<CorePendingCommand> CoreConversationDatabase::pendingCommand(ByteView key) {
    assertOnStrand();
    rows::Query query(*database_, sql::selectCommand, {rows::blob(key)});
    if (!query.next()) {
        return std::nullopt;
    }
    Bytes host = query.bytes(0);
    CorePendingCommand command = keys::decode(query.bytes(1));
    Bytes idText = keys::command(command.id);
    bool consistent = host == keys::identity(command.host) &&
                      std::equal(idText.begin(), idText.end(), key.begin(), key.end()) &&
                      (!command.target || command.target->host == command.host);
    if (!consistent) {
        rows::failIdentityMismatch();
    }
    // A second row for one id is treated as a broken table, not as a choice between records.
    if (query.next()) {
        rows::failIncompatible();
    }
    return command;
}

std::optional<CorePendingCommand>
CoreConversationDatabase::clientCommand(const Uuid& id, const CoreIdentity& host) {
    auto command = pendingCommand(keys::command(id));
    // An id that exists under another host is an error, not an empty result.
    if (command && command->host != host)
        rows::failIdentityMismatch();
    return command;
}

// Returns true only when this call inserted the row. An id already present gives false and leaves
// the stored record untouched, even if the two differ.
bool CoreConversationDatabase::reserveCommand(const CorePendingCommand& command) {
    assertOnStrand();
    if (!isFreshLifecycle(command.lifecycle)) {
        rows::failIncompatible();
    }
    // Encoding before the transaction opens keeps the write lock short, and an encoding error
    // leaves nothing to roll back.
    Bytes key = keys::command(command.id);
    Bytes record = keys::encode(command);
    return timedBoundary(CoreRuntimeTiming::Boundary::reserve, [&] {
        return writeTransaction([&] {
            // Comes before the insert so that the backlog ceiling, taken from the highest rowid,
            // does not cover the new row. With a highest rowid of 40 the backlog ends at 40, and
            // the new command is indexed directly below.
            seedReceiptProgress(command.host);
            // Checked under the write lock, so no other connection can insert the same id between
            // this check and the insert.
            if (pendingCommand(key)) {
                return false;
            }
            rows::executeLeavingOut(
                *database_, kQueueingLeftOut, sql::insertCommand,
                {rows::blob(key), rows::blob(keys::identity(command.host)), rows::blob(record)});
            indexReceiptByKey(command);
            return true;
        });
    });
}

// Returns false when the command has no row, which sends saveCommand on to the durable save.
// Returns true when the row was updated or already equals the command.
bool CoreConversationDatabase::updateOnlyAttempt(const CorePendingCommand& command,
                                                 const Bytes& key, const Bytes& record) {
    // Looked up before seeding, so a missing command ends the attempt before anything is written.
    if (!pendingCommand(key)) {
        return false;
    }
    seedReceiptProgress(command.host);
    auto stored = pendingCommand(key);
    if (!stored) {
        return false;
    }
    // An identical record needs no transition check, no rewrite and no index work.
    if (*stored == command) {
        return true;
    }
    checkSameCommand(*stored, command);
    checkTransition(*stored, command);
    rows::executeLeavingOut(
        *database_, kQueueingLeftOut, sql::upsertCommand,
        {rows::blob(key), rows::blob(keys::identity(command.host)), rows::blob(record)});
    reindexReceipt(*stored, command);
    return true;
}

// Unlike updateOnlyAttempt this may create the row, though only from a fresh lifecycle. An
// existing row passes the same two checks as there.
void CoreConversationDatabase::fullSaveAttempt(const CorePendingCommand& command, const Bytes& key,
                                               const Bytes& record) {
    seedReceiptProgress(command.host);
    auto stored = pendingCommand(key);
    if (stored) {
        checkSameCommand(*stored, command);
        checkTransition(*stored, command);
    } else if (!isFreshLifecycle(command.lifecycle)) {
        rows::failIncompatible();
    }
    // On conflict the upsert replaces only the record. The host column stays right because
    // checkSameCommand has already refused a different host.
    rows::executeLeavingOut(
        *database_, kQueueingLeftOut, sql::upsertCommand,
        {rows::blob(key), rows::blob(keys::identity(command.host)), rows::blob(record)});
    if (stored)
        reindexReceipt(*stored, command);
    else
        indexReceiptByKey(command);
}

// An advisory save first tries an update under the relaxed commit. If no row exists it repeats as
// a durable write, so a command's first row is committed durably. An exception from the first
// attempt leaves at once, without the second.
void CoreConversationDatabase::saveCommand(const CorePendingCommand& command, bool advisory) {
    assertOnStrand();
    Bytes key = keys::command(command.id);
    Bytes record = keys::encode(command);
    if (advisory) {
        bool done = timedBoundary(CoreRuntimeTiming::Boundary::receipt, [&] {
            return advisoryWriteTransaction(
                [&] { return updateOnlyAttempt(command, key, record); });
        });
        if (done) {
            return;
        }
    }
    timedBoundary(CoreRuntimeTiming::Boundary::receipt,
                  [&] { writeTransaction([&] { fullSaveAttempt(command, key, record); }); });
}

std::vector<CorePendingCommand>
CoreConversationDatabase::pendingCommands(const std::optional<CoreIdentity>& host) {
    assertOnStrand();
    return readInScope([&] {
        std::vector<CorePendingCommand> commands;
        // Without a host the list covers every host; both statements return rows in rowid order.
        rows::Query query =
            host ? rows::Query(*database_, sql::commandsOfHost, {rows::blob(keys::identity(*host))})
                 : rows::Query(*database_, sql::allCommands);
        while (query.next()) {
            commands.push_back(keys::decode(query.bytes(0)));
        }
        return commands;
    });
}

std::optional<CoreIdentity> CoreConversationDatabase::hostBinding(std::string_view endpoint) {
    assertOnStrand();
    return readInScope([&]() -> std::optional<CoreIdentity> {
        rows::Query query(*database_, sql::selectBinding, {rows::blob(endpoint)});
        if (!query.next()) {
            return std::nullopt;
        }
        return CoreIdentity(query.bytes(0));
    });
}

// Without replace, an existing binding is accepted only if it already names this host. With
// replace, it is overwritten.
void CoreConversationDatabase::bindHost(const std::optional<CoreIdentity>& host,
                                        std::string_view endpoint, bool replace) {
    assertOnStrand();
    // An absent host cannot be stored: the table requires 16 bytes, so it fails as `storage`.
    Bytes hostBytes = host ? keys::identity(*host) : Bytes{};
    auto current = hostBinding(endpoint);
    if (!replace) {
        if (current) {
            if (host && *current == *host) {
                return;
            }
            rows::failIdentityMismatch();
        }
        writeTransaction([&] {
            // The check above ran in an earlier read, so another connection may have bound the
            // endpoint since. This one runs under the write lock and decides; hostBinding joins
            // the open transaction through metadataScope_.
            auto again = hostBinding(endpoint);
            if (again) {
                if (host && *again == *host) {
                    return;
                }
                rows::failIdentityMismatch();
            }
            rows::execute(*database_, sql::insertBinding,
                          {rows::blob(endpoint), rows::blob(hostBytes)});
        });
        return;
    }
    // Nothing would change when the hosts are equal or both absent. An absent host does not remove
    // an existing binding: its empty bytes go on to the upsert.
    if ((current && host && *current == *host) || (!current && !host)) {
        return;
    }
    writeTransaction([&] {
        rows::execute(*database_, sql::upsertBinding,
                      {rows::blob(endpoint), rows::blob(hostBytes)});
    });
}

void CoreConversationDatabase::saveSession(ByteView record, const CoreSessionTarget& target) {
    assertOnStrand();
    // Comparing with the stored bytes first means an unchanged record costs a read and no write
    // transaction.
    auto stored =
        readInScope([&] { return CoreOverviewStorage::savedSessionRecord(*database_, target); });
    if (stored && std::equal(stored->begin(), stored->end(), record.begin(), record.end())) {
        return;
    }
    advisoryWriteTransaction([&] {
        rows::execute(*database_, sql::upsertSavedSession,
                      {rows::blob(keys::target(target)), rows::blob(record)});
    });
}

std::vector<Bytes> CoreConversationDatabase::savedSessions() {
    assertOnStrand();
    return readInScope([&] {
        std::vector<Bytes> records;
        rows::Query query(*database_, sql::allSavedSessions);
        while (query.next()) {
            records.push_back(query.bytes(0));
        }
        return records;
    });
}

// Moves the cursor to sequence and records what was skipped. With a saved cursor of 10, sequence
// 15 stores the gap 10 to 15 and cursor 15, sequence 10 stores no gap, and sequence 9 fails.
void CoreConversationDatabase::recordRetentionGap(const CoreSessionTarget& target,
                                                  std::uint64_t sequence) {
    assertOnStrand();
    writeTransaction([&] {
        // A target without a cursor counts as 0, so its first gap starts there.
        std::uint64_t saved = readCursor(target).value_or(0);
        if (sequence < saved) {
            rows::failInvalidValue();
        }
        Bytes key = keys::target(target);
        if (sequence > saved) {
            rows::execute(*database_, sql::insertRetentionGap,
                          {rows::blob(key), rows::integer(saved), rows::integer(sequence)});
        }
        // Shares the gap's transaction, so the cursor cannot move past skipped events while the
        // gap goes unrecorded.
        rows::execute(*database_, sql::upsertCursor, {rows::blob(key), rows::integer(sequence)});
    });
}

} // namespace pelko::storage
