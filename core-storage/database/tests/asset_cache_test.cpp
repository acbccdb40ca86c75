/*
 * Tests the life of a cached attachment: begin returns the bytes stored so far, append adds parts
 * at the end, complete checks the whole file against its descriptor, and later reads check it
 * again. Other tests cover what shuts this path: a differing descriptor, a reserved discard, a
 * held lease file or a replaced privacy generation. Most refusals are checked twice, by the error
 * case and by comparing table dumps from before and after the call.
 */
#include "core-storage/assets/asset_content.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/asset_store_fixture.h"
#include "core-storage/privacy/core_privacy_layout.h"
#include "core/attachments/asset_error.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace pelko::storage {
namespace {

using namespace testing;
using Case = CoreAssetErrorCase;
using test_support::errorCaseOf;

constexpr std::size_t kAssetCacheMiB = 1'048'576;

// The helpers wrap one cache operation in one turn each. The member file_ holds the attachment's
// bytes and is not the database path that file() returns.
class AssetCacheTest : public AssetStoreTest {
  protected:
    // Ten bytes over 2 MiB, so with parts of at most 1 MiB the file takes three. It is declared
    // before the descriptor, which is computed from it.
    const Bytes file_ = assetBytes(2 * kAssetCacheMiB + 10);
    const CoreAssetDescriptor descriptor_ = describedFile(file_, 1);

    // Copies the range; offset plus length must not pass the end of the file.
    Bytes slice(std::size_t offset, std::size_t length) const {
        return Bytes(file_.begin() + static_cast<std::ptrdiff_t>(offset),
                     file_.begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    Bytes begin(const CoreAssetDescriptor& descriptor) {
        return turn(
            [&](CoreConversationDatabase& d) { return assets::beginAssetDownload(d, descriptor); });
    }
    // Appends under the fixture's own descriptor; tests with another file call the operation
    // directly.
    void append(ByteView part, std::uint64_t offset) {
        turn([&](CoreConversationDatabase& d) {
            assets::appendAssetPart(d, part, offset, descriptor_);
        });
    }
    void complete(ByteView file) {
        turn([&](CoreConversationDatabase& d) {
            assets::completeAssetDownload(d, file, descriptor_);
        });
    }
    // Empty while the file is not complete; damaged bytes and a changed descriptor throw instead.
    std::optional<Bytes> cached(const CoreAssetDescriptor& descriptor) {
        return turn(
            [&](CoreConversationDatabase& d) { return assets::cachedAssetContent(d, descriptor); });
    }

    // A lock on the gate's "asset-cache" file through a descriptor of its own, as another
    // process would hold it.
    int holdLeaseFile(int operation) {
        const auto path =
            CorePrivacyGate::forStore(file()).directory() / privacy_layout::kAssetCacheLock;
        // O_CREAT lets a test take the lock before any cache operation has made the file. The
        // caller owns the descriptor, and closing it releases the lock.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, operation | LOCK_NB), 0);
        return fd;
    }
};

// Follows one file through all its states: begun, partly stored, resumed, complete and readable.
TEST_F(AssetCacheTest, APartialDownloadResumesFromItsStoredPartsAndCompletesVerified) {
    EXPECT_TRUE(begin(descriptor_).empty());
    append(slice(0, kAssetCacheMiB), 0);
    append(slice(kAssetCacheMiB, kAssetCacheMiB), kAssetCacheMiB);
    EXPECT_EQ(cached(descriptor_), std::nullopt) << "still downloading";
    EXPECT_EQ(begin(descriptor_), slice(0, 2 * kAssetCacheMiB))
        << "a resumed download gets the bytes so far";

    // The same part again, a gap and an overlap are not at the end of the stored parts.
    for (std::uint64_t offset :
         {std::uint64_t{kAssetCacheMiB}, std::uint64_t{2 * kAssetCacheMiB + 1}, std::uint64_t{0}})
        EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { append(slice(0, 1), offset); }),
                  Case::storageConflict)
            << offset;
    // The stored parts end at 2 MiB, so this is the one accepted offset, and its 10 bytes reach
    // the descriptor's size exactly.
    append(slice(2 * kAssetCacheMiB, 10), 2 * kAssetCacheMiB); // exactly the rest
    const auto before = dump();
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { complete(slice(0, file_.size() - 1)); }),
              Case::integrity);
    EXPECT_EQ(dump(), before) << "one byte too few changes nothing";

    complete(file_);
    EXPECT_EQ(cached(descriptor_), file_);
    // Completing moves the file into one verified row and leaves no parts behind.
    EXPECT_EQ(count("SELECT COUNT(*) FROM client_asset_parts"), 0u);
    EXPECT_EQ(count("SELECT verified FROM client_asset_content"), 1u);
}

