// Searching 10,000 stored history items (about 10 MB of text) for a text none of them holds,
// through the client database actor, beside a baseline in the same run doing the same essential
// work by hand on a copy of the file: in one read transaction, for each item newest first, the
// same statements the search makes (the item's current revision and its header, read for the
// text's length, epoch and revision, then its text chunks and text gaps
// in reads of up to 64 KiB, its name and its detail), and memmem over each read with the bytes
// carried from the read before. Goal: the search at least 0.8 of the baseline's speed. The first,
// an older and a newer page of 32 summaries are timed too (reported, no goal). The search and the
// pages also run on a history of 1,000 items: the search's cost per item, and a page's cost per
// summary, should stay flat (within 1.3 times) from 1,000 items to 10,000.
#include "bench/support/goal_summary.h"
#include "bench/support/plain_sqlite.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/history_fixture.h"
#include "core-storage/history/history_operations.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <stdlib.h>

namespace {

using namespace pelko;
using namespace pelko::storage;
namespace fs = std::filesystem;
using V = CoreSQLiteValue;
using Plain = pelko::bench::PlainSQLite;

// The larger of the two history sizes. The goals in main() spell it out as "/10000", so a change
// here has to be made there as well.
constexpr std::uint32_t kItems = 10'000;
constexpr std::size_t kTextBytes = 1'000;
// These 22 bytes occur in no text, name or detail the fixture writes, so a search cannot stop
// early and has to read every item.
constexpr std::string_view kQuery = "no such words anywhere";

// Runs the coroutine on the pool and blocks the caller until it is done, passing on its result or
// exception. Calling it from the thread of a one-thread pool would wait forever, as that thread
// would be the one needed to finish the work.
template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// Repeats a sentence and cuts it to exactly 1,000 bytes, whatever the number's width: item 1
// repeats 53 bytes 19 times, 1,007 in all, and loses the last 7.
std::string itemText(std::uint32_t n) {
    std::string text;
    while (text.size() < kTextBytes)
        text += "item " + std::to_string(n) + " said something about the build and its tests. ";
    text.resize(kTextBytes);
    return text;
}

// Owns a temporary folder with two copies of one history, one for the actor and one for the plain
// loop. The destructor deletes the folder, so an instance must not be copied or moved.
struct Prepared {
    fs::path folder;
    fs::path actorFile;
    fs::path plainFile;
    CoreHistorySnapshot snapshot;
    // The bytes one full search has to read, names and details included; both searches check their
    // own count against it.
    std::uint64_t textBytes = 0;
    ~Prepared() { fs::remove_all(folder); }
};

// Builds the history for a size on first use and keeps it for the rest of the run, so every
// benchmark of that size reads the same data. Callers ask before their timed loop, which keeps the
// building out of the figures. A reference into a std::map stays valid as other sizes are added.
const Prepared& prepared(std::uint32_t items) {
    static std::map<std::uint32_t, std::unique_ptr<const Prepared>> made;
    auto& at = made[items];
    if (at)
        return *at;
    at = [items] {
        // mkdtemp() overwrites the X characters in place, so this has to be a writable array and
        // not a pointer to a literal.
        char pattern[] = "/tmp/pelko-bench-history-XXXXXX";
        // Made in place: a moved-from copy would remove the folder as it goes.
        std::unique_ptr<Prepared> fresh(new Prepared{mkdtemp(pattern), {}, {}, {}, 0});
        Prepared& p = *fresh;
        p.actorFile = p.folder / "actor.sqlite";
        p.plainFile = p.folder / "plain.sqlite";
        boost::asio::thread_pool pool(1);
        auto db = await(pool, CoreConversationDatabase::open(pool.get_executor(), p.actorFile));
        await(pool, db->run([&](CoreConversationDatabase& d) {
            // One transaction holds the whole history, which saves a commit per item.
            d.writeTransaction([&] {
                testing::HistoryFixture h(d.database());
                h.generation(1'000'000);
                for (std::uint32_t n = 1; n <= items; ++n) {
                    const auto id = h.item(n, {10ull * n, 0});
                    h.revision(id, {10ull * n, 0},
                               testing::HistoryFixture::Revision()
                                   .withText(itemText(n))
                                   .withName("item " + std::to_string(n))
                                   .withDetail("detail"));
                    // Text, then "item " (5) with the digits of n, then "detail" (6): item 1 adds
                    // 1,012 bytes and item 10,000 adds 1,016. For 1,000 items the sum is
                    // 1,013,893. A changed name or detail above needs this sum changed too.
                    p.textBytes += kTextBytes + 5 + std::to_string(n).size() + 6;
                }
                p.snapshot = h.snapshot(1'000'000);
            });
        }));
        // The database is released and the pool's work finished before the file is copied, so that
        // this pool no longer has work on the file during the copy.
        db.reset();
        pool.join();
        pelko::bench::copyForPlainLoop(p.actorFile, p.plainFile);
        return fresh;
    }();
    return *at;
}

void BM_SearchHistory(benchmark::State& state) {
    const auto& p = prepared(static_cast<std::uint32_t>(state.range(0)));
    boost::asio::thread_pool pool(1);
    auto db = await(pool, CoreConversationDatabase::open(pool.get_executor(), p.actorFile));
    // The timed loop runs inside a single call on the actor, so the hop to its thread is not paid
    // per iteration.
    await(pool, db->run([&](CoreConversationDatabase& d) {
        for (auto _ : state) {
            auto cursor = pelko::storage::history::beginHistorySearch(d, p.snapshot, kQuery);
            std::size_t hits = 0;
            // A search proceeds in steps: each call returns some hits and the cursor to go on
            // from, which must replace the old one or the loop would repeat the same step.
            while (!cursor.complete) {
                auto page = pelko::storage::history::searchHistory(d, cursor);
                hits += page.hits.size();
                cursor = std::move(page.cursor);
            }
            // Guards the figure itself: a search that skipped items or read some twice would miss
            // the byte total and be reported as an error, not as a speed.
            if (hits != 0 || cursor.scannedBytes != p.textBytes)
                state.SkipWithError("the search did not read every item once");
        }
    }));
    db.reset();
    pool.join();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.textBytes));
    state.SetComplexityN(state.range(0));
}

