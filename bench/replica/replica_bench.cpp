// Saving groups of event frames through the conversation replica into the client database on a
// real file (WAL, synchronous=FULL), beside a plain loop in the same run that does the same work
// without the actor: the same frames decoded with pelko_stream_decode and their events inserted
// with one cursor row per target in one BEGIN IMMEDIATE ... COMMIT per group, with the same
// pragmas and only the syncs SQLite's own commit makes, as bench/storage's plain loop does.
// Frames hold 32 events of 430-byte bodies (16,324 bytes each). Beside them: the native prepare,
// extend and commit alone, the database's page write alone, and the replica's cost per event
// with 1,000 and 100,000 events saved.

#include "bench/support/goal_summary.h"
#include "bench/support/plain_replica_file.h"
#include "bench/support/sqlite_counting_vfs.h"
#include "core-client/replica/core_replica_actor.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/replica/replica_operations.h"
#include "native/testing/event_batch_builder.h"

#include <algorithm>
#include <array>
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <fcntl.h>
#include <filesystem>
#include <pelko/replica.h>
#include <sqlite3.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace pelko;
using storage::CoreConversationDatabase;

constexpr std::uint32_t kEventsPerFrame = 32;
constexpr std::uint32_t kBody = 430;
const CoreIdentity kHost = [] {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(7);
    return CoreIdentity(raw);
}();

CoreSessionTarget target() {
    std::array<std::uint8_t, 16> session{}, incarnation{};
    session.fill(2);
    incarnation.fill(3);
    return CoreSessionTarget(kHost, CoreIdentity(session), CoreIdentity(incarnation));
}

std::filesystem::path freshFolder() {
    char pattern[] = "/tmp/pelko-bench-XXXXXX";
    return mkdtemp(pattern);
}

// `frames` frames of 32 events each, the first event one past `cursor`.
std::vector<Bytes> group(std::uint64_t cursor, std::int64_t frames) {
    const pelko_target native = target().native();
    std::vector<Bytes> out;
    for (std::int64_t f = 0; f < frames; ++f) {
        std::vector<test_support::BatchEvent> events;
        for (std::uint32_t i = 1; i <= kEventsPerFrame; ++i) {
            const std::uint64_t sequence = cursor + static_cast<std::uint64_t>(f) * 32 + i;
            events.push_back({native, sequence, kBody, 1, static_cast<std::uint8_t>(sequence),
                              static_cast<std::uint8_t>(sequence * 3)});
        }
        out.push_back(test_support::eventBatch(events));
    }
    return out;
}

// Syncs and log frames per group, counted by a VFS that passes every call through.
void countWork(benchmark::State& state, const bench::SQLiteCounts::Snapshot& before) {
    const auto done = bench::countSQLiteWork().snapshot() - before;
    const double groups =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    state.counters["syncs"] = static_cast<double>(done.syncs) / groups;
    state.counters["frames"] = static_cast<double>(done.walFrames) / groups;
}

template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// Saves groups through the replica, from a task on the blocking pool as the client saves them.
boost::asio::awaitable<void> saveGroups(benchmark::State& state,
                                        std::shared_ptr<CoreReplicaActor> replica,
                                        std::uint64_t cursor, std::int64_t frames) {
    const std::uint64_t perGroup = static_cast<std::uint64_t>(frames) * kEventsPerFrame;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<Bytes> next = group(cursor, frames);
        state.ResumeTiming();
        auto saved = co_await replica->save(std::move(next), kHost);
        if (saved.events.size() != perGroup || saved.rejection) {
            state.SkipWithError("the replica did not save the whole group");
            break;
        }
        cursor += perGroup;
    }
}

