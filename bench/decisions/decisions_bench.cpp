// Recording and sealing one reviewed decision (two durable commits) with 1,000 and with 100,000
// commands in the receipt index, and reading a page of 128 decisions of 8 KiB records, through
// the client database actor on a real file. Beside each, in the same run, a plain SQLite loop
// on a copy of the same file with the same pragmas runs the same statements in the same number
// of durable transactions, with the same JSON encoding and decoding of the records. The goals:
// the actor within 1.3 times its plain loop, and the cost at 100,000 commands within 1.2 times
// the cost at 1,000.

#include "bench/support/goal_summary.h"
#include "bench/support/plain_sqlite.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/decisions/decision_operations.h"
#include "core-storage/decisions/testing/decision_samples.h"

#include <array>
#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sqlite3.h>
#include <stdexcept>
#include <stdlib.h>
#include <unistd.h>

namespace {

using namespace pelko;
using namespace pelko::storage;
namespace fs = std::filesystem;
using State = CoreCommand::State;

// The paged session is filled with this many decisions, both page benchmarks check for it, and
// BM_PlainPage repeats it as the literal LIMIT 128 in its SQL, so these change together.
constexpr std::size_t kPageDecisions = 128;
// An input whose decision record (the input in base64 and the other fields) is just under 8 KiB,
// so that 128 of them fit one page's 1 MiB of records.
constexpr std::size_t kInputBytes = 5'800;

// Fills all 16 bytes with one value, so different fills give different identities: 1 is the host,
// 3, 4, 5 and 9 serve the fixed targets, and 10 to 209 the sessions of the filler commands.
CoreIdentity identity(std::uint8_t fill) {
    std::array<std::uint8_t, 16> raw{};
    raw.fill(fill);
    return CoreIdentity(raw);
}

const CoreIdentity kHost = identity(1);
// The session a run of the record-and-seal benchmarks decides in, a fresh one for every run: each
// decision leaves its command in the session's receipts, which the next decision's check for an
// unreviewed one reads, so a session shared by every run would measure the runs before it.
CoreSessionTarget decidingSession() {
    // Shared by both record-and-seal benchmarks and by every repeat the benchmark library makes
    // while it settles on an iteration count.
    static std::uint32_t runs = 0;
    std::array<std::uint8_t, 16> raw{};
    raw.fill(2);
    ++runs;
    // The count replaces the first four bytes and the other twelve stay 2. It is raised before the
    // copy, so the first run carries 1.
    std::memcpy(raw.data(), &runs, sizeof runs);
    return CoreSessionTarget(kHost, CoreIdentity(raw), identity(3));
}
const CoreSessionTarget kPaged(kHost, identity(4), identity(5));

// A complete approval whose record is just under 8 KiB.
CoreReviewedDecision approval(const CoreSessionTarget& target, std::uint64_t request) {
    CoreReviewedDecision d;
    d.id = Uuid::random();
    d.target = target;
    d.requestID = "request-" + std::to_string(request);
    d.provider = "codex";
    d.requestKind = "approval";
    d.action = CoreReviewedDecision::Action::approve;
    const std::string head = R"({"pelkoReview":{"complete":true},"command":")";
    // The 2 leaves room for the closing quote and brace. The head is 44 bytes, so 5,754 fill
    // characters follow and the input is exactly 5,800 bytes. Base64 turns that into 7,736, which
    // leaves 456 bytes below 8 KiB for the other fields.
    d.input = toBytes(head + std::string(kInputBytes - head.size() - 2, 'c') + "\"}");
    d.sequence = 1 + request;
    d.confirm = "yes";
    return d;
}

CorePendingCommand commandFor(const CoreReviewedDecision& d) {
    return testing::decisionCommand(d);
}