// memmem over `tail` + `read`, keeping the last query-length-less-one bytes.
bool scan(Bytes& tail, const Bytes& read) {
    Bytes joined = tail;
    joined.insert(joined.end(), read.begin(), read.end());
    if (memmem(joined.data(), joined.size(), kQuery.data(), kQuery.size()) != nullptr)
        return true;
    // Keeps 21 bytes, one fewer than the query, so the tail can never hold a whole match by
    // itself. A shorter read such as "detail" is kept whole.
    const std::size_t keep = std::min(joined.size(), kQuery.size() - 1);
    tail.assign(joined.end() - static_cast<std::ptrdiff_t>(keep), joined.end());
    return false;
}

void BM_PlainSearch(benchmark::State& state) {
    const auto& p = prepared(static_cast<std::uint32_t>(state.range(0)));
    Plain plain(p.plainFile.string());
    const Bytes generation = historyGenerationKey(p.snapshot.generation);
    const std::uint64_t upper = p.snapshot.upperCursor;
    // Finds the newest item strictly before a position, together with its latest revision inside
    // the snapshot: NOT EXISTS rejects a revision when a later one also lies at or below the upper
    // cursor. Positions compare by sequence first and by line only when sequences are equal.
    constexpr const char* kCurrent =
        "SELECT r.header,m.labels,substr(m.name,1,1024),i.id,i.first_sequence,i.first_line FROM "
        "history_items i JOIN history_revisions r ON r.generation=i.generation AND r.id=i.id "
        "JOIN history_metadata m ON m.digest=r.metadata WHERE i.generation=? AND r.sequence<=? "
        "AND NOT EXISTS(SELECT 1 FROM history_revisions n WHERE n.generation=r.generation AND "
        "n.id=r.id AND n.sequence<=? AND (n.sequence>r.sequence OR (n.sequence=r.sequence AND "
        "n.line>r.line))) AND (i.first_sequence,i.first_line)<(?,?) "
        "ORDER BY i.first_sequence DESC,i.first_line DESC LIMIT 1";
    for (auto _ : state) {
        std::uint64_t scanned = 0;
        // SQLite integers are signed 64-bit, so this is the largest sequence that can be bound,
        // and the first step returns the newest item.
        std::uint64_t sequence = std::numeric_limits<std::int64_t>::max();
        std::uint64_t line = 0;
        plain.run("BEGIN");
        for (;;) {
            auto* row =
                plain.step(kCurrent, {V::bytes(generation), V::integer(upper), V::integer(upper),
                                      V::integer(sequence), V::integer(line)});
            if (!plain.hasRow())
                break;
            // The id and position are copied out of the row because the next round binds them as
            // its upper limit: 100,000, then 99,990, down to 10, after which no row comes back and
            // the loop ends.
            const Bytes id = Plain::blob(row, 3);
            sequence = static_cast<std::uint64_t>(sqlite3_column_int64(row, 4));
            line = static_cast<std::uint64_t>(sqlite3_column_int64(row, 5));
            // The item's text length, epoch and revision are stored only in its header, so the
            // search must read them from there for every item, as this loop does.
            const auto header = boost::json::parse(
                std::string_view(static_cast<const char*>(sqlite3_column_blob(row, 0)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(row, 0))));
            const auto& fields = header.as_object();
            // Reads one half of a position stored in the header. The at() calls throw when a key
            // is absent, so a changed header format stops the run.
            const auto position = [&](const char* key, const char* part) {
                return fields.at(key).as_object().at(part).to_number<std::uint64_t>();
            };
            const auto textBytes = fields.at("textBytes").to_number<std::uint64_t>();
            const std::uint64_t epochSequence = position("epoch", "sequence");
            const std::uint64_t epochLine = position("epoch", "line");
            const std::uint64_t revisionSequence = position("revision", "sequence");
            const std::uint64_t revisionLine = position("revision", "line");
            // The fixture gives an item's text the item's own position as its epoch, so any
            // difference means the row and the header do not belong together.
            if (textBytes != kTextBytes || epochSequence != sequence || epochLine != line)
                state.SkipWithError("the baseline read another header than the fixture wrote");
            // Starts empty for each item, so the end of one item's text cannot form a match with
            // the start of the next.
            Bytes tail;
            // Selects the chunks that overlap the range from 0 to textBytes, in offset order, so
            // that appending them restores the text.
            auto* chunks = plain.step(
                "SELECT offset,data FROM history_text WHERE generation=? AND id=? AND "
                "epoch_sequence=? AND epoch_line=? AND offset<? AND offset+length(data)>? ORDER "
                "BY offset",
                {V::bytes(generation), V::bytes(id), V::integer(epochSequence),
                 V::integer(epochLine), V::integer(textBytes), V::integer(0)});
            Bytes text;
            while (plain.hasRow()) {
                const Bytes data = Plain::blob(chunks, 1);
                text.insert(text.end(), data.begin(), data.end());
                plain.next(chunks);
            }
            // The gap rows are not used; the statement is run because the search makes it too, and
            // leaving it out would make the baseline cheaper. It covers gaps recorded up to and
            // including the item's revision.
            plain.step("SELECT DISTINCT offset FROM history_text_gaps WHERE generation=? AND "
                       "id=? AND epoch_sequence=? AND epoch_line=? AND offset>=? AND offset<=? "
                       "AND (sequence<? OR (sequence=? AND line<=?)) ORDER BY offset",
                       {V::bytes(generation), V::bytes(id), V::integer(epochSequence),
                        V::integer(epochLine), V::integer(0), V::integer(textBytes),
                        V::integer(revisionSequence), V::integer(revisionSequence),
                        V::integer(revisionLine)});
            scanned += text.size();
            bool found = scan(tail, text);
            for (const char* column : {"name", "detail"}) {
                // Text, name and detail are separate fields, so a match must not run from one into
                // another.
                tail.clear();
                // A column name cannot be bound as a parameter, so it is written into the SQL, and
                // each of the two columns gets its own statement text. Ordering by position
                // downwards with LIMIT 1 takes the latest revision in the snapshot.
                const std::string sql =
                    std::string("SELECT substr(m.") + column + ",?,?),length(m." + column +
                    ") FROM history_revisions r JOIN history_metadata m ON m.digest=r.metadata "
                    "WHERE r.generation=? AND r.id=? AND r.sequence<=? ORDER BY r.sequence "
                    "DESC,r.line DESC LIMIT 1";
                auto* field = plain.step(sql.c_str(),
                                         {V::integer(1), V::integer(65'536), V::bytes(generation),
                                          V::bytes(id), V::integer(upper)});
                const Bytes bytes = Plain::blob(field, 0);
                scanned += bytes.size();
                found = found || scan(tail, bytes);
            }
            if (found)
                state.SkipWithError("the baseline found the query");
        }
        plain.run("COMMIT");
        // The same total as the search has to reach, so the two speeds are measured over equal
        // bytes.
        if (scanned != p.textBytes)
            state.SkipWithError("the baseline did not read every item once");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * p.textBytes));
    state.SetComplexityN(state.range(0));
}

