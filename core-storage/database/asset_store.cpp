// Attachment records, their content cache, its review and the discard and message-binding
// transitions, each in the scope and under the "asset-cache" lease it needs.

#include "core-storage/assets/asset_cache_review.h"
#include "core-storage/assets/asset_content.h"
#include "core-storage/assets/asset_discard.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/sqlite_rows.h"
#include "core/attachments/asset_error.h"

#include <mutex>
#include <optional>

namespace pelko::storage {

// Implements the attachment side of CoreConversationDatabase, leaving the storage work to the
// CoreAsset classes. Methods that touch cached content first take an asset cache lease, then open
// a read scope or write transaction, and hold the lease until they return. Clearing the cache
// takes that lease exclusively, while the other cache methods share it. A download runs through
// beginAssetDownload, appendAssetPart and completeAssetDownload, with resetAssetDownload to start
// over. Record, binding and discard changes take no cache lease and rely on the transaction alone.
std::optional<CoreAssetRecord>
CoreConversationDatabase::assetRecord(const CoreIdentity& assetID,
                                      const CoreSessionTarget& target) {
    return readInScope([&] { return CoreAssetStorage::assetRecord(*database_, assetID, target); });
}

void CoreConversationDatabase::upsertAssetRecord(const CoreAssetRecord& record) {
    assertOnStrand();
    if (metadataScope_ != CoreMetadataScope::writing)
        rows::failStorage(); // only inside the caller's write transaction
    CoreAssetStorage::upsertAssetRecord(*database_, record);
}

void CoreConversationDatabase::updateAssetRecord(const CoreAssetRecord& record,
                                                 const std::optional<CoreAssetRecord>& expected) {
    // Validated before the transaction opens, so a malformed record starts no write. The expected
    // record goes to the storage call, which runs inside the transaction.
    record.validate();
    writeTransaction([&] { CoreAssetStorage::updateAssetRecord(*database_, record, expected); });
}

// Opens no scope of its own; it only requires the strand.
std::optional<CorePendingCommand> CoreConversationDatabase::storedCommand(const Uuid& id) {
    assertOnStrand();
    return CoreAssetStorage::storedCommand(*database_, id);
}

// Derives a cache lease from the lease the open database already holds. The generation passed on
// is the one just validated, read under the same lock, so the new lease belongs to the same
// generation as the database's own.
std::unique_ptr<CorePrivacyLease> CoreConversationDatabase::assetCacheLease(bool exclusive) {
    assertOnStrand();
    CorePrivacyLease& own = database_->privacyLease();
    // Held throughout, so the database's lease cannot be released between the check and the
    // new lease.
    std::lock_guard guard(own.mutex());
    own.validate();
    database_->dataVersion(); // `closed` when the connection was closed
    return own.gate().assetCacheLease(exclusive, own.generation());
}

std::unique_ptr<CorePrivacyLease> CoreConversationDatabase::acquireAssetCacheLease() {
    return assetCacheLease(false);
}

std::optional<Bytes>
CoreConversationDatabase::cachedAssetContent(const CoreAssetDescriptor& descriptor) {
    // The local lease is destroyed after the return value has been built, so it covers the whole
    // read. It needs a name: an unnamed temporary would be released at the end of this statement.
    auto lease = acquireAssetCacheLease();
    return readInScope(
        [&] { return CoreAssetContent::cachedAssetContent(*database_, descriptor); });
}

std::optional<Bytes>
CoreConversationDatabase::unverifiedAssetContent(const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease();
    return readInScope(
        [&] { return CoreAssetContent::unverifiedAssetContent(*database_, descriptor); });
}

Bytes CoreConversationDatabase::beginAssetDownload(const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease();
    // A download that has its content row only reads: a write transaction that changes nothing
    // would still sync the files to make its commit durable.
    auto resumed = readInScope([&]() -> std::optional<Bytes> {
        if (!CoreAssetContent::hasAssetContent(*database_, descriptor))
            return std::nullopt;
        return CoreAssetContent::joinedAssetParts(*database_, descriptor);
    });
    if (resumed)
        return std::move(*resumed);
    // Creates the content row in its own transaction, then reads the parts in a new scope, so a
    // new download returns its bytes by the same call as a resumed one.
    writeTransaction([&] { CoreAssetContent::ensureAssetContent(*database_, descriptor); });
    return readInScope([&] { return CoreAssetContent::joinedAssetParts(*database_, descriptor); });
}

void CoreConversationDatabase::appendAssetPart(ByteView part, std::uint64_t offset,
                                               const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease();
    // The part is checked against its offset and descriptor before the transaction, so a bad part
    // opens none.
    CoreAssetContent::checkAssetPart(part, offset, descriptor);
    writeTransaction(
        [&] { CoreAssetContent::appendAssetPart(*database_, part, offset, descriptor); });
}

void CoreConversationDatabase::completeAssetDownload(ByteView file,
                                                     const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease();
    // The whole file is verified before the transaction opens; a file that fails is not marked
    // verified, and the write lock is not held during the check.
    CoreAssetContent::verifyAssetData(file, descriptor);
    writeTransaction([&] { CoreAssetContent::markAssetVerified(*database_, file, descriptor); });
}

void CoreConversationDatabase::resetAssetDownload(const CoreAssetDescriptor& descriptor) {
    auto lease = acquireAssetCacheLease();
    writeTransaction([&] { CoreAssetContent::resetAssetDownload(*database_, descriptor); });
}

CoreAssetRecord CoreConversationDatabase::saveVerifiedAsset(const CoreAssetDescriptor& descriptor,
                                                            ByteView file) {
    auto record = CoreAssetRecord::describing(descriptor);
    // Writing private bytes holds the lease like every other cache write, so a clearing or an
    // erasure holding it never races the write.
    auto lease = acquireAssetCacheLease();
    CoreAssetContent::verifyAssetData(file, descriptor);
    // The conflict check, the record and the verified content share one transaction, so a failure
    // in any of them leaves neither a record without content nor content without a record.
    writeTransaction([&] {
        const auto stored =
            CoreAssetStorage::assetRecord(*database_, record.assetID, record.target);
        // An identical stored record passes, so saving the same asset again succeeds. Any
        // difference is a conflict, and the stored record is not overwritten.
        if (stored && *stored != record)
            throw CoreAssetError(CoreAssetErrorCase::storageConflict);
        CoreAssetStorage::upsertAssetRecord(*database_, record);
        CoreAssetContent::markAssetVerified(*database_, file, descriptor);
    });
    return record;
}

CoreAssetCacheStatus CoreConversationDatabase::assetCacheStatus() {
    auto lease = acquireAssetCacheLease();
    return readInScope([&] { return CoreAssetCacheReviews::status(*database_); });
}

CoreAssetCacheReview CoreConversationDatabase::reviewAssetCache(std::uint64_t cursor) {
    auto lease = acquireAssetCacheLease();
    return readInScope([&] { return CoreAssetCacheReviews::review(*database_, cursor); });
}

std::uint64_t CoreConversationDatabase::clearAssetCache(const CoreAssetCacheReview& review) {
    // Checked before the exclusive lease is requested, so a review that cannot be cleared does not
    // disturb other users of the cache.
    CoreAssetCacheReviews::checkClearable(review);
    std::unique_ptr<CorePrivacyLease> lease;
    try {
        // Exclusive, so it cannot be held beside the shared leases of the other cache methods.
        lease = assetCacheLease(true);
    } catch (const CorePrivacyError& error) {
        // Only the busy case becomes a cache error that callers can tell apart; other privacy
        // errors pass through unchanged.
        if (error.errorCase() == CorePrivacyErrorCase::busy)
            throw CoreAssetCacheError(CoreAssetCacheErrorCase::busy);
        throw;
    }
    // The lease is declared outside the try block so that it is still held while this transaction
    // runs.
    return writeTransaction([&] { return CoreAssetCacheReviews::clear(*database_, review); });
}

void CoreConversationDatabase::bindAssetsToMessage(std::span<const CoreAssetDescriptor> attachments,
                                                   std::string_view text,
                                                   const CorePendingCommand& command) {
    assertOnStrand();
    // The attachments and text are compared with the command before the transaction. The text is
    // needed only for this check and is not passed on to the binding.
    CoreAssetStorage::checkMessageCommand(attachments, text, command);
    writeTransaction(
        [&] { CoreAssetStorage::bindAssetsToMessage(*database_, attachments, command); });
}

void CoreConversationDatabase::reserveAssetDiscard(const CoreAssetRecord& record,
                                                   const CorePendingCommand& command) {
    writeTransaction([&] { CoreAssetDiscards::reserveAssetDiscard(*database_, record, command); });
}

CoreAssetRecord CoreConversationDatabase::settleAssetDiscard(const CoreAssetRecord& record,
                                                             const CorePendingCommand& command,
                                                             bool discardWhenUnsent) {
    // The time is taken inside the transaction, when the change is made, and handed to the storage
    // call. The returned record is the result of that change, so callers should use it in place of
    // the one they passed.
    return writeTransaction([&] {
        return CoreAssetDiscards::settleAssetDiscard(*database_, record, command, discardWhenUnsent,
                                                     json::Date::now());
    });
}

CoreAssetRecord CoreConversationDatabase::discardStagedAsset(const CoreAssetRecord& record) {
    return writeTransaction([&] {
        return CoreAssetDiscards::discardStagedAsset(*database_, record, json::Date::now());
    });
}

} // namespace pelko::storage
