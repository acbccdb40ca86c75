#pragma once

// The readers and writers of `client_assets`, the stored attachment records of each session
// (CoreAssetRecord, beside the descriptor in core/attachments), and of the stored commands the
// attachment transitions check. They run on the caller's connection inside the scope the caller
// holds; the database actor opens the scopes.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_record.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelko::storage {

namespace asset_storage {

// The stored record of `assetID` in `target`, checked: changedAsset when the row's JSON names
// another target or id, the record's own check otherwise.
std::optional<CoreAssetRecord> assetRecord(CoreSQLite& database, const CoreIdentity& assetID,
                                           const CoreSessionTarget& target);

// The open records of `target` (neither bound to a message nor discarded) in rowid order. One
// row that fails to decode, names another target or fails its check fails the whole listing.
std::vector<CoreAssetRecord> assetRecords(CoreSQLite& database, const CoreSessionTarget& target);

// Writes the record under its target and id, unchecked: the caller checked it inside the same
// transaction.
void upsertAssetRecord(CoreSQLite& database, const CoreAssetRecord& record);

// The body of the compare-and-save, inside the caller's write transaction: the stored record
// must be `expected` (storageConflict), the message binding and discard fields stay untouched,
// the source and a stored descriptor stay as they are (changedAsset).
void updateAssetRecord(CoreSQLite& database, const CoreAssetRecord& record,
                       const std::optional<CoreAssetRecord>& expected);

// The stored command under the upper-case text of `id`.
std::optional<CorePendingCommand> storedCommand(CoreSQLite& database, const Uuid& id);

// What a message command must be before anything is read: a target, "session.message", as
// reserved (invalidProgress); its digest over the target, the text and the attachments
// (changedAsset; the list check's errors first).
void checkMessageCommand(std::span<const CoreAssetDescriptor> attachments, std::string_view text,
                         const CorePendingCommand& command);

// The body of the binding, inside the caller's write transaction: the stored command must be
// the given one, and every attachment a ready, undiscarded record with the same descriptor that
// is bound to no other command (storageConflict).
void bindAssetsToMessage(CoreSQLite& database, std::span<const CoreAssetDescriptor> attachments,
                         const CorePendingCommand& command);

} // namespace asset_storage

} // namespace pelko::storage
