#pragma once

// The client's stored view of one attachment of one session, as the asset cache keeps it, and
// the rule that says which of its optional parts may be kept together.
//
//   auto record = CoreAssetRecord::describing(descriptor);   // a staged upload
//   record.validate();                                        // CoreAssetError when mixed up
//   Bytes stored = record.encode();

#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_transfer.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"

#include <boost/json/object.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreAssetRecord {
    CoreIdentity assetID;
    CoreSessionTarget target;
    std::optional<std::string> source; // a host import's source on the host
    std::optional<CoreAssetDescriptor> descriptor;
    std::optional<CoreAssetTransfer> transfer;
    std::optional<Uuid> pendingCommandID;
    std::optional<Uuid> messageCommandID;
    std::optional<Uuid> discardCommandID;
    std::optional<json::Date> discardedAt;

    // The record of a descriptor's upload: a staged transfer, nothing else.
    static CoreAssetRecord describing(const CoreAssetDescriptor& descriptor);
    // The record of a host import before the host has described the file.
    static CoreAssetRecord hostImport(const CoreIdentity& assetID, const CoreSessionTarget& target,
                                      std::string source, const Uuid& commandID);

    // The target's 48 bytes and the asset's 16 as 128 lower-case hexadecimal digits.
    std::string id() const;

    // A discard excludes a message and shares no command id with a pending step (invalidProgress);
    // a descriptor comes with its own transfer and pending command id (changedAsset, then the
    // transfer's check); without one the record is a host import in flight (invalidDescriptor).
    void validate() const;

    // Keys are the field names; identities as their own JSON, the descriptor with its own coding,
    // UUIDs upper case, the date in seconds since 2001, absent optionals left out.
    boost::json::object toJSON() const;
    static CoreAssetRecord fromJSON(const boost::json::value& value, std::string_view path = {});

    // The stored bytes of the JSON form; decoding is strict and names the failing key.
    static CoreAssetRecord decode(ByteView record);
    Bytes encode() const;

    friend bool operator==(const CoreAssetRecord&, const CoreAssetRecord&) = default;
};

} // namespace pelko
