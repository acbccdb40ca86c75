// A cold conversation state over a real client database file (on tmpfs) whose saved events are
// message lines of 1 to 4 KiB: the time to the first update of a tail read of 256 events, to an
// exact update restored from a checkpoint, and a full catch-up of 1,000, 10,000 and 100,000
// events. The baselines do the same essential work without the engine: the same statements with
// the same page sizes on a plain SQLite connection to a copy of the file, each page in a read
// transaction with the schema check as the database makes it, the rows applied to a bare native
// projection and one snapshot at the end. Catch-up times are per event; the goals are the tail's
// first display and the catch-up within 1.3 times their baselines, and the catch-up's cost per
// event at 100,000 within 1.2 times that at 1,000.
#include "bench/support/goal_summary.h"
#include "bench/support/plain_sqlite.h"
#include "bench/support/scratch_folder.h"
#include "core-client/conversation/core_conversation_state.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/core_storage_statements.h"
#include "core-storage/replica/replica_operations.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstring>
#include <memory>
#include <pelko/projection.h>
#include <string>
#include <vector>

namespace {

using pelko::Bytes;
using pelko::CoreConversationState;
using pelko::CoreIdentity;
using pelko::CoreSessionTarget;
using pelko::storage::CoreConversationDatabase;
using pelko::storage::CoreSessionEvent;
using Value = pelko::storage::CoreSQLiteValue;

// The tail read and its baseline both ask for this many events and then expect exactly this many
// items, since each fixture message carries its own event_id and shows as one item.
constexpr std::uint64_t kTailLimit = 256;
// Taken from the engine's constant, so the baseline's paging follows any change made there.
constexpr std::uint64_t kPage = CoreConversationState::kPageEvents;
// Both the length of the checkpointed conversation and the cursor at which the two checkpoint
// benchmarks expect to restore it.
constexpr std::uint64_t kCheckpointEvents = 2000;

// Host and incarnation are the same for every target, so the session byte alone tells the
// conversations apart; using one byte twice would mix the events of two conversations under one
// target.
CoreSessionTarget targetOf(std::uint8_t session) {
    std::array<std::uint8_t, 16> host{}, id{}, incarnation{};
    host.fill(1);
    id.fill(session);
    incarnation.fill(3);
    return CoreSessionTarget(CoreIdentity(host), CoreIdentity(id), CoreIdentity(incarnation));
}

// The session of each conversation the fixture saves, by its length.
CoreSessionTarget conversation(std::uint64_t events) {
    // Any length other than 1,000 and 10,000 falls to session 12, so a further length needs a
    // session of its own here or it would share the rows of the 100,000 events.
    return targetOf(events == 1000 ? 10 : events == 10000 ? 11 : 12);
}
// Kept apart from sessions 10 to 12, because the fixture writes a checkpoint for this target and
// the cold tail and catch-up must find none for theirs.
const CoreSessionTarget kCheckpointed = targetOf(20);

// The event depends on nothing but its target and sequence, so every run of the program saves the
// same rows.
CoreSessionEvent messageEvent(const CoreSessionTarget& target, std::uint64_t sequence) {
    static constexpr char kWords[] = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
    std::string text;
    // Lengths spread over 1,024 to 4,095 bytes without a random source: sequence 1 gives 1024 +
    // 977 = 2,001 and sequence 4 gives 1024 + (3908 - 3072) = 1,860.
    const std::size_t length = 1024 + (sequence * 977) % 3072;
    // Walks the 55 characters in steps of 7, leaving out the terminating zero. The sequence shifts
    // the start, so neighbouring events differ in content as well as in length.
    for (std::size_t i = 0; text.size() < length; ++i)
        text += kWords[(i * 7 + sequence) % (sizeof kWords - 1)];
    // The text holds only letters and spaces, so it can go into the JSON string without escaping.
    // The newline ends the event's single line.
    const std::string line = R"({"version":1,"provider":"claude","kind":"message","event_id":"m)" +
                             std::to_string(sequence) + R"(","role":"assistant","text":")" + text +
                             "\"}\n";
    // The sequence goes into the first eight bytes, highest byte first, which makes each message
    // identity unique within a conversation: sequence 258 sets byte 6 to 1 and byte 7 to 2.
    std::array<std::uint8_t, 16> message{};
    for (int i = 0; i < 8; ++i)
        message[i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
    message[15] = 0x5a;
    return CoreSessionEvent{target, sequence, CoreIdentity(message), 5,
                            Bytes(line.begin(), line.end())};
}

// Runs the coroutine on the pool and blocks the calling thread until it ends; an exception inside
// it is thrown again by get(). Call it from the benchmark's thread, not from work on the pool,
// which would hold a thread the coroutine may need. Because it blocks, arguments the coroutine
// holds by reference, such as the page in save, stay alive long enough.
template <class T> T await(boost::asio::thread_pool& pool, boost::asio::awaitable<T> operation) {
    return boost::asio::co_spawn(pool, std::move(operation), boost::asio::use_future).get();
}

// The saved conversations, built once for the whole program.
struct Fixture {
    // Members are destroyed in reverse order: the plain connection and the database handle go
    // before the pool that the database was opened on, and the folder holding both files goes
    // last. Keep this order when adding members.
    pelko::bench::ScratchFolder folder{"conversation-state"};
    boost::asio::thread_pool pool{2};
    std::shared_ptr<CoreConversationDatabase> database;
    std::shared_ptr<pelko::async::Clock> clock = std::make_shared<pelko::async::SystemClock>();
    std::unique_ptr<pelko::bench::PlainSQLite> plain;

