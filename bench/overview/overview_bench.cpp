// Reads of a host's 256-row sessions page through the client database actor, each beside the
// same work done bare on the connection in the same run: a cached read against one
// "PRAGMA data_version" step and the hand-over of the same 256 records, a read that must query
// against the same window query with the same row decoding. Also a read after a patching live
// change, and the save of a subscription's session list of 128 sessions of which 0, 1 or all
// changed.

#include "bench/support/goal_summary.h"
#include "core-client/protocol/attention_page.h"
#include "core-storage/commands/saved_session_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/history/overview_operations.h"
#include "core-storage/history/overview_rows.h"
#include "core/json/json_writer.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <cstdio>
#include <filesystem>
#include <sqlite3.h>
#include <stdlib.h>

namespace {

using namespace pelko;
using namespace pelko::storage;

// Each benchmark opens its own temporary Database and runs its whole timing loop inside one
// Database::run call, so the coroutine start and the wait on the future lie outside the measured
// loop. The read benchmarks first store the same 256 rows under kHost through prepare, and the
// bare variants then repeat the work on the SQLite handle of that same kind of database.
// BM_Bootstrap fills its database from host replies instead. Setup such as building rows,
// preparing statements or encoding replies stands before the loops, so only the repeated work is
// timed.
constexpr int kRows = 256;

// Repeats one byte 16 times, so the identity is the same in every run.
CoreIdentity identity(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

// Rows are saved, queried and decoded under this one identity. A read under another host would not
// address the rows that prepare stored.
const CoreIdentity kHost = identity(0xaa);

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Entry i pairs the key "session-i" with a JSON record whose order is orderBase + i, so with the
// default base entry 7 is "session-7" with order 7. The numbers in the keys are not padded: by
// bytes "session-10" sorts before "session-2", so key order is not the numeric order.
std::vector<CoreOverviewEntry> sessionRows(int orderBase = 0) {
    std::vector<CoreOverviewEntry> rows;
    for (int i = 0; i < kRows; ++i) {
        const std::string key = "session-" + std::to_string(i);
        rows.push_back({bytesOf(key), bytesOf(R"({"order":)" + std::to_string(orderBase + i) +
                                              R"(,"project":"/work/app","provider":"codex",)"
                                              R"("state":"running"})")});
    }
    return rows;
}

// A database in a fresh folder, opened on a pool of one thread, removed afterwards.
struct Database {
    Database() {
        // This must be a writable array, because mkdtemp replaces the six X characters in place.
        // The path assigned to folder is a copy and outlives the array.
        char pattern[] = "/tmp/pelko-bench-XXXXXX";
        folder = mkdtemp(pattern);
        // The constructor blocks here until the open has finished on the pool's thread. An
        // exception from the open is rethrown by get().
        db =
            boost::asio::co_spawn(
                pool, CoreConversationDatabase::open(pool.get_executor(), folder / "client.sqlite"),
                boost::asio::use_future)
                .get();
    }
    ~Database() {
        // The order matters: the reference to the database is dropped while the pool can still run
        // work, join then waits for what is left on the thread, and only after that is the folder
        // with the database file deleted.
        db.reset();
        pool.join();
        std::filesystem::remove_all(folder);
    }
    // Blocks until the coroutine is done, which is why the callers' lambdas can capture their
    // locals and the benchmark state by reference. It must not be called from a body already
    // running on the pool: the single thread would wait for itself.
    template <class Body> auto run(Body body) {
        return boost::asio::co_spawn(pool, db->run(body), boost::asio::use_future).get();
    }

    // Declared before db so that it is constructed first and destroyed last; the database is
    // opened on its executor.
    boost::asio::thread_pool pool{1};
    std::filesystem::path folder;
    std::shared_ptr<CoreConversationDatabase> db;
};

void prepare(Database& database) {
    const auto rows = sessionRows();
    database.run([&](CoreConversationDatabase& d) {
        pelko::storage::overview::saveOverviewHints(d, kHost, CoreOverviewKind::sessions, rows);
    });
}

void BM_CachedRead(benchmark::State& state) {
    Database database;
    prepare(database);
    database.run([&](CoreConversationDatabase& d) {
        for (auto _ : state) {
            // The window is the same each time and nothing writes in between, so a cached page
            // stays valid from one iteration to the next.
            auto entries = pelko::storage::overview::overviewEntries(
                d, kHost, CoreOverviewKind::sessions, kRows, 0);
            benchmark::DoNotOptimize(entries.data());
        }
    });
}

void BM_BareCachedRead(benchmark::State& state) {
    Database database;
    prepare(database);
    const auto page = sessionRows();
    database.run([&](CoreConversationDatabase& d) {
        sqlite3* handle = d.database().handle();
        sqlite3_stmt* pragma = nullptr;
        // Prepared once, so that the loop pays for the step alone and not for compiling the SQL.
        sqlite3_prepare_v2(handle, "PRAGMA data_version", -1, &pragma, nullptr);
        for (auto _ : state) {
            sqlite3_step(pragma);
            benchmark::DoNotOptimize(sqlite3_column_int64(pragma, 0));
            // Without the reset the next step would run on to the end of the statement instead of
            // giving a fresh row.
            sqlite3_reset(pragma);
            // The copy is the measured hand-over: a new vector with its own key and record bytes
            // for all 256 entries.
            std::vector<CoreOverviewEntry> entries = page;
            benchmark::DoNotOptimize(entries.data());
        }
        // Finalized inside the body, while the connection is certainly open; an unfinished
        // statement would keep sqlite3_close from closing it.
        sqlite3_finalize(pragma);
    });
}

void BM_ReadAfterPatch(benchmark::State& state) {
    Database database;
    prepare(database);
    auto rows = sessionRows();
    database.run([&](CoreConversationDatabase& d) {
        // Loads the page before timing starts, so the first patch already meets a cached one.
        pelko::storage::overview::overviewEntries(d, kHost, CoreOverviewKind::sessions, kRows, 0);
        int flip = 0;
        for (auto _ : state) {
            // One record changes without moving: the cached page is patched in place.
            const std::vector<CoreOverviewEntry> change = {
                {rows[7].key, bytesOf(R"({"order":7,"state":")" + std::to_string(flip++) + "\"}")}};
            // The counter gives the state a new value each time ("0", "1", "2" and so on), so the
            // record never equals the stored one and the save always has a change to apply. Key
            // and order stay those of row 7.
            pelko::storage::overview::saveOverviewHints(d, kHost, CoreOverviewKind::sessions,
                                                        change);
            auto entries = pelko::storage::overview::overviewEntries(
                d, kHost, CoreOverviewKind::sessions, kRows, 0);
            benchmark::DoNotOptimize(entries.data());
        }
    });
}

// Two windows read in turn replace each other in the cache, so every read queries.
void BM_QueriedRead(benchmark::State& state) {
    Database database;
    prepare(database);
    database.run([&](CoreConversationDatabase& d) {
        int limit = kRows;
        for (auto _ : state) {
            auto entries = pelko::storage::overview::overviewEntries(
                d, kHost, CoreOverviewKind::sessions, limit, 0);
            benchmark::DoNotOptimize(entries.data());
            // The limit goes 256, 255, 256 and so on, so no two consecutive reads ask for the same
            // window.
            limit = limit == kRows ? kRows - 1 : kRows;
        }
    });
}

void BM_BareQueriedRead(benchmark::State& state) {
    Database database;
    prepare(database);
    database.run([&](CoreConversationDatabase& d) {
        sqlite3* handle = d.database().handle();
        sqlite3_stmt* query = nullptr;
        sqlite3_prepare_v2(handle, overview_storage::kSessionPageQuery, -1, &query, nullptr);
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so these bytes must outlive
        // the statement's use of them. Hence the copy is held outside the loop.
        const Bytes host = kHost.data();
        int limit = kRows;
        for (auto _ : state) {
            sqlite3_bind_int64(query, 1, 0);
            sqlite3_bind_blob(query, 2, host.data(), static_cast<int>(host.size()), SQLITE_STATIC);
            sqlite3_bind_int64(query, 3, 0);
            sqlite3_bind_int64(query, 4, limit);
            sqlite3_bind_int64(query, 5, 0);
            std::vector<CoreOverviewSessionPage::Row> rows;
            while (sqlite3_step(query) == SQLITE_ROW) {
                // The pointer from sqlite3_column_blob is valid only until the next step or reset,
                // so the bytes are copied out at once. An empty blob gives a null pointer and
                // length 0, which yields empty Bytes.
                auto blob = [&](int column) {
                    const auto* data =
                        static_cast<const std::uint8_t*>(sqlite3_column_blob(query, column));
                    return Bytes(data, data + sqlite3_column_bytes(query, column));
                };
                CoreOverviewSessionPage::Row row{
                    {blob(0), blob(1)},
                    std::nullopt,
                    static_cast<std::uint64_t>(sqlite3_column_int64(query, 2))};
                // Column 3 tells whether column 4 holds an order; for any value but 1 the order
                // stays nullopt.
                if (sqlite3_column_int64(query, 3) == 1)
                    row.order = static_cast<std::uint64_t>(sqlite3_column_int64(query, 4));
                rows.push_back(std::move(row));
            }
            // Needed before the next round of binds, since SQLite refuses to bind to a statement
            // that is still being stepped.
            sqlite3_reset(query);
            std::vector<CoreOverviewEntry> entries;
            entries.reserve(rows.size());
            for (const auto& row : rows)
                entries.push_back(row.entry);
            benchmark::DoNotOptimize(entries.data());
            limit = limit == kRows ? kRows - 1 : kRows;
        }
        sqlite3_finalize(query);
    });
}

// The host's reply to a subscription that asked for its session list, with each session's state
// taken from `state(n)`.
template <class State> SharedBytes bootstrapReply(State state) {
    boost::json::array sessions;
    const std::string host = kHost.text();
    for (int n = 0; n < 128; ++n) {
        // Holds 32 hexadecimal digits and the terminating zero.
        char session[33];
        // Numbering from n + 1 keeps the first identity from being all zeros: n = 0 ends in 01, n
        // = 127 ends in 80.
        std::snprintf(session, sizeof session, "%032x", n + 1);
        sessions.push_back(boost::json::object{
            {"target",
             {{"host", host}, {"session", session}, {"incarnation", std::string(32, 'c')}}},
            {"provider", "codex"},
            {"project", "/work/app"},
            {"state", state(n)},
            {"cursor", 0}});
    }
    boost::json::object body{{"ok", true},
                             {"bootstrap",
                              {{"host", host},
                               {"sessions", sessions},
                               {"can_control", true},
                               {"overview_revision", 4}}}};
    return SharedBytes(json::writeBytes(body));
}

// Each bootstrap is checked, turned into entries under the sessions' targets and saved; two
// replies alternate, which differ in `changed` sessions.
void BM_Bootstrap(benchmark::State& state) {
    // With 0 both replies are equal, with 1 only the first session turns from "running" to "idle",
    // and with 128 all of them do.
    const auto changed = state.range(0);
    const SharedBytes replies[] = {
        bootstrapReply([](int) { return "running"; }),
        bootstrapReply([&](int n) { return n < changed ? "idle" : "running"; })};
    Database database;
    database.run([&](CoreConversationDatabase& d) {
        // Decoding and building the entries belong to the measured work, not just the save.
        auto save = [&](const SharedBytes& reply) {
            auto bootstrap = CoreAttentionBootstrap::decodeChecked(reply, kHost, true);
            std::vector<CoreOverviewEntry> entries;
            entries.reserve(bootstrap->sessions.size());
            for (const auto& session : bootstrap->sessions)
                entries.push_back({session.target.data(), session.savedRecord()});
            pelko::storage::saved_sessions::saveSessionPage(d, entries);
        };
        // Stores the first reply untimed. The loop then starts with replies[1] and alternates, so
        // each save differs from the stored list in exactly `changed` sessions.
        save(replies[0]);
        std::size_t turn = 0;
        for (auto _ : state)
            save(replies[++turn % 2]);
    });
}

BENCHMARK(BM_CachedRead)->Iterations(10'000);
BENCHMARK(BM_BareCachedRead)->Iterations(10'000);
BENCHMARK(BM_ReadAfterPatch)->Iterations(10'000);
BENCHMARK(BM_QueriedRead)->Iterations(10'000);
BENCHMARK(BM_BareQueriedRead)->Iterations(10'000);
BENCHMARK(BM_Bootstrap)->Arg(0)->Arg(1)->Arg(128);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // Only the cached and the queried read are held to a goal; BM_ReadAfterPatch and BM_Bootstrap
    // are measured without one.
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::within("BM_CachedRead", "BM_BareCachedRead", 1.3),
                                       Goal::within("BM_QueriedRead", "BM_BareQueriedRead", 1.3)});
}