TEST_F(AssetCacheTest, AResumedDownloadReadsItsPartsWithoutACommitToMakeDurable) {
    begin(descriptor_);
    append(slice(0, kAssetCacheMiB), 0);
    // Both counters are read as a pair so one comparison covers file syncs and directory barriers.
    const auto syncs = [&] {
        return turn([](CoreConversationDatabase& d) {
            return std::pair(d.database().fileSyncCount(), d.database().directoryBarrierCount());
        });
    };
    const auto before = syncs();
    EXPECT_EQ(begin(descriptor_), slice(0, kAssetCacheMiB));
    // Resuming has to be a pure read here: the download already exists, so begin has nothing to
    // write.
    EXPECT_EQ(syncs(), before) << "a commit that writes nothing still syncs the files";

    auto record = readyRecord(descriptor_);
    record.discardCommandID = Uuid::random();
    storeRaw(record);
    // The path that writes nothing must still look at the attachment's record, or a resumed
    // download would bypass the discard.
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { begin(descriptor_); }), Case::discardPending)
        << "a stored download is still refused once a discard is reserved";
}

// Bounds come from the descriptor and the part limit, and a part outside them gives
// invalidProgress, unlike a part at the wrong place within them, which is a storageConflict.
TEST_F(AssetCacheTest, PartsOutsideTheirBoundsAreRefusedBeforeTheFileIsTouched) {
    const Bytes small = assetBytes(kAssetCacheMiB + 5);
    const auto descriptor = describedFile(small, 2);
    struct Row {
        const char* name;
        std::size_t length;
        std::uint64_t offset;
    };
    // The file is 1 MiB + 5 bytes. Six bytes at offset 1 MiB would end one byte past it, and an
    // offset of 1 MiB + 6 already lies beyond its end.
    const Row table[] = {
        {"empty", 0, 0},
        {"over 1 MiB", kAssetCacheMiB + 1, 0},
        {"past the size", 6, kAssetCacheMiB},
        {"starting past the size", 1, kAssetCacheMiB + 6},
    };
    begin(descriptor);
    for (const auto& row : table) {
        const Bytes part(row.length, 1);
        const auto before = dump();
        EXPECT_EQ(errorCaseOf<CoreAssetError>([&] {
                      turn([&](CoreConversationDatabase& d) {
                          assets::appendAssetPart(d, part, row.offset, descriptor);
                      });
                  }),
                  Case::invalidProgress)
            << row.name;
        EXPECT_EQ(dump(), before) << row.name;
    }
    // 1 MiB exactly is one part.
    EXPECT_NO_THROW(turn([&](CoreConversationDatabase& d) {
        assets::appendAssetPart(d, ByteView(small).first(kAssetCacheMiB), 0, descriptor);
    }));
}

TEST_F(AssetCacheTest, BytesThatFailTheDescriptorAreNeverVerified) {
    begin(descriptor_);
    Bytes forged = file_;
    // Flips one bit at the start of the second MiB. The length stays right, so a size check alone
    // would not notice.
    forged[kAssetCacheMiB] ^= 1;
    const auto before = dump();
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { complete(forged); }), Case::integrity);
    // Saving a whole file at once must apply the same check as completing a download.
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] {
                  turn([&](CoreConversationDatabase& d) {
                      assets::saveVerifiedAsset(d, descriptor_, forged);
                  });
              }),
              Case::integrity);
    EXPECT_EQ(dump(), before);

    // Damage after verification is caught by the next read.
    complete(file_);
    // Replaces the data but leaves the row marked as verified, so the read must not rely on that
    // mark.
    exec("UPDATE client_asset_content SET data=?", {rows::blob(ByteView(forged))});
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { cached(descriptor_); }), Case::integrity);
    // The read without the hash hands the damage to a caller that checks the bytes itself.
    const auto unchecked = turn([&](CoreConversationDatabase& d) {
        return assets::unverifiedAssetContent(d, descriptor_);
    });
    ASSERT_TRUE(unchecked);
    EXPECT_EQ(*unchecked, forged);
    EXPECT_EQ(errorCaseOf<CoreAssetError>(
                  [&] { asset_content::verifyAssetData(*unchecked, descriptor_); }),
              Case::integrity);

    // A failed download is reset to start over from offset 0.
    turn([&](CoreConversationDatabase& d) { assets::resetAssetDownload(d, descriptor_); });
    // The reset also removed the damaged content, since begin has no bytes to resume from.
    EXPECT_TRUE(begin(descriptor_).empty());
}

