/*
 * Moves an attachment record through its discard: reserve a command, then settle it as discarded
 * or restored, or discard a staged file directly without a command. Every transition first checks
 * the caller's record against the stored one, and those with a command check that too, before
 * anything is written. The final step deletes the cached bytes but keeps the record, stamped with
 * the time of discard. The functions open no transaction themselves, so the caller's must cover
 * the checks and the writes together.
 */
#include "core-storage/assets/asset_discard.h"

#include "core-storage/assets/asset_content.h"
#include "core-storage/assets/asset_records.h"
#include "core/attachments/asset_error.h"
#include "core/attachments/asset_operation.h"
#include "core/attachments/asset_policy.h"

namespace pelko::storage {

namespace asset_discards {

namespace {

using Case = CoreAssetErrorCase;
using State = CoreCommand::State;

[[noreturn]] void fail(Case c) {
    throw CoreAssetError(c);
}

// The host method of the step the record's pending command carries.
std::string_view expectedOperation(const CoreAssetRecord& record) {
    // Without a pending transfer step, the command the record waits for is taken to be the host
    // import.
    if (!record.transfer || !record.transfer->pending)
        return wireName(CoreAssetOperation::hostImport);
    return wireName(*record.transfer->pending);
}

// A command counts as reserved while its outcome is uncertain and no byte of it has been written.
bool asReserved(const CorePendingCommand& command) {
    return command.lifecycle.state == State::uncertain && command.lifecycle.written == 0;
}

CoreAssetRecord discarded(CoreSQLite& database, CoreAssetRecord result, json::Date now) {
    result.discardedAt = now;
    // Validated before the deletion, so a record that cannot be saved stops the discard early. The
    // stamped record stays behind and makes `ensureAssetContent` refuse the attachment from then
    // on.
    result.validate();
    asset_content::deleteAssetContent(database, result);
    asset_storage::upsertAssetRecord(database, result);
    return result;
}

} // namespace

void checkStoredAssetRecord(CoreSQLite& database, const CoreAssetRecord& record) {
    record.validate();
    if (record.messageCommandID)
        fail(Case::storageConflict);
    // A record that is not stored at all also compares unequal, so it ends as storageConflict too.
    if (asset_storage::assetRecord(database, record.assetID, record.target) != record)
        fail(Case::storageConflict);
    if (!record.pendingCommandID)
        return;
    const auto command = asset_storage::storedCommand(database, *record.pendingCommandID);
    // Either final state will do, dispatched or failed, as the command can then no longer change
    // the attachment under the discard. A missing command, or one for another target, host or
    // operation, counts as unsettled.
    const bool settled = command && command->target == record.target &&
                         command->host == record.target.host &&
                         command->operation == expectedOperation(record) &&
                         (command->lifecycle.state == State::dispatched ||
                          command->lifecycle.state == State::failed);
    if (!settled)
        fail(Case::discardPending);
}

void checkAssetDiscardCommand(CoreSQLite& database, const CorePendingCommand& command,
                              const CoreAssetRecord& record) {
    if (command.target != record.target || command.host != record.target.host ||
        command.operation != "asset.discard" || command.lifecycle.total != 0)
        fail(Case::storageConflict);
    // The digest is recomputed from the record's target and asset id, which ties the command to
    // this attachment: a discard reserved for another one has a different digest.
    const auto digest = asset_policy::mutationDigest(CoreAssetOperation::discard, record.target,
                                                     record.assetID, nullptr, 0, {}, "");
    if (command.digest != Bytes(digest.begin(), digest.end()))
        fail(Case::storageConflict);
    // The whole command is compared, lifecycle included, so a caller must have stored the
    // command's latest state before it calls.
    if (asset_storage::storedCommand(database, command.id) != command)
        fail(Case::storageConflict);
}

void reserveAssetDiscard(CoreSQLite& database, const CoreAssetRecord& record,
                         const CorePendingCommand& command) {
    checkStoredAssetRecord(database, record);
    // A record takes one discard at a time: a second reservation is refused until settling has
    // cleared the first.
    if (record.discardCommandID || record.discardedAt || !asReserved(command))
        fail(Case::storageConflict);
    checkAssetDiscardCommand(database, command, record);
    auto reserved = record;
    reserved.discardCommandID = command.id;
    reserved.validate();
    asset_storage::upsertAssetRecord(database, reserved);
}

CoreAssetRecord settleAssetDiscard(CoreSQLite& database, const CoreAssetRecord& record,
                                   const CorePendingCommand& command, bool discardWhenUnsent,
                                   json::Date now) {
    checkStoredAssetRecord(database, record);
    // Also refuses a record with no discard reserved, since an empty optional equals no id.
    if (record.discardCommandID != command.id || record.discardedAt)
        fail(Case::storageConflict);
    checkAssetDiscardCommand(database, command, record);
    const auto& lifecycle = command.lifecycle;
    // Failed with 0 bytes written means the host got nothing. Failed after, say, 5 bytes leaves
    // the outcome open, so it falls through to discardPending whatever `discardWhenUnsent` says,
    // while a dispatched command discards in either case.
    const bool unsent = lifecycle.state == State::failed && lifecycle.written == 0;
    if (lifecycle.state == State::dispatched || (unsent && discardWhenUnsent))
        return discarded(database, record, now);
    if (!unsent)
        fail(Case::discardPending);
    // Nothing reached the host: the attachment is as it was before the discard was reserved.
    auto result = record;
    result.discardCommandID.reset();
    result.validate();
    asset_storage::upsertAssetRecord(database, result);
    return result;
}

CoreAssetRecord discardStagedAsset(CoreSQLite& database, const CoreAssetRecord& record,
                                   json::Date now) {
    checkStoredAssetRecord(database, record);
    // Only a file with no source, still in the staged phase and with no command of any kind
    // qualifies, so there is no host copy to ask about and the discard can finish at once.
    const bool staged = !record.source && record.transfer &&
                        record.transfer->phase == CoreAssetTransfer::Phase::staged &&
                        !record.pendingCommandID && !record.discardCommandID && !record.discardedAt;
    if (!staged)
        fail(Case::storageConflict);
    return discarded(database, record, now);
}

} // namespace asset_discards

} // namespace pelko::storage
