#include "core-storage/assets/asset_records.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <boost/json/object.hpp>

namespace pelko::storage {

CoreAssetRecord CoreAssetRecord::decode(ByteView record) {
    boost::json::value root = json::parse(record);
    json::ObjectReader reader(root);
    CoreAssetRecord asset;
    asset.assetID = CoreIdentity::fromJSON(reader.value("assetID"), reader.pathOf("assetID"));
    asset.target = CoreSessionTarget::fromJSON(reader.value("target"), reader.pathOf("target"));
    asset.source = reader.optionalString("source");
    if (reader.has("descriptor")) {
        asset.descriptor = reader.value("descriptor");
    }
    if (reader.has("transfer")) {
        asset.transfer = reader.value("transfer");
    }
    asset.pendingCommandID = reader.optionalUuid("pendingCommandID");
    asset.messageCommandID = reader.optionalUuid("messageCommandID");
    asset.discardCommandID = reader.optionalUuid("discardCommandID");
    asset.discardedAt = reader.optionalDate("discardedAt");
    return asset;
}

Bytes CoreAssetRecord::encode() const {
    boost::json::object object;
    object["assetID"] = assetID.toJSON();
    object["target"] = target.toJSON();
    if (source) {
        object["source"] = *source;
    }
    if (descriptor) {
        object["descriptor"] = *descriptor;
    }
    if (transfer) {
        object["transfer"] = *transfer;
    }
    if (pendingCommandID) {
        object["pendingCommandID"] = json::fromUuid(*pendingCommandID);
    }
    if (messageCommandID) {
        object["messageCommandID"] = json::fromUuid(*messageCommandID);
    }
    if (discardCommandID) {
        object["discardCommandID"] = json::fromUuid(*discardCommandID);
    }
    if (discardedAt) {
        object["discardedAt"] = json::fromDate(*discardedAt);
    }
    return json::writeBytes(object);
}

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

} // namespace CoreAssetStorage

} // namespace pelko::storage