// Blocks the calling thread until the operation ends and rethrows what it threw. Call it from
// outside the pool: on a pool of one thread, waiting from inside would hold the only thread that
// can finish the work.
template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// A client database whose receipt index holds `commands` settled commands of other sessions
// and whose paged session holds 128 sealed decisions; made once per size and copied for the
// plain loop, which must not share the actor's file.
struct Prepared {
    // Holds both database files and whatever SQLite puts beside them, so removing the folder
    // removes them all.
    fs::path folder;
    fs::path actorFile;
    fs::path plainFile;
};

// A std::map keeps references to its entries valid when others are added, which lets prepared hand
// out references that stay good while a second size is made.
std::map<std::size_t, Prepared>& preparedFiles() {
    static std::map<std::size_t, Prepared> made;
    return made;
}

void removePrepared() {
    for (const auto& [commands, p] : preparedFiles())
        fs::remove_all(p.folder);
}

// The first call for a size builds the files, and later calls return the same entry. The
// benchmarks call it before their timed loops, so the build is never measured. The files are not
// reset between runs: decisions from earlier runs stay in them, under sessions of their own.
const Prepared& prepared(std::size_t commands) {
    auto& made = preparedFiles();
    if (auto found = made.find(commands); found != made.end())
        return found->second;
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/pelko-bench-decisions-XXXXXX";
    Prepared p{mkdtemp(pattern), {}, {}};
    p.actorFile = p.folder / "actor.sqlite";
    p.plainFile = p.folder / "plain.sqlite";
    {
        boost::asio::thread_pool pool(1);
        auto db = await(pool, CoreConversationDatabase::open(pool.get_executor(), p.actorFile));
        await(pool, db->run([&](CoreConversationDatabase& d) {
            // One transaction covers all the filler commands and their indexing, so 100,000
            // commands do not cost 100,000 commits.
            d.writeTransaction([&] {
                for (std::size_t i = 0; i < commands; ++i) {
                    CorePendingCommand c;
                    c.id = Uuid::random();
                    c.host = kHost;
                    // The fill runs from 10 to 209, which fits a byte and keeps clear of the paged
                    // session's 4. With 1,000 commands each of the 200 sessions gets 5, with
                    // 100,000 it gets 500, so only the size of the index differs.
                    c.target = CoreSessionTarget(
                        kHost, identity(static_cast<std::uint8_t>(10 + i % 200)), identity(9));
                    c.operation = "session.message";
                    c.digest = Bytes(32, 1);
                    // Neither this state nor the operation above is among those kUnreviewed
                    // selects, so the filler commands add bulk to the index without being
                    // candidates.
                    c.lifecycle = CoreCommand(State::dispatched, 100, 100);
                    auto statement = d.database().prepare(
                        sql::upsertCommand, {CoreSQLiteValue::bytes(keys::command(c.id)),
                                             CoreSQLiteValue::bytes(keys::identity(c.host)),
                                             CoreSQLiteValue::bytes(keys::encode(c))});
                    d.database().stepToDone(statement);
                }
                // The commands were written straight into their table, so their receipts are
                // indexed here, batch by batch, until the index reports ready. The plain loop
                // treats an index that is not ready as an error.
                while (!pelko::storage::receipts::receiptIndexReady(d, kHost))
                    pelko::storage::receipts::indexReceiptBatch(d, kHost);
            });
            // Each decision takes the same three steps as in BM_RecordAndSeal: record it, reserve
            // its command, then store the digest. The digest comes last because sealing works on
            // both the decision and the command. Requests 0 to 127 give sequences 1 to 128.
            for (std::size_t i = 0; i < kPageDecisions; ++i) {
                const auto decision = approval(kPaged, i);
                pelko::storage::decisions::recordReviewedDecision(d, decision);
                const auto command = commandFor(decision);
                pelko::storage::commands::reserveCommand(d, command);
                pelko::storage::decisions::recordDecisionDigest(d, command, decision);
            }
        }));
        // The handle is dropped and the pool joined before the copy below, so this block no longer
        // works on the file while it is copied.
        db.reset();
        pool.join();
    }
    pelko::bench::copyForPlainLoop(p.actorFile, p.plainFile);
    // The entry is added only once both files are complete, so a build that throws leaves no
    // half-made entry for a later call to find.
    return made.emplace(commands, std::move(p)).first->second;
}

