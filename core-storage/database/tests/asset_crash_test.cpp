// A process killed inside a cache write leaves the write done wholly or not at all.

#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/asset_store_fixture.h"
#include "core/base/testing/killed_child.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace pelko::storage {
namespace {

using namespace testing;

// Serves as the size of each appended part and as the unit of the downloaded files' sizes, so
// those files split with no short last part.
constexpr std::size_t kAssetCrashMiB = 1'048'576;

class AssetCrashTest : public AssetStoreTest {
  protected:
    // GTEST_SKIP returns from SetUp, so under ThreadSanitizer neither the base SetUp nor the test
    // body runs.
    void SetUp() override {
#if defined(__SANITIZE_THREAD__)
        // The child starts threads after a fork from a process that has them, which
        // ThreadSanitizer does not support; the other builds run these tests.
        GTEST_SKIP() << "a forked child that starts threads cannot run under ThreadSanitizer";
#endif
        AssetStoreTest::SetUp();
    }

    template <class T>
    static T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
        // get() blocks the calling thread and rethrows what the coroutine threw. Call it from
        // outside the pool: with a single thread, waiting on that thread would stop the very
        // coroutine being waited for.
        return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
    }

    // Runs `body` on a database of its own in a child that is killed when the `change`th row
    // changes, inside the body's write transaction. The parent's connection is closed around
    // the fork, since a connection never crosses one.
    template <class Body> void killedInside(int change, Body body) {
        db_.reset();
        ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
            // Threads do not survive a fork, so the pool has to be made in the child.
            boost::asio::thread_pool pool(1);
            auto db = await(pool, CoreConversationDatabase::open(pool.get_executor(), file()));
            // The hook is a plain C function pointer, so its lambda can capture nothing and
            // reaches the counter as a static. Assigning it separately gives it this call's
            // `change`, whatever value it held before.
            static int remaining;
            remaining = change;
            await(pool, db->run([&](CoreConversationDatabase& d) {
                // Installed once the database is open, so rows written while opening are not
                // counted.
                sqlite3_update_hook(
                    d.database().handle(),
                    [](void*, int, const char*, const char*, sqlite3_int64) {
                        // With `change` 3 the counter goes 2, 1, 0 and the third changed row
                        // raises SIGKILL. That signal cannot be caught, so no destructor or
                        // rollback runs. A body that changes fewer rows ends without it.
                        if (--remaining <= 0)
                            ::raise(SIGKILL);
                    },
                    nullptr);
                body(d);
            }));
        }));
        db_ = open();
    }
};

TEST_F(AssetCrashTest, ACompletedDownloadIsStoredWhollyOrNotAtAll) {
    const Bytes file = assetBytes(3 * kAssetCrashMiB, 4);
    const auto descriptor = describedFile(file, 1);
    // Each step repeats the same completion with the kill at a later row, so both tables are
    // emptied first and nothing carries over.
    for (int step : {1, 2, 3, 4}) {
        exec("DELETE FROM client_asset_parts");
        exec("DELETE FROM client_asset_content");
        turn([&](CoreConversationDatabase& d) {
            assets::beginAssetDownload(d, descriptor);
            // The offsets are 0, 1,048,576 and 2,097,152: three parts, each starting where the one
            // before ended.
            for (std::size_t offset = 0; offset < file.size(); offset += kAssetCrashMiB)
                assets::appendAssetPart(d, ByteView(file).subspan(offset, kAssetCrashMiB), offset,
                                        descriptor);
        });
        killedInside(step, [&](CoreConversationDatabase& d) {
            assets::completeAssetDownload(d, file, descriptor);
        });
        const auto cached = turn(
            [&](CoreConversationDatabase& d) { return assets::cachedAssetContent(d, descriptor); });
        const auto parts = turn(
            [&](CoreConversationDatabase& d) { return assets::beginAssetDownload(d, descriptor); });
        // Two outcomes pass: the whole file with no parts left, or no file and all three parts. A
        // file beside leftover parts fails, and so does losing both.
        if (cached) {
            EXPECT_EQ(*cached, file) << step;
            EXPECT_TRUE(parts.empty()) << step;
        } else {
            EXPECT_EQ(parts, file) << step << ": the parts follow on as before";
            turn([&](CoreConversationDatabase& d) {
                assets::completeAssetDownload(d, file, descriptor);
            });
        }
    }
}

TEST_F(AssetCrashTest, AClearingEmptiesEveryReviewedFileOrNone) {
    const Bytes partial = assetBytes(2 * kAssetCrashMiB, 9);
    const auto partialDescriptor = describedFile(partial, 9);
    for (int step : {1, 2, 4, 5}) {
        exec("DELETE FROM client_asset_parts");
        exec("DELETE FROM client_asset_content");
        // Three whole files of 524,288 bytes and the first MiB of a 2 MiB download make 2,621,440
        // stored bytes under four distinct ids.
        for (std::uint8_t id = 1; id <= 3; ++id) {
            const Bytes file = assetBytes(kAssetCrashMiB / 2, id);
            cache(describedFile(file, id), file);
        }
        turn([&](CoreConversationDatabase& d) {
            assets::beginAssetDownload(d, partialDescriptor);
            assets::appendAssetPart(d, ByteView(partial).first(kAssetCrashMiB), 0,
                                    partialDescriptor);
        });
        const auto review =
            turn([](CoreConversationDatabase& d) { return assets::reviewAssetCache(d, 0); });
        // The unfinished download is an entry too, hence four.
        ASSERT_EQ(review.entries.size(), 4u);
        killedInside(step,
                     [&](CoreConversationDatabase& d) { assets::clearAssetCache(d, review); });
        const auto status =
            turn([](CoreConversationDatabase& d) { return assets::assetCacheStatus(d); });
        const auto parts = turn([&](CoreConversationDatabase& d) {
            return assets::beginAssetDownload(d, partialDescriptor);
        });
        // A count of 1, 2 or 3 would mean a clearing cut short; it lands in the else branch and
        // fails the comparison with 4.
        if (status.downloadedFiles == 0) {
            EXPECT_TRUE(parts.empty()) << step;
        } else {
            EXPECT_EQ(status.downloadedFiles, 4u) << step;
            EXPECT_EQ(status.downloadedBytes, review.totalBytes()) << step;
            EXPECT_EQ(parts, Bytes(partial.begin(), partial.begin() + kAssetCrashMiB)) << step;
        }
        // Either way the download follows on from what is stored.
        turn([&](CoreConversationDatabase& d) {
            // `parts` holds 0 or 1,048,576 bytes here, so this appends either the first MiB or the
            // second.
            assets::appendAssetPart(d, ByteView(partial).subspan(parts.size(), kAssetCrashMiB),
                                    parts.size(), partialDescriptor);
        });
    }
}

} // namespace
} // namespace pelko::storage
