#pragma once

// The host's view of one attachment as its replies carry it: the answer to "asset.status", the
// status a "command.receipt" reply may add under "asset" and "asset_state", and the bytes an
// "asset.read" reply carries. A reply that
// describes anything but the attachment asked about is refused as `wrongResponse`, so a status
// never stands for another attachment, target or size.
//
//   auto status = asset_replies::hostStatus(reply, assetID, target);
//   auto maybe = asset_replies::receiptStatus(receiptReply, command.target);
//   Bytes chunk = asset_replies::chunkData(readReply, descriptor, offset, length);

#include "core-client/protocol/local_core_response.h"
#include "core/attachments/asset_operation.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelko::asset_replies {

// The status of `assetID` at `target`: the reply's "target" must be that target, its "asset" a
// descriptor of that attachment, its "offset" at most the descriptor's size, and the phase text
// (`phase` when given, the reply's "state" otherwise) "uploading", "failed", or "ready" with the
// whole size received. A target identity that is not hexadecimal throws its parse error.
CoreAssetHostStatus hostStatus(const LocalCoreResponse& reply, const CoreIdentity& assetID,
                               const CoreSessionTarget& target,
                               std::optional<std::string_view> phase = std::nullopt);

// The status a receipt reply carries for the attachment its own "asset" names, read from its
// "asset_state"; nothing unless it has both. The attachment must be of `target`.
std::optional<CoreAssetHostStatus> receiptStatus(const LocalCoreResponse& reply,
                                                 const CoreSessionTarget& target);

// The `length` bytes at `offset` of `descriptor`'s attachment from an "asset.read" reply: its
// "target" must be the descriptor's, its "asset" that very descriptor, its "state" "ready", its
// "offset" the one asked for and its "data_base64" exactly `length` bytes.
Bytes chunkData(const LocalCoreResponse& reply, const CoreAssetDescriptor& descriptor,
                std::uint64_t offset, std::uint64_t length);

} // namespace pelko::asset_replies