TEST_F(AssetCacheTest, ADescriptorDifferentInAnyFieldIsAnotherFile) {
    begin(descriptor_);
    append(slice(0, 10), 0);
    // The same bytes and id under another name: one differing field is enough to make it a changed
    // asset.
    const auto renamed = describedFile(file_, 1, kAssetSession, "renamed.txt");
    const auto before = dump();
    const std::function<void()> calls[] = {
        [&] { begin(renamed); },
        [&] {
            turn([&](CoreConversationDatabase& d) {
                // Offset 10 is the correct next position after the ten stored bytes, so the
                // descriptor is the only ground for refusal.
                assets::appendAssetPart(d, slice(10, 1), 10, renamed);
            });
        },
        [&] { cached(renamed); },
        [&] { turn([&](CoreConversationDatabase& d) { assets::resetAssetDownload(d, renamed); }); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(errorCaseOf<CoreAssetError>(call), Case::changedAsset);
    EXPECT_EQ(dump(), before);
}

// A reserved discard blocks both ways in, beginning a download and adding a part, even though no
// download has been started for this file.
TEST_F(AssetCacheTest, NoBytesAreStoredForAnAttachmentBeingDiscarded) {
    auto record = readyRecord(descriptor_);
    record.discardCommandID = Uuid::random();
    storeRaw(record);
    const auto before = dump();
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { begin(descriptor_); }), Case::discardPending);
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] { append(slice(0, 1), 0); }), Case::discardPending);
    EXPECT_EQ(dump(), before);
}

TEST_F(AssetCacheTest, SavingAVerifiedFileStoresItWithItsStagedRecordOnce) {
    const auto record = turn([&](CoreConversationDatabase& d) {
        return assets::saveVerifiedAsset(d, descriptor_, file_);
    });
    // The saved record must equal the one derived from the descriptor, and the stored row must
    // match what the call returned.
    EXPECT_EQ(record, CoreAssetRecord::describing(descriptor_));
    EXPECT_EQ(stored(record), record);
    EXPECT_EQ(cached(descriptor_), file_);
    // The same file again is harmless; once the record moved on it is a conflict.
    EXPECT_NO_THROW(turn(
        [&](CoreConversationDatabase& d) { assets::saveVerifiedAsset(d, descriptor_, file_); }));
    // A ready record replaces the staged one, so saving again would take the attachment back to an
    // earlier state.
    storeRaw(readyRecord(descriptor_));
    EXPECT_EQ(errorCaseOf<CoreAssetError>([&] {
                  turn([&](CoreConversationDatabase& d) {
                      assets::saveVerifiedAsset(d, descriptor_, file_);
                  });
              }),
              Case::storageConflict);
}

// Each call in the list has to fail with the lease's own error, so the lease is checked ahead of
// whatever else the operation would refuse, such as adding a part to a finished file.
TEST_F(AssetCacheTest, AnExclusiveHolderOfTheLeaseStopsEveryCacheOperationAtOnce) {
    // A second file that is not in the cache yet, so that begin and save would have something to
    // write.
    const Bytes other = assetBytes(50, 3);
    const auto otherDescriptor = describedFile(other, 3);
    cache(descriptor_, file_);
    // An exclusive lock conflicts with shared ones too, so it stops plain reads as well as writes.
    const int holder = holdLeaseFile(LOCK_EX);
    const auto before = dump();
    const std::function<void()> calls[] = {
        [&] { cached(descriptor_); },
        [&] { begin(otherDescriptor); },
        [&] { append(slice(0, 1), 0); },
        [&] { complete(file_); },
        [&] {
            turn([&](CoreConversationDatabase& d) { assets::resetAssetDownload(d, descriptor_); });
        },
        // Private bytes are not written while an erasure or a clearing holds the lease.
        [&] {
            turn([&](CoreConversationDatabase& d) {
                assets::saveVerifiedAsset(d, otherDescriptor, other);
            });
        },
        [&] { turn([](CoreConversationDatabase& d) { assets::assetCacheStatus(d); }); },
        [&] { turn([](CoreConversationDatabase& d) { assets::reviewAssetCache(d, 0); }); },
    };
    for (const auto& call : calls)
        EXPECT_EQ(errorCaseOf<CorePrivacyError>(call), CorePrivacyErrorCase::busy);
    EXPECT_EQ(dump(), before);
    ::close(holder);
    // With the lock gone the same read succeeds, which shows that busy was temporary and left the
    // file intact.
    EXPECT_EQ(cached(descriptor_), file_);
}

// The open database holds a lease from the generation it was opened under. Once the gate's state
// file names another generation, even a read of a file already in the cache answers closed; unlike
// busy, this does not pass when a lock is released.
TEST_F(AssetCacheTest, AStaleDatabaseLeaseClosesTheCache) {
    cache(descriptor_, file_);
    // An erasure replaced the gate's generation since the database was opened.
    const auto gate = CorePrivacyGate::forStore(file());
    // The state is read, given a new generation and written back, so its other fields stay as they
    // were and the generation alone causes the refusal.
    auto state = gate.readState();
    state.generation = Uuid::random();
    gate.writeFile(privacy_layout::kStateFile, CorePrivacyGate::encodeState(state));
    const auto before = dump();
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { cached(descriptor_); }),
              CorePrivacyErrorCase::closed);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { begin(descriptor_); }),
              CorePrivacyErrorCase::closed);
    EXPECT_EQ(dump(), before);
}

} // namespace
} // namespace pelko::storage