// The whole loop runs inside one call to the actor, so the hop to the pool's thread is paid once
// per run and not once per decision. The calling thread waits in await meanwhile, so only one
// thread uses the state at a time.
void BM_RecordAndSeal(benchmark::State& state) {
    const auto& p = prepared(static_cast<std::size_t>(state.range(0)));
    boost::asio::thread_pool pool(1);
    auto db = await(pool, CoreConversationDatabase::open(pool.get_executor(), p.actorFile));
    // Carries on across runs and sizes, so no request number repeats. It has seven digits, as the
    // plain loop's 2,000,000 has, which keeps the records of both loops the same length.
    static std::uint64_t request = 1'000'000;
    const CoreSessionTarget deciding = decidingSession();
    await(pool, db->run([&](CoreConversationDatabase& d) {
        for (auto _ : state) {
            const auto decision = approval(deciding, request++);
            pelko::storage::decisions::recordReviewedDecision(d, decision);
            // Building and reserving the command is left out of the time, but it has to happen
            // here, since sealing needs the reserved command. The plain loop pauses around the
            // same work.
            state.PauseTiming();
            const auto command = commandFor(decision);
            pelko::storage::commands::reserveCommand(d, command);
            state.ResumeTiming();
            pelko::storage::decisions::recordDecisionDigest(d, command, decision);
        }
    }));
    db.reset();
    pool.join();
}