    // Saves sequences 1 to `events` in pages of at most 500, each page in its own persist call.
    void save(const CoreSessionTarget& target, std::uint64_t events) {
        for (std::uint64_t from = 0; from < events; from += 500) {
            const std::uint64_t to = std::min(events, from + 500);
            pelko::storage::CoreReplicaPage page;
            for (std::uint64_t s = from + 1; s <= to; ++s)
                page.events.push_back(messageEvent(target, s));
            // The range starts at the cursor where the previous page ended: 1,000 events are saved
            // as 0 to 500 with sequences 1 to 500, then as 500 to 1,000 with sequences 501 to
            // 1,000.
            page.cursors.push_back({target, from, to});
            // With a page missing, every later check on cursors and counts would measure the wrong
            // conversation, so any outcome but a commit ends the program.
            if (await(pool, pelko::storage::replica::persist(*database, page)) !=
                pelko::storage::CoreStorageOutcome::committed)
                std::abort();
        }
    }

    // The order matters: all conversations are saved and the checkpoint is written before the file
    // is copied, because later writes to client.sqlite would not reach the copy the baselines
    // read.
    Fixture() {
        database = await(pool, CoreConversationDatabase::open(pool.get_executor(),
                                                              folder.path() / "client.sqlite"));
        for (std::uint64_t events : {1000u, 10000u, 100000u})
            save(conversation(events), events);
        save(kCheckpointed, kCheckpointEvents);
        auto state = state_(kCheckpointed);
        // The state has to be caught up first, so that the checkpoint stands at event 2,000, the
        // cursor that BM_ExactFromCheckpoint checks and the baseline passes to its restore.
        await(pool, state->catchUp({}, 0, true));
        await(pool, state->checkpointNow());
        state.reset();
        pelko::bench::copyForPlainLoop(folder.path() / "client.sqlite",
                                       folder.path() / "plain.sqlite");
        plain = std::make_unique<pelko::bench::PlainSQLite>(folder.path() / "plain.sqlite");
    }

    // Every state shares the one open database, so a cold state means a new conversation state and
    // not a newly opened file.
    std::shared_ptr<CoreConversationState> state_(const CoreSessionTarget& target) {
        return CoreConversationState::make(pool.get_executor(), target, database, clock);
    }
};

// Built on the first call. Each benchmark calls this before its timing loop, so saving the
// conversations is never part of a measured time.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// ---- The baselines' plain work --------------------------------------------------------------

void* allocate(void*, size_t size, size_t alignment) {
    // Alignments below 8 are raised to 8. The nothrow form reports exhausted memory as null, so no
    // exception has to pass through the native library that calls this.
    return ::operator new(size, std::align_val_t(alignment < 8 ? 8 : alignment), std::nothrow);
}
// Must work out the alignment exactly as allocate does, since aligned memory has to be deleted
// with the alignment it was allocated with.
void release(void*, void* memory, size_t, size_t alignment) {
    ::operator delete(memory, std::align_val_t(alignment < 8 ? 8 : alignment));
}

// A bare native projection, one snapshot at the end whose item texts are copied out.
class BareProjection {
  public:
    // Words of 64 bits give the state 8-byte alignment, and the extra word covers a size that is
    // not a multiple of 8: 100 bytes need 12 + 1 words, or 104 bytes.
    BareProjection() : block_(pelko_projection_state_size() / 8 + 1) {
        // The engine's own memory and record limits, so that the baseline drops old items at the
        // same point.
        const pelko_projection_config config{nullptr, &allocate, &release,
                                             CoreConversationState::kProjectionMemory,
                                             CoreConversationState::kProjectionRecords};
        pelko_projection_init(state(), pelko_projection_state_size(), &config);
    }
    // Runs before block_ is freed, as the state lives inside that block.
    ~BareProjection() { pelko_projection_deinit(state()); }
    // A copy would duplicate the raw state bytes, and both destructors would then release the same
    // native memory.
    BareProjection(const BareProjection&) = delete;
    BareProjection& operator=(const BareProjection&) = delete;

