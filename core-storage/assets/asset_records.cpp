/*
 * Keeps attachment records as encoded blobs in `client_assets` and ties them to the message
 * command that carries them. Reads decode the blob and compare the identity inside it with the key
 * the row was found by. Updates read the stored record again, compare it with what the caller
 * expects and then upsert, so the read and the write must sit in one transaction of the caller. A
 * message goes through checkMessageCommand before bindAssetsToMessage, which dereferences the
 * command's target without testing it.
 */
#include "core-storage/assets/asset_records.h"

#include "core-storage/sqlite/core_database_error.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_message.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko::storage {

namespace asset_storage {

namespace {

using V = CoreSQLiteValue;
using Case = CoreAssetErrorCase;

[[noreturn]] void fail(Case c) {
    throw CoreAssetError(c);
}

// A record with a discardCommandID but no discardedAt still counts as open, so a discard under way
// stays in the listing.
bool isOpen(const CoreAssetRecord& record) {
    return !record.messageCommandID && !record.discardedAt;
}

} // namespace

std::optional<CoreAssetRecord> assetRecord(CoreSQLite& database, const CoreIdentity& assetID,
                                           const CoreSessionTarget& target) {
    std::optional<CoreAssetRecord> record;
    {
        // The inner block ends the statement's life before the checks below and before the caller
        // goes on to write the same row.
        auto statement =
            database.prepare("SELECT record FROM client_assets WHERE target=? AND id=?",
                             {V::bytes(target.data()), V::bytes(assetID.data())});
        if (!database.step(statement))
            return std::nullopt;
        record = CoreAssetRecord::decode(database.columnBytes(statement, 0));
    }
    // The row was found by its key columns, while the blob carries its own target and id; a
    // difference means the two no longer describe the same attachment.
    if (record->target != target || record->assetID != assetID)
        fail(Case::changedAsset);
    record->validate();
    return record;
}

std::vector<CoreAssetRecord> assetRecords(CoreSQLite& database, const CoreSessionTarget& target) {
    std::vector<CoreAssetRecord> records;
    auto statement =
        database.prepare("SELECT record FROM client_assets WHERE target=? ORDER BY rowid",
                         {V::bytes(target.data())});
    while (database.step(statement)) {
        auto record = CoreAssetRecord::decode(database.columnBytes(statement, 0));
        // The checks come before the isOpen filter, so a damaged record fails the listing even
        // when it is bound or discarded and would have been left out.
        if (record.target != target)
            fail(Case::changedAsset);
        record.validate();
        if (isOpen(record))
            records.push_back(std::move(record));
    }
    return records;
}

void upsertAssetRecord(CoreSQLite& database, const CoreAssetRecord& record) {
    // DO UPDATE keeps the existing row and its rowid, so a record saved again holds its place in
    // the order assetRecords returns.
    auto statement = database.prepare(
        "INSERT INTO client_assets(target,id,record) VALUES(?,?,?) ON CONFLICT(target,id) DO "
        "UPDATE SET record=excluded.record",
        {V::bytes(record.target.data()), V::bytes(record.assetID.data()),
         V::bytes(record.encode())});
    // An INSERT without RETURNING yields no row, so a step that reports one is treated as a
    // storage error.
    if (database.step(statement))
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

void updateAssetRecord(CoreSQLite& database, const CoreAssetRecord& record,
                       const std::optional<CoreAssetRecord>& expected) {
    const auto stored = assetRecord(database, record.assetID, record.target);
    // Both sides may be empty, which is how a first record is created. An empty `expected` against
    // an existing row is a conflict, as is the reverse.
    if (stored != expected)
        fail(Case::storageConflict);
    // With no stored record the binding counts as empty, so a new record cannot arrive already
    // bound to a message.
    const std::optional<Uuid> bound = stored ? stored->messageCommandID : std::nullopt;
    if (record.messageCommandID != bound)
        fail(Case::changedAsset);
    // Once a discard has begun the record is frozen for this path, and this path cannot begin one
    // either.
    if ((stored && (stored->discardCommandID || stored->discardedAt)) || record.discardCommandID ||
        record.discardedAt)
        fail(Case::storageConflict);
    if (stored) {
        if (stored->source != record.source)
            fail(Case::changedAsset);
        // A descriptor may be learnt once and is fixed from then on.
        if (stored->descriptor && stored->descriptor != record.descriptor)
            fail(Case::changedAsset);
    }
    upsertAssetRecord(database, record);
}

std::optional<CorePendingCommand> storedCommand(CoreSQLite& database, const Uuid& id) {
    auto statement =
        database.prepare("SELECT record FROM client_commands WHERE id=?", {V::text(id.string())});
    if (!database.step(statement))
        return std::nullopt;
    return CorePendingCommand::fromJSON(json::parse(database.columnBytes(statement, 0)));
}

void checkMessageCommand(std::span<const CoreAssetDescriptor> attachments, std::string_view text,
                         const CorePendingCommand& command) {
    // The target is tested first because the digest below dereferences it.
    if (!command.target || command.operation != "session.message" ||
        command.lifecycle.state != CoreCommand::State::uncertain ||
        command.lifecycle.written != 0) {
        fail(Case::invalidProgress);
    }
    const auto digest = asset_message::digest(text, *command.target, attachments);
    if (command.digest != Bytes(digest.begin(), digest.end()))
        fail(Case::changedAsset);
}

void bindAssetsToMessage(CoreSQLite& database, std::span<const CoreAssetDescriptor> attachments,
                         const CorePendingCommand& command) {
    // A missing command reads as nullopt, which equals no command, so an unreserved one fails here
    // as well.
    if (storedCommand(database, command.id) != command)
        fail(Case::storageConflict);
    for (const auto& attachment : attachments) {
        auto record = assetRecord(database, attachment.assetID(), *command.target);
        // Accepting the same command id makes a repeated binding harmless; a different id is
        // refused.
        const bool bindable =
            record && record->descriptor == attachment && record->transfer &&
            record->transfer->phase == CoreAssetTransfer::Phase::ready &&
            !record->discardCommandID && !record->discardedAt &&
            (!record->messageCommandID || *record->messageCommandID == command.id);
        // Attachments are written one by one, so when the second of two fails the first is already
        // updated. The rollback of the caller's transaction has to undo it.
        if (!bindable)
            fail(Case::storageConflict);
        record->messageCommandID = command.id;
        upsertAssetRecord(database, *record);
    }
}

} // namespace asset_storage

} // namespace pelko::storage