void BM_Page(benchmark::State& state) {
    const auto& p = prepared(1'000);
    boost::asio::thread_pool pool(1);
    auto db = await(pool, CoreConversationDatabase::open(pool.get_executor(), p.actorFile));
    await(pool, db->run([&](CoreConversationDatabase& d) {
        for (auto _ : state) {
            auto page = pelko::storage::decisions::latestDecisionPage(d, kPaged);
            // The paged session is never written after the build, so a short page means the read
            // went wrong, and its time would not be comparable.
            if (page.records.size() != kPageDecisions)
                state.SkipWithError("the page is not whole");
            benchmark::DoNotOptimize(page);
        }
    }));
    db.reset();
    pool.join();
}

// ---- The plain loops ---------------------------------------------------------------------

using Plain = pelko::bench::PlainSQLite;

using V = CoreSQLiteValue;

// Binds the target, then three states, then three operations. A row means the session has such a
// command with no reviewed decision. Commands that do have one are rejected one by one through the
// subquery, so the cost grows with the session's matching receipts even though LIMIT 1 stops at
// the first hit.
constexpr const char* kUnreviewed =
    "SELECT 1 FROM receipt_index i WHERE i.target=? AND i.state IN (?,?,?) AND i.operation IN "
    "(?,?,?) AND NOT EXISTS(SELECT 1 FROM reviewed_decisions r WHERE r.command=i.command) "
    "LIMIT 1";

// The plain loop both writes the index's state column and filters on it through this function, so
// the two always agree on the number.
V stateValue(State state) {
    return V::integer(static_cast<std::uint64_t>(state));
}

// Each iteration makes three transactions: the first records the decision and the third seals it,
// both timed, while the second reserves the command with the clock paused. Everything runs on the
// calling thread, without actor or pool.
void BM_PlainRecordAndSeal(benchmark::State& state) {
    Plain plain(prepared(static_cast<std::size_t>(state.range(0))).plainFile.string());
    static std::uint64_t request = 2'000'000;
    const CoreSessionTarget deciding = decidingSession();
    const Bytes target = deciding.data();
    const Bytes host = keys::identity(kHost);
    for (auto _ : state) {
        const auto decision = approval(deciding, request++);
        const Bytes key = keys::command(decision.id);
        const Bytes requestID = toBytes(decision.requestID);
        // Takes the write lock at the start, so the checks below and the inserts that rely on them
        // see the same state.
        plain.run("BEGIN IMMEDIATE");
        // The ID is new, so no row is expected. The lookup runs for its cost and its result is not
        // used.
        plain.step("SELECT record FROM reviewed_decisions WHERE command=?", {V::bytes(key)});
        plain.step(sql::seedProgress, {V::bytes(host)});
        plain.step(sql::receiptReady, {V::bytes(host)});
        // Without a complete index the next query could miss a command, and it would also read
        // less than the actor's check does.
        if (!plain.hasRow())
            state.SkipWithError("the receipt index is not ready");
        plain.step(kUnreviewed,
                   {V::bytes(target), stateValue(State::pending), stateValue(State::uncertain),
                    stateValue(State::partial), V::text("session.answer"),
                    V::text("session.approve"), V::text("session.deny")});
        // Every command reserved in this session had its decision recorded first, so a row here
        // means the data is not what the benchmark assumes.
        if (plain.hasRow())
            state.SkipWithError("an unreviewed decision command was found");
        plain.step("SELECT command FROM reviewed_decision_claims WHERE target=? AND request=?",
                   {V::bytes(target), V::bytes(requestID)});
        plain.step(
            "INSERT INTO reviewed_decisions(command,target,request,record) VALUES(?,?,?,?)",
            {V::bytes(key), V::bytes(target), V::bytes(requestID), V::bytes(decision.encode())});
        // A session and request have one claim, and on a conflict it moves to the newer command.
        // Request numbers do not repeat here, so this takes the insert path each time.
        plain.step("INSERT INTO reviewed_decision_claims(target,request,command) VALUES(?,?,?) ON "
                   "CONFLICT(target,request) DO UPDATE SET command=excluded.command",
                   {V::bytes(target), V::bytes(requestID), V::bytes(key)});
        // First timed commit: the decision and its claim become durable together.
        plain.commitDurably();

        state.PauseTiming();
        const auto command = commandFor(decision);
        plain.run("BEGIN IMMEDIATE");
        plain.step(sql::upsertCommand,
                   {V::bytes(key), V::bytes(host), V::bytes(keys::encode(command))});
        // The reservation indexes its command at once, as the actor's does: the receipt index
        // stays ready and holds every decision command of the session, which the next
        // decision's check for an unreviewed one reads.
        const auto ordinal =
            sqlite3_column_int64(plain.step(sql::commandRowid, {V::bytes(key)}), 0);
        plain.step(sql::upsertReceipt,
                   {V::bytes(key), V::integer(static_cast<std::uint64_t>(ordinal)), V::bytes(host),
                    V::bytes(target), V::bytes(keys::session(deciding)), V::text(command.operation),
                    stateValue(command.lifecycle.state)});
        // Runs in the transaction that writes the index row, so no commit shows one change without
        // the other.
        plain.step(sql::deleteDirty, {V::bytes(key)});
        plain.commitDurably();
        state.ResumeTiming();

        // Sealing reads back the decision, the claim and the command and compares each with what
        // was written before it stores the digest. The decoding is part of the timed work.
        plain.run("BEGIN IMMEDIATE");
        auto* stored =
            plain.step("SELECT record FROM reviewed_decisions WHERE command=?", {V::bytes(key)});
        if (CoreReviewedDecision::decode(Plain::blob(stored, 0)) != decision)
            state.SkipWithError("the stored decision differs");
        auto* claim =
            plain.step("SELECT command FROM reviewed_decision_claims WHERE target=? AND request=?",
                       {V::bytes(target), V::bytes(requestID)});
        // The claim must still name this command. Had another decision taken over the request, it
        // would hold that one's key.
        if (Plain::blob(claim, 0) != key)
            state.SkipWithError("the claim moved");
        auto* row =
            plain.step("SELECT host,record FROM client_commands WHERE id=?", {V::bytes(key)});
        if (keys::decode(Plain::blob(row, 1)) != command)
            state.SkipWithError("the stored command differs");
        // Asks whether a digest is already there. The answer is not looked at, because the insert
        // above left the column out.
        plain.step("SELECT digest IS NULL FROM reviewed_decisions WHERE command=?",
                   {V::bytes(key)});
        plain.step("UPDATE reviewed_decisions SET digest=? WHERE command=?",
                   {V::bytes(command.digest), V::bytes(key)});
        // Second timed commit, which makes the digest durable.
        plain.commitDurably();
    }
}

void BM_PlainPage(benchmark::State& state) {
    Plain plain(prepared(1'000).plainFile.string());
    const Bytes target = kPaged.data();
    for (auto _ : state) {
        // A plain BEGIN is enough for reading and gives all 131 statements one snapshot: the page,
        // 128 command lookups and the two neighbour checks.
        plain.run("BEGIN");
        std::vector<CoreDecisionRecovery> records;
        // Newest first. Of the five columns only the record (0) and the rowid (3) are used below.
        auto* rows = plain.step("SELECT record,digest,digest IS NULL,rowid,length(record) FROM "
                                "reviewed_decisions WHERE target=? ORDER BY rowid DESC LIMIT 128",
                                {V::bytes(target)});
        while (plain.hasRow()) {
            records.push_back({CoreReviewedDecision::decode(Plain::blob(rows, 0)), std::nullopt,
                               static_cast<std::uint64_t>(sqlite3_column_int64(rows, 3))});
            // The first row is already current when the loop starts, so the step comes after the
            // decode, which must finish before the row's blob goes away. The loop ends here at the
            // first result that is not a row.
            if (sqlite3_step(rows) != SQLITE_ROW)
                break;
        }
        // The receipts are fetched after the page has been read, with one lookup per record, and
        // fill the field left empty above.
        for (auto& record : records) {
            auto* command = plain.step("SELECT host,record FROM client_commands WHERE id=?",
                                       {V::bytes(keys::command(record.review.id))});
            record.receipt = keys::decode(Plain::blob(command, 1));
        }
        // The order is descending, so back() holds the lowest rowid and front() the highest. The
        // two queries ask whether anything older or newer exists, and with exactly 128 decisions
        // in the session neither finds a row.
        plain.step("SELECT 1 FROM reviewed_decisions WHERE target=? AND rowid<? LIMIT 1",
                   {V::bytes(target), V::integer(records.back().order)});
        plain.step("SELECT 1 FROM reviewed_decisions WHERE target=? AND rowid>? LIMIT 1",
                   {V::bytes(target), V::integer(records.front().order)});
        plain.run("COMMIT");
        if (records.size() != kPageDecisions)
            state.SkipWithError("the page is not whole");
        benchmark::DoNotOptimize(records);
    }
}

} // namespace

// The actor's work runs on a pool thread while the benchmark's own thread waits, so that thread's
// CPU time would miss it. The plain loops use real time too, to be comparable.
BENCHMARK(BM_RecordAndSeal)->Arg(1'000)->Arg(100'000)->UseRealTime();
BENCHMARK(BM_PlainRecordAndSeal)->Arg(1'000)->Arg(100'000)->UseRealTime();
BENCHMARK(BM_Page)->UseRealTime();
BENCHMARK(BM_PlainPage)->UseRealTime();

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    const int result = pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_RecordAndSeal/1000", "BM_PlainRecordAndSeal/1000", 1.3),
         Goal::within("BM_RecordAndSeal/100000", "BM_PlainRecordAndSeal/100000", 1.3),
         Goal::within("BM_RecordAndSeal/100000", "BM_RecordAndSeal/1000", 1.2),
         Goal::within("BM_Page", "BM_PlainPage", 1.3)});
    // Runs only after the last benchmark, since they share the files, and before the result is
    // returned, so the folders go even when a goal is missed.
    removePrepared();
    return result;
}