    pelko_projection_state* state() {
        return reinterpret_cast<pelko_projection_state*>(block_.data());
    }
    // The cursor is the sequence just before the first event to be applied: 0 for a whole
    // conversation, one less than the oldest event for a tail.
    bool begin(const CoreSessionTarget& target, std::uint64_t cursor) {
        const pelko_target native = target.native();
        return pelko_projection_begin(state(), &native, cursor) == PELKO_OK;
    }
    bool apply(const pelko_event& event) { return pelko_projection_apply(state(), &event) == 0; }
    // The number of items the snapshot handed out, each with its text copied.
    std::size_t snapshot() {
        // onItem opens a string for each item and onText appends to the newest one, so this relies
        // on an item's text arriving after its record and before the next record. A failed
        // snapshot answers 0, which none of the callers' expected counts match.
        std::vector<std::string> texts;
        const pelko_projection_visitor visitor{&texts, &onTurn, &onItem, &onText};
        pelko_projection_changes changes{};
        // No earlier revision is given, so the snapshot is a whole one and every item is visited.
        if (pelko_projection_snapshot(state(), nullptr, &visitor, &onReuse, &changes) != 0)
            return 0;
        return texts.size();
    }

  private:
    static void onTurn(void*, const pelko_projection_turn*) {}
    static void onItem(void* context, const pelko_projection_item_record* record) {
        // Reserving the full length first avoids regrowing the string when its text comes in
        // several pieces.
        static_cast<std::vector<std::string>*>(context)->emplace_back().reserve(
            record->text_length);
    }
    static void onText(void* context, std::uint32_t, const std::uint8_t* bytes, size_t count) {
        static_cast<std::vector<std::string>*>(context)->back().append(
            reinterpret_cast<const char*>(bytes), count);
    }
    static void onReuse(void*, std::uint32_t, std::uint32_t, std::uint32_t) {}
    std::vector<std::uint64_t> block_;
};

// One page read as the database reads it: a read transaction with the schema check, the rows
// (boundary, sequence, message, kind, data), then a rollback. Answers the rows' events.
struct PlainPage {
    // Stays 0 when the query returns no row at all.
    std::uint64_t boundary = 0;
    std::vector<CoreSessionEvent> events;
};

PlainPage plainPage(pelko::bench::PlainSQLite& plain, const char* sql,
                    std::initializer_list<Value> values, const CoreSessionTarget& target) {
    plain.run(pelko::storage::sql::beginDeferred);
    plain.step(pelko::storage::sql::schemaCount, {});
    PlainPage page;
    // The first step binds the values and fetches the first row; next then moves on until hasRow
    // is false.
    for (sqlite3_stmt* row = plain.step(sql, values); plain.hasRow(); row = plain.next(row)) {
        page.boundary = static_cast<std::uint64_t>(sqlite3_column_int64(row, 0));
        const auto sequence = static_cast<std::uint64_t>(sqlite3_column_int64(row, 1));
        // A row with sequence 0 carries the boundary but no event. The boundary is read above this
        // test, so a page can have a boundary and still be empty.
        if (sequence == 0)
            continue;
        const Bytes message = pelko::bench::PlainSQLite::blob(row, 2);
        page.events.push_back(
            CoreSessionEvent{target, sequence, CoreIdentity(message),
                             static_cast<std::uint32_t>(sqlite3_column_int64(row, 3)),
                             pelko::bench::PlainSQLite::blob(row, 4)});
    }
    // The transaction only read, so there is nothing to commit.
    plain.run(pelko::storage::sql::rollback);
    return page;
}

// Applies the events in the order given and stops at the first one refused. Each record points
// into its event's bytes without copying them, so the vector must stay unchanged during the call.
bool applyAll(BareProjection& projection, const std::vector<CoreSessionEvent>& events) {
    for (const CoreSessionEvent& event : events) {
        pelko_event record{};
        record.target = event.target.native();
        record.sequence = event.sequence;
        std::memcpy(record.message, event.message.bytes.data(), 16);
        record.kind = event.kind;
        record.data = event.data.data();
        record.length = static_cast<std::ptrdiff_t>(event.data.size());
        if (!projection.apply(record))
            return false;
    }
    return true;
}

// The callers' values must match the chosen form: target, cursor and page size without the upper
// bound; target, cursor, boundary and page size with it.
std::string savedPageSQL(bool upper) {
    return std::string(pelko::storage::sql::savedPageHead) +
           (upper ? pelko::storage::sql::savedPageUpper : "") + pelko::storage::sql::savedPageTail;
}

// ---- Benchmarks -------------------------------------------------------------------------------

void BM_TailFirstUpdate(benchmark::State& state) {
    Fixture& f = fixture();
    const CoreSessionTarget target = conversation(100000);
    for (auto _ : state) {
        // Making the state is inside the measured time here, whereas BM_CatchUp starts its clock
        // after it.
        auto cold = f.state_(target);
        auto tail = await(f.pool, cold->tail(kTailLimit));
        // This conversation has no checkpoint, so an exact answer would mean that something other
        // than the preview was measured.
        if (!tail || tail->exact || tail->update.snapshot.items.size() != kTailLimit)
            state.SkipWithError("the tail is not the preview of the newest events");
        // Letting go of the state is kept out of the time to the first update.
        state.PauseTiming();
        cold.reset();
        state.ResumeTiming();
    }
}

void BM_TailBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    const CoreSessionTarget target = conversation(100000);
    for (auto _ : state) {
        auto page = plainPage(*f.plain, pelko::storage::sql::latestSavedPage,
                              {Value::bytes(target.data()), Value::integer(kTailLimit)}, target);
        // The query answers the newest event first, while the projection takes events in rising
        // sequence. Here the page runs from 100,000 down to 99,745 and is turned round.
        std::reverse(page.events.begin(), page.events.end());
        BareProjection projection;
        // The size is tested first, so front() is never called on an empty page. The projection
        // then begins at 99,744, just before the oldest event of the tail.
        if (page.events.size() != kTailLimit ||
            !projection.begin(target, page.events.front().sequence - 1) ||
            !applyAll(projection, page.events) || projection.snapshot() != kTailLimit)
            state.SkipWithError("the baseline did not show the newest events");
    }
}