// A replica over a fresh client database holding `prefill` events of its target already.
struct Site {
    explicit Site(std::uint64_t prefill) : folder(freshFolder()) {
        db = await(pool,
                   CoreConversationDatabase::open(pool.get_executor(), folder / "client.sqlite"));
        replica = CoreReplicaActor::make(pool.get_executor(), CoreReplicaStorage::overDatabase(db));
        await(pool, replica->track(target()));
        for (std::uint64_t saved = 0; saved < prefill; saved += 32 * 32)
            await(pool, replica->save(group(saved, 32), kHost));
        cursor = await(pool, replica->cursor(target()));
        // Every site starts from an empty log with the filling on the disk, so neither a
        // checkpoint nor the write-back of the filled file falls into the timed groups.
        await(pool, db->run([](CoreConversationDatabase& d) {
            sqlite3_wal_checkpoint_v2(d.database().handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                      nullptr, nullptr);
        }));
        if (const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY); fd >= 0) {
            ::syncfs(fd);
            ::close(fd);
        }
    }
    ~Site() {
        replica.reset();
        db.reset();
        pool.join();
        std::filesystem::remove_all(folder);
    }
    boost::asio::thread_pool pool{1};
    std::filesystem::path folder;
    std::shared_ptr<CoreConversationDatabase> db;
    std::shared_ptr<CoreReplicaActor> replica;
    std::uint64_t cursor = 0;
};

void BM_Save(benchmark::State& state) {
    Site site(0);
    const auto before = bench::countSQLiteWork().snapshot();
    await(site.pool, saveGroups(state, site.replica, site.cursor, state.range(0)));
    countWork(state, before);
    state.SetItemsProcessed(state.iterations() * state.range(0) * kEventsPerFrame);
}

// The database's page write alone: the same events, decoded outside the timed region, written
// through the actor's in-turn persist.
boost::asio::awaitable<void> persistGroups(benchmark::State& state,
                                           std::shared_ptr<CoreConversationDatabase> db,
                                           std::int64_t frames) {
    std::uint64_t cursor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        storage::CoreReplicaPage page;
        for (const Bytes& frame : group(cursor, frames)) {
            for (auto& event : CoreConversationReplica::decodeEvents(frame))
                page.events.push_back(std::move(event));
        }
        page.cursors.push_back({target(), cursor, cursor + page.events.size()});
        cursor += page.events.size();
        state.ResumeTiming();
        const auto outcome = co_await db->run([&page](CoreConversationDatabase& d) {
            return pelko::storage::replica::persistPage(d, page);
        });
        if (outcome != storage::CoreStorageOutcome::committed) {
            state.SkipWithError("the page was not committed");
            break;
        }
    }
}

void BM_DatabasePage(benchmark::State& state) {
    Site site(0);
    await(site.pool, persistGroups(state, site.db, state.range(0)));
    state.SetItemsProcessed(state.iterations() * state.range(0) * kEventsPerFrame);
}

// The cost of one 32-event frame with `range(0)` events already in the file.
void BM_SaveAfter(benchmark::State& state) {
    Site site(static_cast<std::uint64_t>(state.range(0)));
    if (site.cursor < static_cast<std::uint64_t>(state.range(0))) {
        state.SkipWithError("the file was not filled");
        return;
    }
    await(site.pool, saveGroups(state, site.replica, site.cursor, 1));
    state.SetItemsProcessed(state.iterations() * kEventsPerFrame);
}

