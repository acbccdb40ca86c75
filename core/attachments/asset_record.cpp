/*
 * Builds, checks and stores the record of one attachment, which has two basic shapes: a descriptor
 * with its transfer, or a host import with a source and a pending command. The two factories
 * produce these shapes and validate tells them apart by whether a descriptor is present. Encoding
 * and decoding go through the JSON form and do not call validate, so a caller that relies on the
 * combination rules must call it separately.
 */
#include "core/attachments/asset_record.h"

#include "core/attachments/asset_error.h"
#include "core/attachments/asset_policy.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko {

// Leaves the record's pending command id empty, which validate accepts only while the new transfer
// has none either.
CoreAssetRecord CoreAssetRecord::describing(const CoreAssetDescriptor& descriptor) {
    CoreAssetRecord record;
    record.assetID = descriptor.assetID();
    record.target = descriptor.target();
    record.transfer = CoreAssetTransfer(descriptor);
    record.descriptor = descriptor;
    return record;
}

// Sets just what validate asks of a record without a descriptor. The source is not examined here;
// an unacceptable one is refused in validate.
CoreAssetRecord CoreAssetRecord::hostImport(const CoreIdentity& assetID,
                                            const CoreSessionTarget& target, std::string source,
                                            const Uuid& commandID) {
    CoreAssetRecord record;
    record.assetID = assetID;
    record.target = target;
    record.source = std::move(source);
    record.pendingCommandID = commandID;
    return record;
}

std::string CoreAssetRecord::id() const {
    return CoreAssetDescriptor::idOf(target, assetID);
}

void CoreAssetRecord::validate() const {
    if (discardCommandID || discardedAt) {
        // Two empty optionals compare equal, so the id comparison first asks for a discard id.
        // Without that, a record with only discardedAt set and no command ids would be refused.
        if (messageCommandID || (discardCommandID && discardCommandID == pendingCommandID))
            throw CoreAssetError(CoreAssetErrorCase::invalidProgress);
    }
    if (descriptor) {
        // The test for a missing transfer must stay ahead of the size comparison, which
        // dereferences it.
        if (descriptor->target() != target || descriptor->assetID() != assetID || !transfer ||
            transfer->size != descriptor->size())
            throw CoreAssetError(CoreAssetErrorCase::changedAsset);
        const auto digest = descriptor->digest();
        // Equal sizes do not prove that the transfer belongs to this descriptor; the digest ties
        // them together. The pending command id is held twice, so code that replaces the transfer
        // must also copy its id into the record, or this throws changedAsset.
        if (transfer->descriptorDigest != Bytes(digest.begin(), digest.end()) ||
            pendingCommandID != transfer->pendingCommandID)
            throw CoreAssetError(CoreAssetErrorCase::changedAsset);
        transfer->validate();
        // A described record ends here, so it may still carry the source it was imported from.
        return;
    }
    if (!source || transfer || !pendingCommandID)
        throw CoreAssetError(CoreAssetErrorCase::invalidDescriptor);
    // Only that the import's change digest can be formed: its source stays on the host.
    (void)asset_policy::mutationDigest(CoreAssetOperation::hostImport, target, assetID, nullptr, 0,
                                       {}, *source);
}

boost::json::object CoreAssetRecord::toJSON() const {
    boost::json::object object;
    object["assetID"] = assetID.toJSON();
    object["target"] = target.toJSON();
    if (source)
        object["source"] = *source;
    if (descriptor)
        object["descriptor"] = descriptor->toJSON();
    if (transfer)
        object["transfer"] = transfer->toJSON();
    if (pendingCommandID)
        object["pendingCommandID"] = json::fromUuid(*pendingCommandID);
    if (messageCommandID)
        object["messageCommandID"] = json::fromUuid(*messageCommandID);
    if (discardCommandID)
        object["discardCommandID"] = json::fromUuid(*discardCommandID);
    if (discardedAt)
        object["discardedAt"] = json::fromDate(*discardedAt);
    return object;
}

// Each nested reader gets the path of its key, so an error inside the descriptor or transfer can
// name its full position.
CoreAssetRecord CoreAssetRecord::fromJSON(const boost::json::value& value, std::string_view path) {
    const json::ObjectReader reader(value, path);
    CoreAssetRecord record;
    record.assetID = CoreIdentity::fromJSON(reader.value("assetID"), reader.pathOf("assetID"));
    record.target = CoreSessionTarget::fromJSON(reader.value("target"), reader.pathOf("target"));
    record.source = reader.optionalString("source");
    if (reader.has("descriptor"))
        record.descriptor =
            CoreAssetDescriptor::fromJSON(reader.value("descriptor"), reader.pathOf("descriptor"));
    if (reader.has("transfer"))
        record.transfer =
            CoreAssetTransfer::fromJSON(reader.value("transfer"), reader.pathOf("transfer"));
    record.pendingCommandID = reader.optionalUuid("pendingCommandID");
    record.messageCommandID = reader.optionalUuid("messageCommandID");
    record.discardCommandID = reader.optionalUuid("discardCommandID");
    record.discardedAt = reader.optionalDate("discardedAt");
    return record;
}

CoreAssetRecord CoreAssetRecord::decode(ByteView record) {
    return fromJSON(json::parse(record));
}

// Writes the record as it stands, including a combination that validate would refuse.
Bytes CoreAssetRecord::encode() const {
    return json::writeBytes(toJSON());
}

} // namespace pelko
