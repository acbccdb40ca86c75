#pragma once

// The attachment limits and the bridges to the native attachment entries that stand for no
// value of their own: the plain SHA-256 of a file, the digest of one change to an attachment,
// and the reading of an attachment link. Every refusal is a CoreAssetError.
//
//   auto digest = asset_policy::mutationDigest(CoreAssetOperation::chunk, target, id,
//                                                 &descriptor, offset, bytes, "");
//   CoreIdentity id = asset_policy::capability(link, target);   // wrongTarget elsewhere

#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_operation.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"

#include <array>
#include <cstdint>
#include <pelko/assets.h>
#include <string_view>

namespace pelko::asset_policy {

inline constexpr std::uint64_t maxBytes = PELKO_ASSET_MAX_SIZE;
inline constexpr std::uint64_t chunkBytes = PELKO_ASSET_CHUNK_MAX;
inline constexpr std::size_t maxAttachments = PELKO_MESSAGE_ASSETS_MAX;

using Digest = std::array<std::uint8_t, 32>;

// The SHA-256 of at most 64 MiB; more is invalidDescriptor.
Digest sha256(ByteView bytes);

// The digest of one change. A given descriptor (null for none) must be of `target` and `assetID`
// (else wrongTarget); fields that do not fit the operation, and an import source that is not a
// path or plain http on the host's loopback address, are invalidDescriptor.
Digest mutationDigest(CoreAssetOperation operation, const CoreSessionTarget& target,
                      const CoreIdentity& assetID, const CoreAssetDescriptor* descriptor,
                      std::uint64_t offset, ByteView chunk, std::string_view source);

// The link "pelko-asset://" with the target's three identities and the asset's, 145 bytes.
std::string capability(const CoreSessionTarget& target, const CoreIdentity& assetID);

// The asset a link names: anything but a link gives invalidDescriptor, a link of another target
// wrongTarget.
CoreIdentity capability(std::string_view link, const CoreSessionTarget& target);

} // namespace pelko::asset_policy
