#pragma once

// The discard of an attachment record inside the caller's write transaction: reserving a discard
// command, settling it once its fate is known, and discarding a file that never left this device.
// Each checks the caller's copy of the record (and command) against the stored one, so a caller
// working from a stale copy gets storageConflict and nothing changes.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/attachments/asset_record.h"
#include "core/command/core_command.h"
#include "core/json/json_values.h"

namespace pelko::storage {

namespace asset_discards {

// The record is the stored one, bound to no message (storageConflict), and the command it waits
// for, if any, has settled as the record's step (discardPending).
void checkStoredAssetRecord(CoreSQLite& database, const CoreAssetRecord& record);
// The command is the stored "asset.discard" of this record's attachment (storageConflict).
void checkAssetDiscardCommand(CoreSQLite& database, const CorePendingCommand& command,
                              const CoreAssetRecord& record);

void reserveAssetDiscard(CoreSQLite& database, const CoreAssetRecord& record,
                         const CorePendingCommand& command);
// A dispatched discard (or one refused unsent while `discardWhenUnsent`) marks the record
// discarded at `now` and removes its bytes; one refused unsent otherwise clears the discard;
// anything else is discardPending.
CoreAssetRecord settleAssetDiscard(CoreSQLite& database, const CoreAssetRecord& record,
                                   const CorePendingCommand& command, bool discardWhenUnsent,
                                   json::Date now);
CoreAssetRecord discardStagedAsset(CoreSQLite& database, const CoreAssetRecord& record,
                                   json::Date now);

} // namespace asset_discards

} // namespace pelko::storage