void BM_ExactFromCheckpoint(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto cold = f.state_(kCheckpointed);
        auto tail = await(f.pool, cold->tail(kTailLimit));
        // A preview would not be exact, so this shows that the checkpoint was used and that it
        // covers all 2,000 events.
        if (!tail || !tail->exact || tail->update.snapshot.cursor != kCheckpointEvents)
            state.SkipWithError("the tail was not restored from the checkpoint");
        state.PauseTiming();
        cold.reset();
        state.ResumeTiming();
    }
}

void BM_CheckpointBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        f.plain->run(pelko::storage::sql::beginDeferred);
        f.plain->step(pelko::storage::sql::schemaCount, {});
        sqlite3_stmt* row = f.plain->step("SELECT cursor,checkpoint,omitted,terminal FROM "
                                          "projection_checkpoints WHERE target=?",
                                          {Value::bytes(kCheckpointed.data())});
        // Copied out before the rollback because the restore below runs after the transaction has
        // ended. Only the checkpoint column is used; the cursor comes from kCheckpointEvents.
        const Bytes checkpoint =
            f.plain->hasRow() ? pelko::bench::PlainSQLite::blob(row, 1) : Bytes{};
        f.plain->run(pelko::storage::sql::rollback);
        BareProjection projection;
        const pelko_target native = kCheckpointed.native();
        // The conversation has 2,000 messages, but the projection keeps no more than its record
        // limit, so that limit is the count to expect.
        if (pelko_projection_restore(projection.state(), &native, kCheckpointEvents,
                                     checkpoint.data(), checkpoint.size()) != PELKO_OK ||
            projection.snapshot() != CoreConversationState::kProjectionRecords)
            state.SkipWithError("the baseline did not restore the checkpoint");
    }
}

