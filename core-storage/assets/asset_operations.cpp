// Attachment records, their content cache, its review and the discard and message-binding
// transitions, each in the scope and under the "asset-cache" lease it needs.

#include "core-storage/assets/asset_operations.h"

#include "core-storage/assets/asset_cache_review.h"
#include "core-storage/assets/asset_content.h"
#include "core-storage/assets/asset_discard.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/sqlite_rows.h"
#include "core/attachments/asset_error.h"

#include <mutex>
#include <optional>

namespace pelko::storage::assets {

std::vector<CoreAssetRecord> assetRecords(CoreConversationDatabase& d,
                                          const CoreSessionTarget& target) {
    d.assertOnStrand();
    return d.readInScope([&] { return asset_storage::assetRecords(d.database(), target); });
}

std::optional<CoreAssetRecord> assetRecord(CoreConversationDatabase& d, const CoreIdentity& assetID,
                                           const CoreSessionTarget& target) {
    // Joins the scope the caller has open, or opens a read of its own, so it can be used inside a
    // write transaction as well.
    return d.readInScope([&] { return asset_storage::assetRecord(d.database(), assetID, target); });
}

void upsertAssetRecord(CoreConversationDatabase& d, const CoreAssetRecord& record) {
    d.assertOnStrand();
    // Opening a transaction here would separate this write from the caller's others, so a call
    // outside a writing scope is refused.
    if (d.metadataScope() != CoreMetadataScope::writing)
        rows::failStorage(); // only inside the caller's write transaction
    asset_storage::upsertAssetRecord(d.database(), record);
}

void updateAssetRecord(CoreConversationDatabase& d, const CoreAssetRecord& record,
                       const std::optional<CoreAssetRecord>& expected) {
    // Validated before the transaction opens, so a malformed record costs no write. The comparison
    // with `expected` runs inside it, so no other writer can come between the check and the save.
    record.validate();
    d.writeTransaction([&] { asset_storage::updateAssetRecord(d.database(), record, expected); });
}

std::optional<CorePendingCommand> storedCommand(CoreConversationDatabase& d, const Uuid& id) {
    d.assertOnStrand();
    // Opens no scope of its own, unlike the record reads above, so the caller must already hold
    // one.
    return asset_storage::storedCommand(d.database(), id);
}

namespace {

// Derives a cache lease from the database's own lease: that one must still be valid and the
// connection open, and the new lease is requested for the same generation. Shared leases serve
// reads and downloads, the exclusive one serves clearing.
std::unique_ptr<CorePrivacyLease> assetCacheLease(CoreConversationDatabase& d, bool exclusive) {
    d.assertOnStrand();
    CorePrivacyLease& own = d.database().privacyLease();
    // Held throughout, so the database's lease cannot be released between the check and the
    // new lease.
    std::lock_guard guard(own.mutex());
    own.validate();
    d.database().dataVersion(); // `closed` when the connection was closed
    return own.gate().assetCacheLease(exclusive, own.generation());
}

} // namespace

std::unique_ptr<CorePrivacyLease> acquireAssetCacheLease(CoreConversationDatabase& d) {
    return assetCacheLease(d, false);
}

std::optional<Bytes> cachedAssetContent(CoreConversationDatabase& d,
                                        const CoreAssetDescriptor& descriptor) {
    // The local keeps the lease until the function returns, so it covers the whole read. The other
    // cache calls hold theirs in the same way.
    auto lease = acquireAssetCacheLease(d);
    return d.readInScope(
        [&] { return asset_content::cachedAssetContent(d.database(), descriptor); });
}

std::optional<Bytes> unverifiedAssetContent(CoreConversationDatabase& d,
                                            const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease(d);
    return d.readInScope(
        [&] { return asset_content::unverifiedAssetContent(d.database(), descriptor); });
}

// Returns the bytes stored so far, and their count is the offset of the next part: parts of
// 1,048,576 and 500 bytes resume at 1,049,076. The result is empty for a new download, and also
// for a completed file, whose parts are gone.
Bytes beginAssetDownload(CoreConversationDatabase& d, const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease(d);
    // A download that has its content row only reads: a write transaction that changes nothing
    // would still sync the files to make its commit durable.
    auto resumed = d.readInScope([&]() -> std::optional<Bytes> {
        if (!asset_content::hasAssetContent(d.database(), descriptor))
            return std::nullopt;
        return asset_content::joinedAssetParts(d.database(), descriptor);
    });
    // Tests for a content row and not for bytes: a row without parts gives an empty value that
    // still counts as resumed.
    if (resumed)
        return std::move(*resumed);
    // The row was missing a moment ago, but another writer may have added it since, so
    // `ensureAssetContent` looks again inside the transaction.
    d.writeTransaction([&] { asset_content::ensureAssetContent(d.database(), descriptor); });
    return d.readInScope([&] { return asset_content::joinedAssetParts(d.database(), descriptor); });
}

void appendAssetPart(CoreConversationDatabase& d, ByteView part, std::uint64_t offset,
                     const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease(d);
    // Needs only the arguments, so a bad part is refused before a write transaction is opened. The
    // check against the stored end has to wait for the transaction.
    asset_content::checkAssetPart(part, offset, descriptor);
    d.writeTransaction(
        [&] { asset_content::appendAssetPart(d.database(), part, offset, descriptor); });
}

void completeAssetDownload(CoreConversationDatabase& d, ByteView file,
                           const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease(d);
    // Hashing a whole file is slow, so it is done before the transaction and not while the
    // database is locked for writing. It must come first in any case, as `markAssetVerified`
    // stores what it is given.
    asset_content::verifyAssetData(file, descriptor);
    d.writeTransaction([&] { asset_content::markAssetVerified(d.database(), file, descriptor); });
}

void resetAssetDownload(CoreConversationDatabase& d, const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease(d);
    // Creates the content row if there is none, so a download can start again from offset 0
    // straight after.
    d.writeTransaction([&] { asset_content::resetAssetDownload(d.database(), descriptor); });
}

CoreAssetRecord saveVerifiedAsset(CoreConversationDatabase& d,
                                  const CoreAssetDescriptor& descriptor, ByteView file) {
    auto record = CoreAssetRecord::describing(descriptor);
    // Writing private bytes holds the lease like every other cache write, so a clearing or an
    // erasure holding it never races the write.
    auto lease = acquireAssetCacheLease(d);
    asset_content::verifyAssetData(file, descriptor);
    d.writeTransaction([&] {
        const auto stored = asset_storage::assetRecord(d.database(), record.assetID, record.target);
        // An identical stored record is accepted, so saving the same file twice succeeds. One that
        // has moved on, for example by gaining a pending command, is refused instead of being set
        // back to its first state.
        if (stored && *stored != record)
            throw CoreAssetError(CoreAssetErrorCase::storageConflict);
        // Record and bytes share one transaction, so a failure leaves neither a record without its
        // file nor a file without its record.
        asset_storage::upsertAssetRecord(d.database(), record);
        asset_content::markAssetVerified(d.database(), file, descriptor);
    });
    return record;
}

CoreAssetCacheStatus assetCacheStatus(CoreConversationDatabase& d) {
    auto lease = acquireAssetCacheLease(d);
    // All totals come from one read scope, so they describe a single state of the database.
    return d.readInScope([&] { return asset_cache_reviews::status(d.database()); });
}

CoreAssetCacheReview reviewAssetCache(CoreConversationDatabase& d, std::uint64_t cursor) {
    auto lease = acquireAssetCacheLease(d);
    return d.readInScope([&] { return asset_cache_reviews::review(d.database(), cursor); });
}

std::uint64_t clearAssetCache(CoreConversationDatabase& d, const CoreAssetCacheReview& review) {
    // Looks at the review alone, so an empty or oversized one is refused without taking the
    // exclusive lease and holding up downloads.
    asset_cache_reviews::checkClearable(review);
    // Declared outside the try block so that the lease outlives it and is still held while the
    // transaction below clears the files.
    std::unique_ptr<CorePrivacyLease> lease;
    try {
        lease = assetCacheLease(d, true);
    } catch (const CorePrivacyError& error) {
        // Only a busy gate becomes the cache's own error, which a caller can answer by trying
        // later. Other privacy errors, such as a closed lease, pass through unchanged.
        if (error.errorCase() == CorePrivacyErrorCase::busy)
            throw CoreAssetCacheError(CoreAssetCacheErrorCase::busy);
        throw;
    }
    // Time has passed since the review was made, so the entries are compared again in the same
    // transaction that empties them.
    return d.writeTransaction([&] { return asset_cache_reviews::clear(d.database(), review); });
}

void bindAssetsToMessage(CoreConversationDatabase& d,
                         std::span<const CoreAssetDescriptor> attachments, std::string_view text,
                         const CorePendingCommand& command) {
    d.assertOnStrand();
    // The text is needed only for this check, which runs before the transaction and so refuses a
    // mismatched command without a write. Binding all attachments in one transaction keeps a
    // message from ending up with some of them.
    asset_storage::checkMessageCommand(attachments, text, command);
    d.writeTransaction(
        [&] { asset_storage::bindAssetsToMessage(d.database(), attachments, command); });
}

void reserveAssetDiscard(CoreConversationDatabase& d, const CoreAssetRecord& record,
                         const CorePendingCommand& command) {
    d.writeTransaction([&] { asset_discards::reserveAssetDiscard(d.database(), record, command); });
}

CoreAssetRecord settleAssetDiscard(CoreConversationDatabase& d, const CoreAssetRecord& record,
                                   const CorePendingCommand& command, bool discardWhenUnsent) {
    // The returned record is the one just saved, discarded or restored. Callers should go on with
    // it, because their old copy no longer equals the stored record and the next transition would
    // refuse it.
    return d.writeTransaction([&] {
        return asset_discards::settleAssetDiscard(d.database(), record, command, discardWhenUnsent,
                                                  json::Date::now());
    });
}

CoreAssetRecord discardStagedAsset(CoreConversationDatabase& d, const CoreAssetRecord& record) {
    return d.writeTransaction([&] {
        // The time is read inside the transaction, so a wait for the write lock does not make the
        // stamp older than the discard.
        return asset_discards::discardStagedAsset(d.database(), record, json::Date::now());
    });
}

} // namespace pelko::storage::assets