// Times one page of 32 summaries. With neither position given it is the first page; otherwise the
// page lies before or after the given one. A page that is not full is an error, because its cost
// per summary would not compare.
void pages(benchmark::State& state, std::optional<CoreHistoryPosition> before,
           std::optional<CoreHistoryPosition> after) {
    const auto& p = prepared(static_cast<std::uint32_t>(state.range(0)));
    boost::asio::thread_pool pool(1);
    auto db = await(pool, CoreConversationDatabase::open(pool.get_executor(), p.actorFile));
    await(pool, db->run([&](CoreConversationDatabase& d) {
        for (auto _ : state) {
            const auto page =
                pelko::storage::history::historyPage(d, p.snapshot, before, after, false, 32);
            if (page.items.size() != 32)
                state.SkipWithError("the page is not full");
            benchmark::DoNotOptimize(page);
        }
    }));
    db.reset();
    pool.join();
    // A page returns 32 summaries whatever the size of the history, so N is 32 here and not the
    // item count that the searches set.
    state.SetComplexityN(32);
}

void BM_FirstPage(benchmark::State& state) {
    pages(state, std::nullopt, std::nullopt);
}
// Starts from the middle of the history: for 1,000 items that is position 5,000, item 500, with
// 499 items older than it and 500 newer. Both directions can therefore fill a page at either size.
void BM_OlderPage(benchmark::State& state) {
    pages(state, CoreHistoryPosition{10ull * static_cast<std::uint64_t>(state.range(0)) / 2, 0},
          std::nullopt);
}
void BM_NewerPage(benchmark::State& state) {
    pages(state, std::nullopt,
          CoreHistoryPosition{10ull * static_cast<std::uint64_t>(state.range(0)) / 2, 0});
}

