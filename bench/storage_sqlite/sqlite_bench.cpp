// The SQLite layer's hot paths: a durable one-row commit (claim, COMMIT, barrier, publication),
// the marker check a certified read makes when its revision changed, and one prepared lookup.

#include "bench/support/goal_summary.h"
#include "core-storage/schema/core_client_schema.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace pelko::storage;
namespace fs = std::filesystem;

// Each benchmark builds one of these before its timed loop, so it starts on a new database in its
// own temporary folder and setup is not timed. Writes open a transaction with BEGIN IMMEDIATE
// through run() and end it with the connection's own commit(), while the two read benchmarks call
// the connection directly on rows committed beforehand.
struct Database {
    Database() {
        std::string pattern = (fs::temp_directory_path() / "pelko-bench-XXXXXX").string();
        root = ::mkdtemp(pattern.data());
        db = CoreSQLite::openDatabase(root / "client.sqlite", std::nullopt, checkIdentity);
    }
    ~Database() {
        // Members are destroyed only after this body, so the connection is dropped here, before
        // its files are deleted.
        db.reset();
        fs::remove_all(root);
    }
    void run(std::string_view sql, const CoreSQLiteValues& values = {}) {
        auto statement = db->prepare(sql, values);
        db->stepToDone(statement);
        db->releaseSharedLock();
    }
    fs::path root;
    std::unique_ptr<CoreSQLite> db;
};

pelko::Bytes target(std::uint64_t n) {
    pelko::Bytes bytes(48, 0);
    // The number fills bytes 40 to 47, lowest byte first: 258 gives 2 at byte 40 and 1 at byte 41.
    for (int i = 0; i < 8; ++i)
        bytes[40 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    return bytes;
}

void BM_DurableCommit(benchmark::State& state) {
    Database d;
    std::uint64_t n = 0;
    for (auto _ : state) {
        d.run("BEGIN IMMEDIATE");
        // Braced values are evaluated left to right, so the sequence sees the incremented n: the
        // first row is target(1) with 1. A new target each time keeps this a plain insert.
        d.run("INSERT INTO cursors(target,sequence) VALUES(?,?)",
              {CoreSQLiteValue::bytes(target(++n)), CoreSQLiteValue::integer(n)});
        d.db->commit();
    }
}
BENCHMARK(BM_DurableCommit)->Unit(benchmark::kMicrosecond);

void BM_MarkerCheck(benchmark::State& state) {
    Database d;
    d.run("BEGIN IMMEDIATE");
    d.run("INSERT INTO cursors(target,sequence) VALUES(?,1)", {CoreSQLiteValue::bytes(target(1))});
    d.db->commit();
    for (auto _ : state)
        benchmark::DoNotOptimize(d.db->markerIsClean());
}
BENCHMARK(BM_MarkerCheck)->Unit(benchmark::kMicrosecond);

void BM_PreparedLookup(benchmark::State& state) {
    Database d;
    d.run("BEGIN IMMEDIATE");
    // One transaction holds all the rows, so setup pays for a single commit.
    for (std::uint64_t n = 1; n <= 1000; ++n)
        d.run("INSERT INTO cursors(target,sequence) VALUES(?,?)",
              {CoreSQLiteValue::bytes(target(n)), CoreSQLiteValue::integer(n)});
    d.db->commit();
    std::uint64_t n = 0;
    for (auto _ : state) {
        // The key cycles through 1 to 1000, so every lookup finds a row: n = 999 asks for 1000, n
        // = 1000 for 1 again.
        auto statement = d.db->prepare("SELECT sequence FROM cursors WHERE target=?",
                                       {CoreSQLiteValue::bytes(target(n++ % 1000 + 1))});
        d.db->step(statement);
        benchmark::DoNotOptimize(d.db->columnUInt64(statement, 0));
    }
}
BENCHMARK(BM_PreparedLookup)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    // With no goals listed, no goal lines follow the console table.
    return pelko::bench::runWithGoals(argc, argv, {});
}
