// Writing replica pages through the client database actor, beside a plain SQLite loop that
// inserts the same rows with the same pragmas and synchronisation (WAL, synchronous=FULL, one
// BEGIN IMMEDIATE ... COMMIT per page, and only the syncs SQLite's own commit makes, as the
// actor's durable commit does), in the same run. The ratio of the two times is the cost of the
// actor, the durability marker and the cursor checks; both report the syncs they made per page,
// counted by a VFS that passes every call through.

#include "bench/support/goal_summary.h"
#include "bench/support/plain_replica_file.h"
#include "bench/support/sqlite_counting_vfs.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_replica_values.h"
#include "core-storage/replica/replica_operations.h"
#include "core/identity/core_identity.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <sqlite3.h>
#include <stdexcept>
#include <stdlib.h>

namespace {

using namespace pelko;
using namespace pelko::storage;

CoreIdentity identity(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

std::filesystem::path freshFolder() {
    char pattern[] = "/tmp/pelko-bench-XXXXXX";
    return mkdtemp(pattern);
}

Bytes payload(std::uint64_t sequence) {
    return Bytes(200, static_cast<std::uint8_t>(sequence));
}

void countSyncs(benchmark::State& state, const pelko::bench::SQLiteCounts::Snapshot& before) {
    const auto done = pelko::bench::countSQLiteWork().snapshot() - before;
    state.counters["syncs"] =
        static_cast<double>(done.syncs) /
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
}

// The pages are written by one task on the blocking pool, as the replica writes them; the
// benchmark loop runs inside that task so that the test thread's wake-ups are not measured.
boost::asio::awaitable<void> persistPages(benchmark::State& state,
                                          std::shared_ptr<CoreConversationDatabase> db,
                                          std::uint64_t events) {
    CoreSessionTarget target(identity(1), identity(2), identity(3));
    std::uint64_t cursor = 0;
    for (auto _ : state) {
        CoreReplicaPage page;
        page.events.reserve(events);
        for (std::uint64_t i = 1; i <= events; ++i) {
            page.events.push_back(
                {target, cursor + i, identity(static_cast<std::uint8_t>(i)), 1, payload(i)});
        }
        page.cursors.push_back({target, cursor, cursor + events});
        auto outcome = co_await pelko::storage::replica::persist(*db, std::move(page));
        if (outcome != CoreStorageOutcome::committed) {
            state.SkipWithError("persist did not commit");
            break;
        }
        cursor += events;
    }
}

void BM_Persist(benchmark::State& state) {
    const auto events = static_cast<std::uint64_t>(state.range(0));
    auto folder = freshFolder();
    boost::asio::thread_pool pool(1);
    auto db =
        boost::asio::co_spawn(
            pool, CoreConversationDatabase::open(pool.get_executor(), folder / "client.sqlite"),
            boost::asio::use_future)
            .get();
    const auto before = pelko::bench::countSQLiteWork().snapshot();
    boost::asio::co_spawn(pool, persistPages(state, db, events), boost::asio::use_future).get();
    countSyncs(state, before);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events));
    db.reset();
    pool.join();
    std::filesystem::remove_all(folder);
}

void BM_PlainSQLite(benchmark::State& state) {
    const auto events = static_cast<std::uint64_t>(state.range(0));
    auto folder = freshFolder();
    sqlite3* db = bench::openPlainReplicaFile(folder / "plain.sqlite");
    CoreSessionTarget target(identity(1), identity(2), identity(3));
    auto targetBytes = target.data();
    std::uint64_t cursor = 0;
    const auto before = pelko::bench::countSQLiteWork().snapshot();
    bool synced = true;
    for (auto _ : state) {
        // The same page as the actor is handed: built, then written.
        std::vector<std::pair<Bytes, Bytes>> rows;
        rows.reserve(events);
        for (std::uint64_t i = 1; i <= events; ++i) {
            rows.emplace_back(identity(static_cast<std::uint8_t>(i)).data(), payload(i));
        }
        bench::runSQL(db, "BEGIN IMMEDIATE");
        sqlite3_stmt* insert = nullptr;
        bench::checkSQLite(
            sqlite3_prepare_v2(db,
                               "INSERT INTO events(target,sequence,message,kind,data) "
                               "VALUES(?,?,?,?,?)",
                               -1, &insert, nullptr),
            db);
        for (std::uint64_t i = 1; i <= events; ++i) {
            const auto& [message, data] = rows[i - 1];
            sqlite3_bind_blob(insert, 1, targetBytes.data(), 48, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(cursor + i));
            sqlite3_bind_blob(insert, 3, message.data(), 16, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, 1);
            sqlite3_bind_blob(insert, 5, data.data(), static_cast<int>(data.size()),
                              SQLITE_TRANSIENT);
            bench::checkSQLite(sqlite3_step(insert), db);
            sqlite3_reset(insert);
            sqlite3_clear_bindings(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_stmt* upsert = nullptr;
        bench::checkSQLite(
            sqlite3_prepare_v2(db,
                               "INSERT INTO cursors(target,sequence) VALUES(?,?) ON "
                               "CONFLICT(target) DO UPDATE SET sequence=excluded.sequence",
                               -1, &upsert, nullptr),
            db);
        sqlite3_bind_blob(upsert, 1, targetBytes.data(), 48, SQLITE_TRANSIENT);
        sqlite3_bind_int64(upsert, 2, static_cast<sqlite3_int64>(cursor + events));
        bench::checkSQLite(sqlite3_step(upsert), db);
        sqlite3_finalize(upsert);
        const auto committing = pelko::bench::countSQLiteWork().snapshot();
        bench::runSQL(db, "COMMIT");
        // A commit that reached the disk synced its log at least once.
        synced = (pelko::bench::countSQLiteWork().snapshot() - committing).syncs >= 1 && synced;
        cursor += events;
    }
    countSyncs(state, before);
    if (!synced)
        state.SkipWithError("a commit of the baseline synced nothing");
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events));
    sqlite3_close(db);
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_Persist)->Arg(1)->Arg(16)->Arg(128)->UseRealTime();
BENCHMARK(BM_PlainSQLite)->Arg(1)->Arg(16)->Arg(128)->UseRealTime();

int main(int argc, char** argv) {
    // Every connection of the program, the actor's included, is counted from here.
    pelko::bench::countSQLiteWork();
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::report("BM_Persist/1", "BM_PlainSQLite/1"),
                                       Goal::report("BM_Persist/16", "BM_PlainSQLite/16"),
                                       Goal::report("BM_Persist/128", "BM_PlainSQLite/128")});
}
