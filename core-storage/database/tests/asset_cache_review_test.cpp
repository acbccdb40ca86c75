/*
 * Tests the two steps of emptying the asset cache: a review lists a page of downloaded files, and
 * clearing takes that page back and removes what it lists. Each step runs in a turn of its own, so
 * a test can change rows or take the lease in between. Where clearing or reviewing must be
 * refused, the tables are dumped before and after and compared, so a partial removal would show up
 * as well as a wrong error.
 */
#include "core-storage/assets/asset_cache_review.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/testing/asset_store_fixture.h"
#include "core-storage/privacy/core_privacy_layout.h"
#include "core/attachments/asset_error.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace pelko::storage {
namespace {

using namespace testing;
using test_support::errorCaseOf;
using Cache = CoreAssetCacheErrorCase;

constexpr std::size_t kMiB = 1'048'576;

class AssetCacheReviewTest : public AssetStoreTest {
  protected:
    // `count` downloaded files of `size` bytes, ids from 1.
    std::vector<CoreAssetDescriptor> download(int count, std::size_t size) {
        // The number is narrowed to one byte for both the content and the id, so a count above 255
        // would repeat ids.
        std::vector<CoreAssetDescriptor> descriptors;
        for (int i = 1; i <= count; ++i) {
            const Bytes file = assetBytes(size, static_cast<std::uint8_t>(i));
            descriptors.push_back(describedFile(file, static_cast<std::uint8_t>(i)));
            cache(descriptors.back(), file);
        }
        return descriptors;
    }
    // A cursor of 0 starts at the first file; a later page starts after the cursor the previous
    // one returned.
    CoreAssetCacheReview review(std::uint64_t cursor = 0) {
        return turn(
            [&](CoreConversationDatabase& d) { return assets::reviewAssetCache(d, cursor); });
    }
    std::uint64_t clear(const CoreAssetCacheReview& page) {
        return turn([&](CoreConversationDatabase& d) { return assets::clearAssetCache(d, page); });
    }
    CoreAssetCacheStatus status() {
        return turn([](CoreConversationDatabase& d) { return assets::assetCacheStatus(d); });
    }
    // Counts from 1 in rowid order, so rowidOf(32) skips 31 rows.
    std::uint64_t rowidOf(int nth) {
        return count("SELECT rowid FROM client_asset_content ORDER BY rowid LIMIT 1 OFFSET " +
                     std::to_string(nth - 1));
    }
};

TEST_F(AssetCacheReviewTest, PagesHoldAtMost32FilesAnd64MiB) {
    struct Row {
        const char* name;
        int files;
        std::size_t size;
        std::vector<std::size_t> pages;
    };
    // Both limits are met: 40 small files split at the count of 32, while two files of 40 MiB make
    // 80 MiB and split at the 64 MiB limit.
    const Row table[] = {
        {"40 small files", 40, 100, {32, 8}},
        {"exactly 32 files", 32, 100, {32}},
        {"two files of 40 MiB", 2, 40 * kMiB, {1, 1}},
    };
    for (const auto& row : table) {
        exec("DELETE FROM client_asset_content");
        download(row.files, row.size);
        std::vector<std::size_t> pages;
        std::uint64_t cursor = 0;
        std::size_t seen = 0;
        // Follows the cursor until a page has none. The cursor must be the rowid of the last file
        // listed: after the first 32 of 40 files it equals rowidOf(32). Exactly 32 files must give
        // no cursor, and so no empty page at the end.
        for (;;) {
            const auto page = review(cursor);
            pages.push_back(page.entries.size());
            seen += page.entries.size();
            if (!page.nextCursor)
                break;
            EXPECT_EQ(*page.nextCursor, rowidOf(static_cast<int>(seen))) << row.name;
            cursor = *page.nextCursor;
        }
        EXPECT_EQ(pages, row.pages) << row.name;
    }
}

TEST_F(AssetCacheReviewTest, TotalsCountProtectedFilesApartAndEmptiedRowsNowhere) {
    const auto empty = status();
    EXPECT_EQ(empty.downloadedFiles + empty.protectedFiles + empty.downloadedBytes, 0u);
    EXPECT_GT(empty.databaseBytes, 0u);
    EXPECT_TRUE(review().entries.empty());
    EXPECT_EQ(review().nextCursor, std::nullopt);

    // Three files of 1,000 bytes are stored, and giving the third a record moves it from the
    // downloaded to the protected totals.
    const auto files = download(3, 1000);
    storeRaw(readyRecord(files[2])); // the client's own: protected
    // A download begun without parts holds no bytes; one with a part holds the part's.
    const Bytes partial = assetBytes(5000, 9);
    const auto partialDescriptor = describedFile(partial, 9);
    turn([&](CoreConversationDatabase& d) {
        assets::beginAssetDownload(d, describedFile(assetBytes(10, 8), 8));
        assets::beginAssetDownload(d, partialDescriptor);
        assets::appendAssetPart(d, ByteView(partial).first(700), 0, partialDescriptor);
    });
    const auto totals = status();
    // The three are the two unprotected files and the partial download: 1,000 + 1,000 + 700 =
    // 2,700 bytes. The download begun without a part adds nothing to either count.
    EXPECT_EQ(totals.downloadedFiles, 3u);
    EXPECT_EQ(totals.downloadedBytes, 2700u);
    EXPECT_EQ(totals.protectedFiles, 1u);
    EXPECT_EQ(totals.protectedBytes, 1000u);
    const auto page = review();
    ASSERT_EQ(page.entries.size(), 3u) << "the protected and the empty rows are not listed";
    // Only the 700 bytes that arrived are counted, not the 5,000 the descriptor promises.
    EXPECT_EQ(page.entries[2].partBytes, 700u);
    EXPECT_EQ(page.entries[2].verified, 0u);
    EXPECT_EQ(page.totalBytes(), 2700u);

    EXPECT_EQ(clear(page), 2700u) << "the result is the review's byte total";
    EXPECT_EQ(status().downloadedFiles, 0u);
    EXPECT_EQ(status().protectedFiles, 1u);
    // The files of the page are gone by now, so the review no longer matches the cache.
    EXPECT_EQ(errorCaseOf<CoreAssetCacheError>([&] { clear(page); }), Cache::changed)
        << "the same review cleared twice";
    // A cleared file downloads again from offset 0.
    EXPECT_TRUE(turn([&](CoreConversationDatabase& d) {
                    return assets::beginAssetDownload(d, partialDescriptor);
                }).empty());
}

// Every row of the table changes one thing the review recorded or relied on, and one such change
// must stop the whole page, including the files it did not touch.
TEST_F(AssetCacheReviewTest, AChangeBetweenReviewAndClearingClearsNothing) {
    struct Row {
        const char* name;
        std::function<void(const std::vector<CoreAssetDescriptor>&)> change;
    };
    const Bytes partial = assetBytes(3000, 7);
    const auto partialDescriptor = describedFile(partial, 7);
    const Row table[] = {
        {"a file gets a record", [&](const auto& files) { storeRaw(readyRecord(files[1])); }},
        {"a download adds a part",
         [&](const auto&) {
             // Continues at offset 100, where the part stored before the review ended, so the
             // append succeeds and the partial file grows to 150 bytes.
             turn([&](CoreConversationDatabase& d) {
                 assets::appendAssetPart(d, ByteView(partial).subspan(100, 50), 100,
                                         partialDescriptor);
             });
         }},
        {"a file is removed",
         [&](const auto& files) {
             exec("DELETE FROM client_asset_content WHERE id=?",
                  {rows::blob(files[0].assetID().data())});
         }},
        {"a file's bytes change",
         [&](const auto& files) {
             // The file shrinks from 500 bytes to 400 zero bytes under an unchanged id.
             exec("UPDATE client_asset_content SET data=zeroblob(400) WHERE id=?",
                  {rows::blob(files[2].assetID().data())});
         }},
    };
    for (const auto& row : table) {
        // All three tables are emptied because an earlier row may have left a record or parts that
        // would change the next review.
        exec("DELETE FROM client_assets");
        exec("DELETE FROM client_asset_parts");
        exec("DELETE FROM client_asset_content");
        const auto files = download(3, 500);
        turn([&](CoreConversationDatabase& d) {
            assets::beginAssetDownload(d, partialDescriptor);
            assets::appendAssetPart(d, ByteView(partial).first(100), 0, partialDescriptor);
        });
        const auto page = review();
        // Three finished files and the partial download.
        ASSERT_EQ(page.entries.size(), 4u) << row.name;
        row.change(files);
        // Dumped after the change, so the comparison below shows the effect of clearing alone.
        const auto before = dump();
        EXPECT_EQ(errorCaseOf<CoreAssetCacheError>([&] { clear(page); }), Cache::changed)
            << row.name;
        EXPECT_EQ(dump(), before) << row.name;
    }
}

// Clearing must answer busy at once whether the lease is held through this database or by a lock
// on its file, and must work again once both are gone.
TEST_F(AssetCacheReviewTest, ClearingNeverWaitsForAHolderOfTheLease) {
    const auto files = download(2, 100);
    const auto page = review();
    // A download holding the lease for its whole length.
    auto lease =
        turn([](CoreConversationDatabase& d) { return assets::acquireAssetCacheLease(d); });
    const auto before = dump();
    EXPECT_EQ(errorCaseOf<CoreAssetCacheError>([&] { clear(page); }), Cache::busy);
    // Released first, so that the next busy answer can come from the file lock alone.
    lease->release();
    // Another process's shared lock on the lease file.
    const auto path =
        CorePrivacyGate::forStore(file()).directory() / privacy_layout::kAssetCacheLock;
    // flock ties a lock to the opened file, so this separate descriptor conflicts with the
    // database's own even within one process. There is no O_CREAT: the lease file must already
    // exist.
    const int holder = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    // A shared lock is enough to block clearing, which therefore needs the file exclusively.
    // LOCK_NB makes a conflict fail the test instead of hanging it.
    ASSERT_EQ(::flock(holder, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(errorCaseOf<CoreAssetCacheError>([&] { clear(page); }), Cache::busy);
    EXPECT_EQ(dump(), before);
    ::close(holder);
    // Closing the descriptor dropped the lock, and the untouched review still clears its two files
    // of 100 bytes.
    EXPECT_EQ(clear(page), 200u);
}

TEST_F(AssetCacheReviewTest, ReviewsThatCannotBeTrustedClearNothing) {
    download(1, 100);
    EXPECT_EQ(errorCaseOf<CoreAssetCacheError>([&] { clear(CoreAssetCacheReview{}); }),
              Cache::invalidReview);
    auto tooMany = review();
    // One entry more than a page may hold.
    tooMany.entries.resize(33, tooMany.entries[0]);
    EXPECT_EQ(errorCaseOf<CoreAssetCacheError>([&] { clear(tooMany); }), Cache::invalidReview);

    // A stored descriptor naming another attachment than its row's, or one over 4,096 bytes.
    struct Row {
        const char* name;
        std::function<void()> damage;
    };
    // The same bytes as the downloaded file but with id 2, so the descriptor is well formed and
    // wrong only for the row it is put in.
    const auto other = describedFile(assetBytes(100, 1), 2);
    const Row table[] = {
        {"another attachment's descriptor",
         [&] {
             exec("UPDATE client_asset_content SET descriptor=?",
                  {rows::blob(json::writeBytes(other.toJSON()))});
         }},
        {"a descriptor over 4,096 bytes",
         [&] { exec("UPDATE client_asset_content SET descriptor=zeroblob(4097)"); }},
    };
    // The damage is not undone between rows; the second update overwrites the descriptor the first
    // one stored.
    for (const auto& row : table) {
        row.damage();
        const auto before = dump();
        EXPECT_EQ(errorCaseOf<CoreAssetCacheError>([&] { review(); }), Cache::invalidReview)
            << row.name;
        EXPECT_EQ(dump(), before) << row.name;
    }
}

} // namespace
} // namespace pelko::storage
