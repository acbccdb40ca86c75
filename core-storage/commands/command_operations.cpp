// Core metadata: command reservation and receipt saves (the storage half of at-most-once
// delivery), host bindings, saved session records and replica retention gaps.

#include "core-storage/commands/command_operations.h"

#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/sqlite_rows.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/history/overview_storage.h"
#include "core-storage/replica/replica_operations.h"

namespace pelko::storage::commands {

namespace {

// The one lifecycle a new command row may start with; reserveCommand and the inserting branch of
// fullSaveAttempt both insist on it.
bool isFreshLifecycle(const CoreCommand& lifecycle) {
    return lifecycle.state == CoreCommand::State::uncertain && lifecycle.written == 0;
}

// Fields a later state may not change: host, digest, operation, total and a stored target.
void checkSameCommand(const CorePendingCommand& stored, const CorePendingCommand& next) {
    bool same = stored.host == next.host && stored.digest == next.digest &&
                stored.operation == next.operation &&
                stored.lifecycle.total == next.lifecycle.total;
    // A target may be added to a command stored without one. Once stored, it can be neither
    // dropped nor replaced.
    if (stored.target && (!next.target || *stored.target != *next.target)) {
        same = false;
    }
    if (!same) {
        rows::failIncompatible();
    }
}

// Passed with each command write below; the receipt index is then brought up to date by an
// explicit call in the same transaction.
const CoreSQLite::TriggerEffects kQueueingLeftOut{sql::receiptQueueTriggers,
                                                  sql::receiptQueueTables};

// validate computes the lifecycle that follows from the stored one, and the result must be exactly
// the requested state and count. The total is compared with the stored one, so a step cannot
// change it.
void checkTransition(const CorePendingCommand& stored, const CorePendingCommand& next) {
    CoreCommand result = stored.lifecycle.validate(next.lifecycle.state, next.lifecycle.written);
    if (result.state != next.lifecycle.state || result.written != next.lifecycle.written ||
        result.total != stored.lifecycle.total) {
        rows::failIncompatible();
    }
}

// Returns true when the row already equals the command or has been updated to it, and false when
// there is no row, which sends saveCommand on to the full save.
bool updateOnlyAttempt(CoreConversationDatabase& d, const CorePendingCommand& command,
                       const Bytes& key, const Bytes& record);
void fullSaveAttempt(CoreConversationDatabase& d, const CorePendingCommand& command,
                     const Bytes& key, const Bytes& record);

} // namespace

// Looks a command up by its encoded id and cross-checks the row: the host column, the id inside
// the record and the host of its target must all agree with each other and with `key`. No row is
// an empty result, not an error.
std::optional<CorePendingCommand> pendingCommand(CoreConversationDatabase& d, ByteView key) {
    d.assertOnStrand();
    rows::Query query(d.database(), sql::selectCommand, {rows::blob(key)});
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
    // The key must identify one row, so a second match is refused rather than ignored.
    if (query.next()) {
        rows::failIncompatible();
    }
    return command;
}

std::optional<CorePendingCommand> clientCommand(CoreConversationDatabase& d, const Uuid& id,
                                                const CoreIdentity& host) {
    auto command = pendingCommand(d, keys::command(id));
    // The host is compared only when a command was found, so an unknown id gives an empty result
    // and not a mismatch.
    if (command && command->host != host)
        rows::failIdentityMismatch();
    return command;
}

// Returns true only for the call that inserted the row. False means that the id was already taken,
// whatever state the stored command is in and whether or not it equals this one, so a caller can
// tell its own reservation from an earlier one.
bool reserveCommand(CoreConversationDatabase& d, const CorePendingCommand& command) {
    d.assertOnStrand();
    if (!isFreshLifecycle(command.lifecycle)) {
        rows::failIncompatible();
    }
    Bytes key = keys::command(command.id);
    Bytes record = keys::encode(command);
    return d.timedBoundary(runtime_timing::Boundary::reserve, [&] {
        return d.writeTransaction([&] {
            // Seeding comes before the insert and indexing after it, all in one transaction, so
            // the row and its index entry are kept or dropped together.
            receipts::seedReceiptIndex(d, command.host);
            if (pendingCommand(d, key)) {
                return false;
            }
            rows::executeLeavingOut(
                d.database(), kQueueingLeftOut, sql::insertCommand,
                {rows::blob(key), rows::blob(keys::identity(command.host)), rows::blob(record)});
            receipts::indexReceiptByKey(d, command);
            return true;
        });
    });
}

namespace {

bool updateOnlyAttempt(CoreConversationDatabase& d, const CorePendingCommand& command,
                       const Bytes& key, const Bytes& record) {
    // Tested before seeding, so an attempt without a row to update ends without touching the
    // index.
    if (!pendingCommand(d, key)) {
        return false;
    }
    receipts::seedReceiptIndex(d, command.host);
    // Read again after seeding, so the checks below and the reindexing work from the row as it
    // stands just before the write.
    auto stored = pendingCommand(d, key);
    if (!stored) {
        return false;
    }
    // Saving an identical command again succeeds here without a write and without asking whether
    // its state may follow itself.
    if (*stored == command) {
        return true;
    }
    checkSameCommand(*stored, command);
    checkTransition(*stored, command);
    rows::executeLeavingOut(
        d.database(), kQueueingLeftOut, sql::upsertCommand,
        {rows::blob(key), rows::blob(keys::identity(command.host)), rows::blob(record)});
    receipts::reindexReceipt(d, *stored, command);
    return true;
}

} // namespace

namespace {

// Unlike updateOnlyAttempt, this may create the row, but only with a fresh lifecycle. A receipt
// with, say, 5 bytes written for an id that is not stored fails instead of inventing a command
// that was never reserved.
void fullSaveAttempt(CoreConversationDatabase& d, const CorePendingCommand& command,
                     const Bytes& key, const Bytes& record) {
    receipts::seedReceiptIndex(d, command.host);
    auto stored = pendingCommand(d, key);
    if (stored) {
        checkSameCommand(*stored, command);
        checkTransition(*stored, command);
    } else if (!isFreshLifecycle(command.lifecycle)) {
        rows::failIncompatible();
    }
    rows::executeLeavingOut(
        d.database(), kQueueingLeftOut, sql::upsertCommand,
        {rows::blob(key), rows::blob(keys::identity(command.host)), rows::blob(record)});
    // `stored` still holds the record from before the upsert, which reindexReceipt needs beside
    // the new one; a row just created has no earlier state to pass.
    if (stored)
        receipts::reindexReceipt(d, *stored, command);
    else
        receipts::indexReceiptByKey(d, command);
}

} // namespace

// An advisory save first tries to update an existing row in an advisory transaction and falls back
// to an ordinary write transaction when there is none. An incompatible change throws out of the
// attempt and is not caught here. Without `advisory` the full save runs at once.
void saveCommand(CoreConversationDatabase& d, const CorePendingCommand& command, bool advisory) {
    d.assertOnStrand();
    Bytes key = keys::command(command.id);
    Bytes record = keys::encode(command);
    if (advisory) {
        bool done = d.timedBoundary(runtime_timing::Boundary::receipt, [&] {
            return d.advisoryWriteTransaction(
                [&] { return updateOnlyAttempt(d, command, key, record); });
        });
        if (done) {
            return;
        }
    }
    d.timedBoundary(runtime_timing::Boundary::receipt,
                    [&] { d.writeTransaction([&] { fullSaveAttempt(d, command, key, record); }); });
}

std::vector<CorePendingCommand> pendingCommands(CoreConversationDatabase& d,
                                                const std::optional<CoreIdentity>& host) {
    d.assertOnStrand();
    return d.readInScope([&] {
        std::vector<CorePendingCommand> commands;
        // Without a host the statement takes no parameters. Records are decoded as they stand,
        // without the key and host comparison that pendingCommand makes.
        rows::Query query = host ? rows::Query(d.database(), sql::commandsOfHost,
                                               {rows::blob(keys::identity(*host))})
                                 : rows::Query(d.database(), sql::allCommands);
        while (query.next()) {
            commands.push_back(keys::decode(query.bytes(0)));
        }
        return commands;
    });
}

std::optional<CoreIdentity> hostBinding(CoreConversationDatabase& d, std::string_view endpoint) {
    d.assertOnStrand();
    return d.readInScope([&]() -> std::optional<CoreIdentity> {
        rows::Query query(d.database(), sql::selectBinding, {rows::blob(endpoint)});
        if (!query.next()) {
            return std::nullopt;
        }
        return CoreIdentity(query.bytes(0));
    });
}

// Without `replace` the first binding wins: the same host again is a no-op and another host fails
// as an identity mismatch. With `replace` a different host overwrites the stored one.
void bindHost(CoreConversationDatabase& d, const std::optional<CoreIdentity>& host,
              std::string_view endpoint, bool replace) {
    d.assertOnStrand();
    // An absent host cannot be stored: the table requires 16 bytes, so it fails as `storage`.
    Bytes hostBytes = host ? keys::identity(*host) : Bytes{};
    // Reading first lets a binding that is already right return without opening a write
    // transaction.
    auto current = hostBinding(d, endpoint);
    if (!replace) {
        if (current) {
            if (host && *current == *host) {
                return;
            }
            rows::failIdentityMismatch();
        }
        d.writeTransaction([&] {
            // The first read was made outside this transaction, so the binding is read again and
            // the same rule applied before the insert.
            auto again = hostBinding(d, endpoint);
            if (again) {
                if (host && *again == *host) {
                    return;
                }
                rows::failIdentityMismatch();
            }
            rows::execute(d.database(), sql::insertBinding,
                          {rows::blob(endpoint), rows::blob(hostBytes)});
        });
        return;
    }
    // Nothing to do when the stored host is already the given one, or when there is neither a
    // binding nor a host.
    if ((current && host && *current == *host) || (!current && !host)) {
        return;
    }
    d.writeTransaction([&] {
        rows::execute(d.database(), sql::upsertBinding,
                      {rows::blob(endpoint), rows::blob(hostBytes)});
    });
}

void saveSession(CoreConversationDatabase& d, ByteView record, const CoreSessionTarget& target) {
    d.assertOnStrand();
    auto stored =
        d.readInScope([&] { return overview_storage::savedSessionRecord(d.database(), target); });
    // A record that is byte for byte the stored one needs no write. The four-iterator form of
    // std::equal also compares lengths, so a mere prefix does not count as equal.
    if (stored && std::equal(stored->begin(), stored->end(), record.begin(), record.end())) {
        return;
    }
    d.advisoryWriteTransaction([&] {
        rows::execute(d.database(), sql::upsertSavedSession,
                      {rows::blob(keys::target(target)), rows::blob(record)});
    });
}

std::vector<Bytes> savedSessions(CoreConversationDatabase& d) {
    d.assertOnStrand();
    return d.readInScope([&] {
        std::vector<Bytes> records;
        rows::Query query(d.database(), sql::allSavedSessions);
        while (query.next()) {
            records.push_back(query.bytes(0));
        }
        return records;
    });
}

void recordRetentionGap(CoreConversationDatabase& d, const CoreSessionTarget& target,
                        std::uint64_t sequence) {
    d.assertOnStrand();
    d.writeTransaction([&] {
        // A target without a cursor counts as being at 0.
        std::uint64_t saved = replica::readCursor(d, target).value_or(0);
        // The cursor may not move backwards: with 10 saved, a sequence of 7 is refused and nothing
        // is written.
        if (sequence < saved) {
            rows::failInvalidValue();
        }
        Bytes key = keys::target(target);
        // With 10 saved and a sequence of 15, the gap is stored as 10 and 15 and the cursor moves
        // to 15. Equal values leave no gap row, yet the cursor is still written, which creates it
        // at 0 for a new target given sequence 0.
        if (sequence > saved) {
            rows::execute(d.database(), sql::insertRetentionGap,
                          {rows::blob(key), rows::integer(saved), rows::integer(sequence)});
        }
        // Gap and cursor share the transaction, so the cursor cannot pass skipped entries without
        // the gap being on record.
        rows::execute(d.database(), sql::upsertCursor, {rows::blob(key), rows::integer(sequence)});
    });
}

} // namespace pelko::storage::commands
