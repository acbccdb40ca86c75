#pragma once

// Attachment values for the tests of the stores that keep them: descriptors of real bytes,
// records in each state of their upload, and the commands that move them.
//
//   const Bytes file = assetBytes(3000);
//   auto descriptor = describedFile(file, 1);
//   CoreAssetRecord record = readyRecord(descriptor);

#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_operation.h"
#include "core/attachments/asset_policy.h"
#include "core/attachments/asset_record.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <array>
#include <cstdint>
#include <string>

namespace pelko::storage::testing {

inline CoreIdentity assetID(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    raw[0] = 0xa5; // never the same bytes as a host or session identity of one fill
    return CoreIdentity(raw);
}

inline const CoreSessionTarget kAssetSession{CoreIdentity(std::array<std::uint8_t, 16>{1}),
                                             CoreIdentity(std::array<std::uint8_t, 16>{2}),
                                             CoreIdentity(std::array<std::uint8_t, 16>{3})};

// `size` bytes of a pattern that differs at every offset of a part.
inline Bytes assetBytes(std::size_t size, std::uint8_t seed = 0) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>((i * 131 + i / 251 + seed) & 0xff);
    return bytes;
}

inline CoreAssetDescriptor describedFile(ByteView file, std::uint8_t id,
                                         const CoreSessionTarget& target = kAssetSession,
                                         std::string name = "plan.txt") {
    return CoreAssetDescriptor::hashing(file, target, assetID(id), std::move(name), "text/plain");
}

// The record of a file whose upload the host finished.
inline CoreAssetRecord readyRecord(const CoreAssetDescriptor& descriptor) {
    auto record = CoreAssetRecord::describing(descriptor);
    record.transfer->phase = CoreAssetTransfer::Phase::ready;
    record.transfer->offset = record.transfer->expectedOffset = descriptor.size();
    return record;
}

// An attachment command as reserved: uncertain, nothing written.
inline CorePendingCommand reservedCommand(const CoreSessionTarget& target, std::string operation,
                                          Bytes digest, std::uint64_t total = 0) {
    CoreCommand lifecycle;
    lifecycle.state = CoreCommand::State::uncertain;
    lifecycle.written = 0;
    lifecycle.total = total;
    return CorePendingCommand(Uuid::random(), target.host, target, std::move(operation),
                              std::move(digest), lifecycle);
}

// The discard command of an attachment, with the digest the host checks.
inline CorePendingCommand discardCommand(const CoreAssetRecord& record) {
    const auto digest = asset_policy::mutationDigest(CoreAssetOperation::discard, record.target,
                                                     record.assetID, nullptr, 0, {}, "");
    return reservedCommand(record.target, "asset.discard", Bytes(digest.begin(), digest.end()));
}

} // namespace pelko::storage::testing