void BM_Baseline(benchmark::State& state) {
    const std::int64_t frames = state.range(0);
    auto folder = freshFolder();
    sqlite3* db = bench::openPlainReplicaFile(folder / "plain.sqlite");
    std::uint64_t cursor = 0;
    std::array<pelko_event, PELKO_REPLICA_SLOTS> events{};
    bool complete = true;
    const auto before = bench::countSQLiteWork().snapshot();
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Bytes> next = group(cursor, frames);
        state.ResumeTiming();
        bench::runSQL(db, "BEGIN IMMEDIATE");
        sqlite3_stmt* insert = nullptr;
        bench::checkSQLite(
            sqlite3_prepare_v2(db,
                               "INSERT INTO events(target,sequence,message,kind,data) "
                               "VALUES(?,?,?,?,?)",
                               -1, &insert, nullptr),
            db);
        std::uint64_t inserted = 0;
        std::uint64_t last = cursor;
        for (const Bytes& frame : next) {
            std::uint32_t count = 0;
            if (pelko_stream_decode(frame.data(), frame.size(), events.data(), events.size(),
                                    &count) != PELKO_OK)
                complete = false;
            for (std::uint32_t i = 0; i < count; ++i) {
                const pelko_event& e = events[i];
                sqlite3_bind_blob(insert, 1, &e.target, 48, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 2, static_cast<sqlite3_int64>(e.sequence));
                sqlite3_bind_blob(insert, 3, e.message, 16, SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 4, e.kind);
                sqlite3_bind_blob(insert, 5, e.data, static_cast<int>(e.length), SQLITE_TRANSIENT);
                bench::checkSQLite(sqlite3_step(insert), db);
                sqlite3_reset(insert);
                sqlite3_clear_bindings(insert);
                ++inserted;
                last = e.sequence;
            }
        }
        sqlite3_finalize(insert);
        sqlite3_stmt* upsert = nullptr;
        bench::checkSQLite(
            sqlite3_prepare_v2(db,
                               "INSERT INTO cursors(target,sequence) VALUES(?,?) ON "
                               "CONFLICT(target) DO UPDATE SET sequence=excluded.sequence",
                               -1, &upsert, nullptr),
            db);
        const auto targetBytes = target().bytes();
        sqlite3_bind_blob(upsert, 1, targetBytes.data(), 48, SQLITE_TRANSIENT);
        sqlite3_bind_int64(upsert, 2, static_cast<sqlite3_int64>(last));
        bench::checkSQLite(sqlite3_step(upsert), db);
        sqlite3_finalize(upsert);
        bench::runSQL(db, "COMMIT");
        complete = complete && inserted == static_cast<std::uint64_t>(frames) * kEventsPerFrame;
        cursor = last;
    }
    countWork(state, before);
    if (!complete)
        state.SkipWithError("the baseline did not save every event of a group");
    state.SetItemsProcessed(state.iterations() * frames * kEventsPerFrame);
    sqlite3_close(db);
    std::filesystem::remove_all(folder);
}

// The native plan alone: prepare the first frame, extend with the rest, commit.
void BM_NativePlan(benchmark::State& state) {
    const std::int64_t frames = state.range(0);
    alignas(8) static std::array<std::uint8_t, PELKO_REPLICA_SIZE> block;
    const pelko_target native = target().native();
    if (pelko_replica_init(block.data(), block.size()) != PELKO_OK ||
        pelko_replica_bind(block.data(), &native, 0) != PELKO_OK) {
        state.SkipWithError("the block could not be set up");
        return;
    }
    std::uint64_t cursor = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::vector<Bytes> next = group(cursor, frames);
        state.ResumeTiming();
        pelko_plan_token token{};
        std::uint32_t mask = 0;
        pelko_status status = pelko_replica_prepare(block.data(), kHost.bytes.data(),
                                                    next[0].data(), next[0].size(), &mask, &token);
        for (std::size_t f = 1; f < next.size() && status == PELKO_OK; ++f)
            status = pelko_replica_extend(block.data(), kHost.bytes.data(), next[f].data(),
                                          next[f].size(), &mask, &token, nullptr);
        if (status == PELKO_OK)
            status = pelko_replica_commit(block.data(), &token);
        if (status != PELKO_OK || mask != 0xFFFFFFFFu) {
            state.SkipWithError("the plan did not accept the group");
            break;
        }
        cursor += static_cast<std::uint64_t>(frames) * kEventsPerFrame;
    }
    state.SetItemsProcessed(state.iterations() * frames * kEventsPerFrame);
}

} // namespace

BENCHMARK(BM_Save)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_Baseline)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_NativePlan)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_DatabasePage)->Arg(1)->Arg(64)->UseRealTime();
BENCHMARK(BM_SaveAfter)->Arg(1000)->Arg(100000)->Iterations(200)->UseRealTime();

int main(int argc, char** argv) {
    // Every connection of the program, the database actor's included, is counted from here.
    pelko::bench::countSQLiteWork();
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::atLeast("BM_Save/1", "BM_Baseline/1", 0.8),
         Goal::atLeast("BM_Save/64", "BM_Baseline/64", 0.8),
         Goal::report("BM_NativePlan/1", "BM_Baseline/1"),
         Goal::report("BM_NativePlan/64", "BM_Baseline/64"),
         Goal::report("BM_DatabasePage/1", "BM_Baseline/1"),
         Goal::report("BM_DatabasePage/64", "BM_Baseline/64"),
         Goal::within("BM_SaveAfter/100000", "BM_SaveAfter/1000", 1.2)});
}