// Per event: the iteration's time is divided by the number of events.
void BM_CatchUp(benchmark::State& state) {
    Fixture& f = fixture();
    // Must be one of the lengths the fixture saves, as it picks the conversation and is also the
    // cursor expected at the end.
    const auto events = static_cast<std::uint64_t>(state.range(0));
    const CoreSessionTarget target = conversation(events);
    for (auto _ : state) {
        auto cold = f.state_(target);
        const auto started = std::chrono::steady_clock::now();
        const auto update = await(f.pool, cold->catchUp({}, 0, true));
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        // An iteration of 0.5 seconds over 1,000 events is reported as 500 microseconds.
        state.SetIterationTime(took.count() / static_cast<double>(events));
        if (update.snapshot.cursor != events)
            state.SkipWithError("the catch-up did not reach the saved cursor");
        cold.reset();
    }
}

void BM_CatchUpBaseline(benchmark::State& state) {
    Fixture& f = fixture();
    const auto events = static_cast<std::uint64_t>(state.range(0));
    const CoreSessionTarget target = conversation(events);
    const std::string first = savedPageSQL(false);
    const std::string next = savedPageSQL(true);
    for (auto _ : state) {
        // The clock covers creating the projection, reading, applying and the snapshot; the
        // projection is destroyed after the time has been taken.
        const auto started = std::chrono::steady_clock::now();
        BareProjection projection;
        auto page = plainPage(
            *f.plain, first.c_str(),
            {Value::bytes(target.data()), Value::integer(0), Value::integer(kPage)}, target);
        // Fixed from the first page, which is read without an upper bound. Later pages are limited
        // to it, so all pages together describe one range of events.
        const std::uint64_t boundary = page.boundary;
        bool ok = projection.begin(target, 0);
        std::uint64_t cursor = 0;
        // With a page size of 400, for example, 1,000 events would come as 1 to 400, 401 to 800
        // and 801 to 1,000; the cursor then equals the boundary and the loop ends without a
        // further, empty read.
        while (ok && !page.events.empty()) {
            ok = applyAll(projection, page.events);
            cursor = page.events.back().sequence;
            if (cursor >= boundary)
                break;
            page = plainPage(*f.plain, next.c_str(),
                             {Value::bytes(target.data()), Value::integer(cursor),
                              Value::integer(boundary), Value::integer(kPage)},
                             target);
        }
        // The snapshot belongs to the measured work, so it is taken before the clock is read. It
        // is skipped if an event was refused.
        ok = ok && projection.snapshot() == CoreConversationState::kProjectionRecords;
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
        state.SetIterationTime(took.count() / static_cast<double>(events));
        if (!ok || cursor != events)
            state.SkipWithError("the baseline did not apply every saved event");
    }
}

// Real time is needed because the engine works on the pool's threads while the benchmark's thread
// waits; that thread's CPU time would leave the work out.
BENCHMARK(BM_TailFirstUpdate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TailBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ExactFromCheckpoint)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CheckpointBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();
// The iteration counts are fixed because the reported time is that of one event: left to choose,
// the library would repeat a whole catch-up until those tiny times added up to its minimum. They
// give 20,000, 20,000 and 100,000 events in all.
#define CATCH_UP(function)                                                                         \
    BENCHMARK(function)->Arg(1000)->Iterations(20)->UseManualTime()->Unit(                         \
        benchmark::kMicrosecond);                                                                  \
    BENCHMARK(function)->Arg(10000)->Iterations(2)->UseManualTime()->Unit(                         \
        benchmark::kMicrosecond);                                                                  \
    BENCHMARK(function)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond)
CATCH_UP(BM_CatchUp);
CATCH_UP(BM_CatchUpBaseline);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // The checkpoint pair is only reported, without a factor to meet. The names here must follow
    // the registered functions and their arguments.
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_TailFirstUpdate", "BM_TailBaseline", 1.3),
         Goal::report("BM_ExactFromCheckpoint", "BM_CheckpointBaseline"),
         Goal::within("BM_CatchUp/1000", "BM_CatchUpBaseline/1000", 1.3),
         Goal::within("BM_CatchUp/10000", "BM_CatchUpBaseline/10000", 1.3),
         Goal::within("BM_CatchUp/100000", "BM_CatchUpBaseline/100000", 1.3),
         Goal::within("BM_CatchUp/100000", "BM_CatchUp/1000", 1.2)});
}
