#pragma once

// The stored view of one attachment of one session, as the asset cache keeps it in
// `client_assets`, and the reader of a session's records. The descriptor and the transfer
// progress are kept as the JSON values they were stored as; the attachment layer reads them.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/attachments/asset_descriptor.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"

#include <boost/json/value.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage {

struct CoreAssetRecord {
    CoreIdentity assetID;
    CoreSessionTarget target;
    std::optional<std::string> source;
    std::optional<boost::json::value> descriptor;
    std::optional<boost::json::value> transfer;
    std::optional<Uuid> pendingCommandID;
    std::optional<Uuid> messageCommandID;
    std::optional<Uuid> discardCommandID;
    std::optional<json::Date> discardedAt;

    // Strict decoding of the stored JSON; the JSON layer's error names the key.
    static CoreAssetRecord decode(ByteView record);
    Bytes encode() const;

    friend bool operator==(const CoreAssetRecord&, const CoreAssetRecord&) = default;
};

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
