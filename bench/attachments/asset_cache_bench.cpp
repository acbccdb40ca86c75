// A 64 MiB download stored as 64 parts of 1 MiB and completed through the client database actor,
// on a real file with the client database's pragmas, beside a plain SQLite loop in the same run
// on a copy of the same file doing the same essential work: the statements the store makes, in
// the same number of durable transactions (one to start the download, one per part, one to
// complete it), the parts read back, hashed with SHA-256 and the verified content written.
// Goal: within 1.3 times the plain loop's time. Also the cache totals over 10,000 content rows,
// beside the same aggregate statement run bare (reported, no goal). Both download loops report
// the syncs and log frames of their timed parts per iteration.
#include "bench/attachments/plain_asset_cache.h"
#include "bench/support/goal_summary.h"
#include "bench/support/plain_sqlite.h"
#include "bench/support/sqlite_counting_vfs.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/asset_store_fixture.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <filesystem>
#include <sodium.h>
#include <stdlib.h>

namespace {

using namespace pelko;
using namespace pelko::storage;
namespace fs = std::filesystem;
using V = CoreSQLiteValue;
using Plain = pelko::bench::PlainSQLite;

constexpr std::size_t kMiB = 1'048'576;
constexpr std::size_t kParts = 64;
constexpr std::size_t kContentRows = 10'000;

template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

const Bytes& file() {
    static const Bytes bytes = storage::testing::assetBytes(kParts * kMiB);
    return bytes;
}

// Each iteration downloads the same bytes as a new attachment, so no iteration finds the last
// one's rows; the rows are removed again outside the timing.
CoreAssetDescriptor descriptorFor(std::uint64_t serial) {
    std::array<std::uint8_t, 16> raw{};
    raw[0] = 0xa5;
    for (int i = 0; i < 8; ++i)
        raw[8 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    return CoreAssetDescriptor::hashing(file(), storage::testing::kAssetSession, CoreIdentity(raw),
                                        "capture.mov", "video/quicktime");
}

ByteView part(std::size_t index) {
    return ByteView(file()).subspan(index * kMiB, kMiB);
}

// One client database made once, with 10,000 small cached files for the totals, and a copy of
// it for the plain loops, which must not share the actor's file.
struct Prepared {
    fs::path folder;
    fs::path actorFile;
    fs::path plainFile;
    ~Prepared() { fs::remove_all(folder); }
};

const Prepared& prepared() {
    static const Prepared made = [] {
        char pattern[] = "/tmp/pelko-bench-asset-cache-XXXXXX";
        Prepared p{mkdtemp(pattern), {}, {}};
        p.actorFile = p.folder / "actor.sqlite";
        p.plainFile = p.folder / "plain.sqlite";
        boost::asio::thread_pool pool(1);
        auto db = await(pool, CoreConversationDatabase::open(pool.get_executor(), p.actorFile));
        await(pool, db->run([&](CoreConversationDatabase& d) {
            d.writeTransaction([&] {
                const Bytes data(200, 7);
                for (std::size_t i = 0; i < kContentRows; ++i) {
                    std::array<std::uint8_t, 16> raw{};
                    raw[0] = 0x5a;
                    raw[14] = static_cast<std::uint8_t>(i >> 8);
                    raw[15] = static_cast<std::uint8_t>(i);
                    auto statement = d.database().prepare(
                        "INSERT INTO client_asset_content(target,id,descriptor,verified,data) "
                        "VALUES(?,?,X'',1,?)",
                        {V::bytes(storage::testing::kAssetSession.data()),
                         V::bytes(CoreIdentity(raw).data()), V::bytes(data)});
                    d.database().stepToDone(statement);
                }
            });
        }));
        db.reset();
        pool.join();
        pelko::bench::copyForPlainLoop(p.actorFile, p.plainFile);
        return p;
    }();
    return made;
}

// What the timed parts of a loop asked of the disk, per iteration: SQLite's syncs and the log
// frames it appended, so the two sides can be seen to make the same durable commits.
struct TimedDiskWork {
    pelko::bench::SQLiteCounts::Snapshot done;
    pelko::bench::SQLiteCounts::Snapshot mark;
    void resume() { mark = pelko::bench::countSQLiteWork().snapshot(); }
    void pause() {
        const auto step = pelko::bench::countSQLiteWork().snapshot() - mark;
        done.syncs += step.syncs;
        done.walFrames += step.walFrames;
    }
    void report(benchmark::State& state) const {
        const double iterations =
            static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
        state.counters["syncs"] = static_cast<double>(done.syncs) / iterations;
        state.counters["wal_frames"] = static_cast<double>(done.walFrames) / iterations;
    }
};

void removeContent(CoreSQLite& database, const CoreAssetDescriptor& descriptor) {
    auto statement = database.prepare(
        "DELETE FROM client_asset_content WHERE target=? AND id=?",
        {V::bytes(descriptor.target().data()), V::bytes(descriptor.assetID().data())});
    database.stepToDone(statement);
}

void BM_AssetDownload(benchmark::State& state) {
    boost::asio::thread_pool pool(1);
    auto db =
        await(pool, CoreConversationDatabase::open(pool.get_executor(), prepared().actorFile));
    std::uint64_t serial = 1;
    TimedDiskWork disk;
    await(pool, db->run([&](CoreConversationDatabase& d) {
        for (auto _ : state) {
            state.PauseTiming();
            const auto descriptor = descriptorFor(serial++);
            disk.resume();
            state.ResumeTiming();
            if (!pelko::storage::assets::beginAssetDownload(d, descriptor).empty())
                state.SkipWithError("a fresh download found parts");
            for (std::size_t i = 0; i < kParts; ++i)
                pelko::storage::assets::appendAssetPart(d, part(i), i * kMiB, descriptor);
            // The parts as a resumed download reads them back, then verified into the cache.
            pelko::storage::assets::completeAssetDownload(
                d, pelko::storage::assets::beginAssetDownload(d, descriptor), descriptor);
            state.PauseTiming();
            disk.pause();
            d.writeTransaction([&] { removeContent(d.database(), descriptor); });
            state.ResumeTiming();
        }
    }));
    db.reset();
    pool.join();
    disk.report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

void BM_PlainAssetDownload(benchmark::State& state) {
    Plain plain(prepared().plainFile.string());
    std::uint64_t serial = 1;
    TimedDiskWork disk;
    for (auto _ : state) {
        state.PauseTiming();
        const auto descriptor = descriptorFor(serial++);
        pelko::bench::PlainAssetCache cache(plain, descriptor, state);
        disk.resume();
        state.ResumeTiming();
        cache.begin();
        for (std::size_t i = 0; i < kParts; ++i)
            cache.append(i * kMiB, part(i));
        const Bytes joined = cache.resume();
        std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256(digest.data(), joined.data(), joined.size());
        if (!std::equal(digest.begin(), digest.end(), descriptor.sha256().begin()))
            state.SkipWithError("the parts do not hash to the descriptor");
        cache.complete(joined);
        state.PauseTiming();
        disk.pause();
        cache.remove();
        state.ResumeTiming();
    }
    disk.report(state);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file().size()));
}

void BM_CacheTotals(benchmark::State& state) {
    boost::asio::thread_pool pool(1);
    auto db =
        await(pool, CoreConversationDatabase::open(pool.get_executor(), prepared().actorFile));
    await(pool, db->run([&](CoreConversationDatabase& d) {
        for (auto _ : state) {
            const auto totals = pelko::storage::assets::assetCacheStatus(d);
            if (totals.downloadedFiles != kContentRows)
                state.SkipWithError("the totals miss files");
            benchmark::DoNotOptimize(totals);
        }
    }));
    db.reset();
    pool.join();
}

void BM_BareCacheTotals(benchmark::State& state) {
    Plain plain(prepared().plainFile.string());
    for (auto _ : state) {
        plain.run("BEGIN");
        auto* row = plain.step(
            "SELECT COUNT(*),COALESCE(SUM(bytes),0),COALESCE(SUM(protected),0),COALESCE(SUM(CASE "
            "WHEN protected THEN bytes ELSE 0 END),0) FROM (SELECT length(c.data)+(SELECT "
            "COALESCE(SUM(length(p.data)),0) FROM client_asset_parts p WHERE p.target=c.target "
            "AND p.id=c.id) bytes,EXISTS(SELECT 1 FROM client_assets a WHERE a.target=c.target "
            "AND a.id=c.id) protected FROM client_asset_content c) WHERE bytes>0",
            {});
        if (static_cast<std::size_t>(sqlite3_column_int64(row, 0)) != kContentRows)
            state.SkipWithError("the totals miss files");
        pelko::bench::endRead(row);
        plain.run("COMMIT");
    }
}

BENCHMARK(BM_AssetDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainAssetDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CacheTotals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareCacheTotals)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0)
        return 1;
    pelko::bench::countSQLiteWork();
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_AssetDownload", "BM_PlainAssetDownload", 1.3),
         Goal::report("BM_CacheTotals", "BM_BareCacheTotals")});
}
