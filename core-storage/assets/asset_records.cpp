#include "core-storage/assets/asset_records.h"

#include "core/attachments/asset_error.h"
#include "core/attachments/asset_message.h"

namespace pelko::storage {

namespace CoreAssetStorage {

std::vector<CoreAssetRecord> assetRecords(CoreSQLite& database, const CoreSessionTarget& target) {
    std::vector<CoreAssetRecord> records;
    {
        auto statement =
            database.prepare("SELECT record FROM client_assets WHERE target=? ORDER BY rowid",
                             {CoreSQLiteValue::bytes(target.data())});
        while (database.step(statement)) {
            records.push_back(CoreAssetRecord::decode(database.columnBytes(statement, 0)));
        }
    }
    database.releaseSharedLock();
    return records;
}

namespace {

std::optional<CoreAssetRecord> assetRecord(CoreSQLite& database, const CoreSessionTarget& target,
                                           const CoreIdentity& id) {
    auto statement = database.prepare(
        "SELECT record FROM client_assets WHERE target=? AND id=?",
        {CoreSQLiteValue::bytes(target.data()), CoreSQLiteValue::bytes(id.data())});
    if (!database.step(statement))
        return std::nullopt;
    return CoreAssetRecord::decode(database.columnBytes(statement, 0));
}

void run(CoreSQLite& database, std::string_view sql, const CoreSQLiteValues& values = {}) {
    auto statement = database.prepare(sql, values);
    database.stepToDone(statement);
}

} // namespace

void recordMessageAssets(CoreSQLite& database, std::span<const CoreAssetDescriptor> attachments,
                         std::string_view text, const CorePendingCommand& command) {
    // Only a message reserved and not yet written may take attachments.
    if (!command.target || command.operation != "session.message" ||
        command.lifecycle.state != CoreCommand::State::uncertain ||
        command.lifecycle.written != 0) {
        throw CoreAssetError(CoreAssetErrorCase::invalidProgress);
    }
    const auto digest = CoreAssetMessage::digest(text, *command.target, attachments);
    if (command.digest != Bytes(digest.begin(), digest.end()))
        throw CoreAssetError(CoreAssetErrorCase::changedAsset);
    run(database, "BEGIN IMMEDIATE");
    try {
        for (const auto& attachment : attachments) {
            const CoreIdentity& id = attachment.assetID();
            auto record = assetRecord(database, *command.target, id);
            const bool open =
                record && !record->discardCommandID && !record->discardedAt &&
                (!record->messageCommandID || *record->messageCommandID == command.id);
            if (!open)
                throw CoreAssetError(CoreAssetErrorCase::storageConflict);
            record->messageCommandID = command.id;
            run(database, "UPDATE client_assets SET record=? WHERE target=? AND id=?",
                {CoreSQLiteValue::bytes(record->encode()),
                 CoreSQLiteValue::bytes(command.target->data()),
                 CoreSQLiteValue::bytes(id.data())});
        }
        database.commit();
    } catch (...) {
        try {
            run(database, "ROLLBACK");
        } catch (const Error&) {
            // A commit that SQLite ended anyway leaves nothing to roll back; the first failure
            // is the one to report.
        }
        throw;
    }
}

} // namespace CoreAssetStorage

} // namespace pelko::storage
