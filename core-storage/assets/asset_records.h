#pragma once

// The readers and writers of `client_assets`, the stored attachment records of each session
// (CoreAssetRecord, beside the descriptor in core/attachments).

#include "core-storage/sqlite/core_sqlite.h"
#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_record.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <span>
#include <string_view>
#include <vector>

namespace pelko::storage {

namespace CoreAssetStorage {

// The records of `target` in rowid order. Runs on the caller's connection inside its scope.
std::vector<CoreAssetRecord> assetRecords(CoreSQLite& database, const CoreSessionTarget& target);

// Binds a message's attachments to its reserved command, in one write transaction of its own.
// CoreAssetError: `invalidProgress` unless the command has a target, is "session.message" and is
// uncertain with nothing written; `changedAsset` unless the digest over the target, the text and
// the attachments is the command's; `storageConflict` for an attachment without an open record
// of the target or one already bound to another command. Nothing is written on a refusal.
void recordMessageAssets(CoreSQLite& database, std::span<const CoreAssetDescriptor> attachments,
                         std::string_view text, const CorePendingCommand& command);

} // namespace CoreAssetStorage

} // namespace pelko::storage