// The argument becomes part of the benchmark's name, as in BM_SearchHistory/1000, and main() looks
// the results up by those names.
BENCHMARK(BM_SearchHistory)->Arg(1'000)->Arg(kItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainSearch)->Arg(1'000)->Arg(kItems)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstPage)->Arg(1'000)->Arg(kItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OlderPage)->Arg(1'000)->Arg(kItems)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NewerPage)->Arg(1'000)->Arg(kItems)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals = {Goal::atLeast("BM_SearchHistory/10000", "BM_PlainSearch/10000", 0.8),
                               Goal::report("BM_OlderPage/10000", "BM_FirstPage/10000"),
                               Goal::report("BM_NewerPage/10000", "BM_FirstPage/10000"),
                               Goal::perItem("BM_PlainSearch/1000", "BM_PlainSearch/10000")};
    // Each of these is held to 1.3 between its own two sizes, so a cost that grows with the length
    // of the history shows up even when the speed against the baseline is fine.
    for (const char* figure : {"BM_SearchHistory", "BM_FirstPage", "BM_OlderPage", "BM_NewerPage"})
        goals.push_back(
            Goal::flatPerItem(std::string(figure) + "/1000", std::string(figure) + "/10000", 1.3));
    return pelko::bench::runWithGoals(argc, argv, goals);
}
