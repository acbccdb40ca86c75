#pragma once

// The readers and writers of the attachment content cache: `client_asset_content` (one row per
// attachment: its descriptor, a verified flag and, once verified, the whole file) and
// `client_asset_parts` (the parts of a download in progress, contiguous from offset 0). They run
// inside the scope the caller holds; the database actor takes the lease and opens the scopes.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/attachments/asset_descriptor.h"
#include "core/attachments/asset_record.h"
#include "core/base/bytes.h"

#include <cstdint>
#include <optional>

namespace pelko::storage {

namespace asset_content {

// The largest part a download stores at once.
inline constexpr std::uint64_t kMaxPartBytes = 1'048'576;

// `file` is exactly the descriptor's size and its SHA-256 (integrity, or the verifier's error).
void verifyAssetData(ByteView file, const CoreAssetDescriptor& descriptor);

// Whether the attachment has a content row for this very descriptor, failing as
// `ensureAssetContent` does; reads only.
bool hasAssetContent(CoreSQLite& database, const CoreAssetDescriptor& descriptor);
// Makes sure the attachment has a content row for this very descriptor: discardPending when its
// record has a discard reserved or done, changedAsset when the stored descriptor differs.
void ensureAssetContent(CoreSQLite& database, const CoreAssetDescriptor& descriptor);

// The stored parts joined, checked to follow on from 0 within the size (invalidProgress).
Bytes joinedAssetParts(CoreSQLite& database, const CoreAssetDescriptor& descriptor);

// invalidProgress for an empty part, one over 1 MiB or one that would end past the size.
void checkAssetPart(ByteView part, std::uint64_t offset, const CoreAssetDescriptor& descriptor);
// Adds a part at the current end of the stored parts (storageConflict elsewhere).
void appendAssetPart(CoreSQLite& database, ByteView part, std::uint64_t offset,
                     const CoreAssetDescriptor& descriptor);

// Stores already verified bytes as the attachment's file and drops its parts.
void markAssetVerified(CoreSQLite& database, ByteView file, const CoreAssetDescriptor& descriptor);
// Drops the parts of a download, keeping the content row.
void resetAssetDownload(CoreSQLite& database, const CoreAssetDescriptor& descriptor);
// Removes the parts and the content row of the record's attachment.
void deleteAssetContent(CoreSQLite& database, const CoreAssetRecord& record);

// The verified file, verified again; none while downloading or once cleared; changedAsset when
// the stored descriptor differs.
std::optional<Bytes> cachedAssetContent(CoreSQLite& database,
                                        const CoreAssetDescriptor& descriptor);
// The same file read with the same checks, except its hash: the caller verifies it before use.
std::optional<Bytes> unverifiedAssetContent(CoreSQLite& database,
                                            const CoreAssetDescriptor& descriptor);

} // namespace asset_content

} // namespace pelko::storage
