#pragma once

// Attachment records, their content cache and its review, and the discard and message-binding
// transitions, in a turn of the client database.

#include "core-storage/assets/asset_cache_review.h"
#include "core-storage/assets/asset_records.h"
#include "core-storage/privacy/core_privacy_gate.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko::storage::assets {

// The session's attachment records, in a scoped read.
std::vector<CoreAssetRecord> assetRecords(CoreConversationDatabase& database,
                                          const CoreSessionTarget& target);

// Records: reads join an open scope or run as a certified read; the compare-and-save opens
// its own write transaction and refuses a stored record other than `expected`
// (storageConflict) or a change of the source, a stored descriptor or the message binding
// (changedAsset); the discard fields are left to the discard transitions.
std::optional<CoreAssetRecord> assetRecord(CoreConversationDatabase& database,
                                           const CoreIdentity& assetID,
                                           const CoreSessionTarget& target);
void upsertAssetRecord(CoreConversationDatabase& database,
                       const CoreAssetRecord& record); // inside the caller's write
void updateAssetRecord(CoreConversationDatabase& database, const CoreAssetRecord& record,
                       const std::optional<CoreAssetRecord>& expected);
std::optional<CorePendingCommand> storedCommand(CoreConversationDatabase& database,
                                                const Uuid& id); // inside the caller's scope

// Content cache. Each call holds the "asset-cache" lease shared while it works (busy while
// a clearing holds it; closed once the database's own lease is stale); a download holds
// its own `acquireAssetCacheLease` for its whole length.
std::unique_ptr<CorePrivacyLease> acquireAssetCacheLease(CoreConversationDatabase& database);
std::optional<Bytes> cachedAssetContent(CoreConversationDatabase& database,
                                        const CoreAssetDescriptor& descriptor);
// The same bytes without their hash checked here, for a caller that checks them
// (asset_content::verifyAssetData) off this strand before any of them leaves the device.
std::optional<Bytes> unverifiedAssetContent(CoreConversationDatabase& database,
                                            const CoreAssetDescriptor& descriptor);
Bytes beginAssetDownload(CoreConversationDatabase& database, const CoreAssetDescriptor& descriptor);
void appendAssetPart(CoreConversationDatabase& database, ByteView part, std::uint64_t offset,
                     const CoreAssetDescriptor& descriptor);
void completeAssetDownload(CoreConversationDatabase& database, ByteView file,
                           const CoreAssetDescriptor& descriptor);
void resetAssetDownload(CoreConversationDatabase& database, const CoreAssetDescriptor& descriptor);
// The verified bytes of a file attached on this device with its new staged record.
CoreAssetRecord saveVerifiedAsset(CoreConversationDatabase& database,
                                  const CoreAssetDescriptor& descriptor, ByteView file);

// Totals, review and clearing of the downloaded files; clearing takes the lease exclusively
// (CoreAssetCacheError busy) and empties every reviewed file or none (changed).
CoreAssetCacheStatus assetCacheStatus(CoreConversationDatabase& database);
CoreAssetCacheReview reviewAssetCache(CoreConversationDatabase& database, std::uint64_t cursor);
std::uint64_t clearAssetCache(CoreConversationDatabase& database,
                              const CoreAssetCacheReview& review);

// Binding and discard, each in a write transaction of its own; nothing is written on a
// refusal.
void bindAssetsToMessage(CoreConversationDatabase& database,
                         std::span<const CoreAssetDescriptor> attachments, std::string_view text,
                         const CorePendingCommand& command);
void reserveAssetDiscard(CoreConversationDatabase& database, const CoreAssetRecord& record,
                         const CorePendingCommand& command);
CoreAssetRecord settleAssetDiscard(CoreConversationDatabase& database,
                                   const CoreAssetRecord& record, const CorePendingCommand& command,
                                   bool discardWhenUnsent);
CoreAssetRecord discardStagedAsset(CoreConversationDatabase& database,
                                   const CoreAssetRecord& record);

} // namespace pelko::storage::assets
