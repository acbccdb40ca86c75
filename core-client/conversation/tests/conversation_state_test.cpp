/*
 * Tests the state behind a conversation against a real test database: live events, catch-up from
 * saved pages, tail previews, checkpoints, rewinding and retirement. The helpers build events
 * whose content follows from their sequence, so an expected terminal text can be computed with
 * joined. Tests save rows and a cursor, let a state catch up or apply events, then compare its
 * update, its statistics and the checkpoint table. Time is virtual, so a checkpoint timer moves
 * only when a test advances the clock, while the work it wakes runs on pool threads and has to be
 * polled for.
 */
#include "core-client/conversation/core_conversation_reconcile.h"
#include "core-client/conversation/core_conversation_state.h"
#include "core-client/sessions/core_session_error.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/replica/checkpoint_operations.h"
#include "core-storage/replica/replica_operations.h"
#include "core/async/clock.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace pelko {
namespace {

using storage::CoreConversationDatabase;
using storage::CoreSessionEvent;
using storage::testing::DatabaseTest;

const CoreSessionTarget kTarget = storage::testing::target(1, 7, 3);
// Differs from kTarget in the middle number alone, which is enough to make its events foreign.
const CoreSessionTarget kOther = storage::testing::target(1, 8, 3);

// Gives each sequence its own repeatable id by writing it big-endian into the first eight bytes:
// 300 is 0x012C, so raw[6] is 0x01 and raw[7] is 0x2C. Byte 15 is set as well, so even sequence 0
// does not give an all-zero id.
CoreIdentity messageOf(std::uint64_t sequence) {
    std::array<std::uint8_t, 16> raw{};
    for (int i = 0; i < 8; ++i)
        raw[i] = static_cast<std::uint8_t>(sequence >> (56 - 8 * i));
    raw[15] = 0x5a;
    return CoreIdentity(raw);
}

// Kind 1 carries raw terminal bytes. They extend the terminal text and add no item to the
// snapshot.
CoreSessionEvent terminalEvent(std::uint64_t sequence, const std::string& bytes,
                               const CoreSessionTarget& at = kTarget) {
    return CoreSessionEvent{at, sequence, messageOf(sequence), 1,
                            Bytes(bytes.begin(), bytes.end())};
}

// Kind 5 carries one JSON line ending in a newline. The text is inserted without escaping, so
// callers must pass none with quotes or backslashes.
CoreSessionEvent messageEvent(std::uint64_t sequence, const std::string& text) {
    const std::string line = R"({"version":1,"provider":"claude","kind":"message","event_id":"m)" +
                             std::to_string(sequence) + R"(","text":")" + text + "\"}\n";
    return CoreSessionEvent{kTarget, sequence, messageOf(sequence), 5,
                            Bytes(line.begin(), line.end())};
}

// Terminal output events from `first` to `last`, each its sequence as text.
std::vector<CoreSessionEvent> terminalRun(std::uint64_t first, std::uint64_t last) {
    std::vector<CoreSessionEvent> events;
    for (std::uint64_t s = first; s <= last; ++s)
        events.push_back(terminalEvent(s, std::to_string(s) + ";"));
    return events;
}

// The terminal text that terminalRun leaves for the same range, both ends included: joined(5, 9)
// is "5;6;7;8;9;".
std::string joined(std::uint64_t first, std::uint64_t last) {
    std::string text;
    for (std::uint64_t s = first; s <= last; ++s)
        text += std::to_string(s) + ";";
    return text;
}

class ConversationStateTest : public DatabaseTest {
  protected:
    void SetUp() override {
        DatabaseTest::SetUp();
        // Each test starts its own clock, and time passes only through advance.
        clock_ = std::make_shared<async::VirtualClock>();
    }

    // The advance function is what feeds events to the projection; a test can pass its own to
    // watch the batches.
    std::shared_ptr<CoreConversationState>
    makeState(CoreConversationState::Advance advance = &CoreConversationState::applyEvents) {
        return CoreConversationState::make(pool_.get_executor(), kTarget, db_, clock_,
                                           std::move(advance));
    }

    // Saves the events and moves the saved cursor from `previous` to `next`.
    void save(std::vector<CoreSessionEvent> events, std::uint64_t previous, std::uint64_t next) {
        // Rows and cursor are given separately and need not agree: one test saves only events 51
        // to 60 and moves the cursor from 0 to 60.
        storage::CoreReplicaPage page;
        page.events = std::move(events);
        page.cursors.push_back({kTarget, previous, next});
        // A failed ASSERT leaves only this helper; the test that called it goes on with the
        // failure recorded.
        ASSERT_EQ(await(storage::replica::persist(*db_, page)),
                  storage::CoreStorageOutcome::committed);
    }

    std::uint64_t checkpointRows() { return count("SELECT COUNT(*) FROM projection_checkpoints"); }

    // Waits for pool work that the virtual clock released.
    template <class Ready> bool eventually(Ready ready) {
        // Sleeps in real time, at least two seconds in all before it gives up, and then asks one
        // last time.
        for (int i = 0; i < 2000; ++i) {
            if (ready())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ready();
    }

    // An initialised state at cursor 0 over a database that has saved nothing yet.
    std::shared_ptr<CoreConversationState> begunState() {
        auto state = makeState();
        // Catching up over an empty database initialises the state at cursor 0, so that a live
        // event 1 continues it.
        const auto update = await(state->catchUp({}, 0, true));
        EXPECT_EQ(update.snapshot.cursor, 0u);
        EXPECT_TRUE(await(state->initialized()));
        return state;
    }

    std::shared_ptr<async::VirtualClock> clock_;
};

TEST_F(ConversationStateTest, LiveEventsApplyOnlyWhereTheyContinueTheCursor) {
    save(terminalRun(1, 10), 0, 10);
    auto state = makeState();
    const auto caught = await(state->catchUp({}, 0, true));
    ASSERT_EQ(caught.snapshot.cursor, 10u);
    EXPECT_EQ(caught.terminalText, joined(1, 10));

    // The cursor is 10, so only event 11 would continue it. Event 12 leaves a gap and is ignored
    // without an error.
    const auto same = await(state->apply({terminalEvent(12, "x")}));
    EXPECT_EQ(same.snapshot.cursor, 10u);
    EXPECT_EQ(same.terminalBytes, caught.terminalBytes);
    EXPECT_EQ(await(state->statistics()).appliedEvents, 10u) << "a gap applies nothing";

    // Event 9 is already covered and skipped, 11 is applied, and 12 belongs to another target and
    // ends the run. Event 13 is therefore not reached, although it has the right target.
    const auto next = await(state->apply({terminalEvent(9, "old"), terminalEvent(11, "a"),
                                          terminalEvent(12, "b", kOther), terminalEvent(13, "c")}));
    EXPECT_EQ(next.snapshot.cursor, 11u) << "another target stops the run";
    EXPECT_EQ(next.terminalText, joined(1, 10) + "a");
    EXPECT_EQ(await(state->statistics()).appliedEvents, 11u);
}

TEST_F(ConversationStateTest, AnUpdateWithNothingNewRepeatsTheLastOne) {
    save({messageEvent(1, "first"), terminalEvent(2, "$ "), messageEvent(3, "second")}, 0, 3);
    auto state = makeState();
    const auto caught = await(state->catchUp({}, 0, true));
    ASSERT_EQ(caught.snapshot.items.size(), 2u);
    const CoreConversationStatistics before = await(state->statistics());

    // Three ways of bringing nothing new: no events, one at or before cursor 3, and one beyond a
    // gap.
    for (const auto& events :
         {std::vector<CoreSessionEvent>{}, std::vector<CoreSessionEvent>{terminalEvent(2, "old")},
          std::vector<CoreSessionEvent>{terminalEvent(5, "gap")}}) {
        const auto again = await(state->apply(events));
        EXPECT_EQ(again.snapshot, caught.snapshot);
        EXPECT_EQ(again.terminalText, "$ ");
        EXPECT_EQ(again.terminalBytes, 2);
        EXPECT_FALSE(again.hasEarlierHistory);
    }
    EXPECT_EQ(await(state->statistics()), before) << "no snapshot was taken again";

    const auto next = await(state->apply({messageEvent(4, "third")}));
    ASSERT_EQ(next.snapshot.items.size(), 3u);
    // The earlier item has to stay equal when a later one is added.
    EXPECT_EQ(next.snapshot.items[1], caught.snapshot.items[1]);
    EXPECT_EQ(next.snapshot.items[2].text, "third");
}

TEST_F(ConversationStateTest, ReconcilingAfterAGapBeginsThereAndDropsTheTerminal) {
    CoreConversationProjection projection(1 << 20, 16);
    // The projection begins at 0 while the events start at 5, so 1 to 4 are missing. Unlike the
    // live path, which ignores a gap, reconciling begins again just before the first event it has.
    projection.begin(kTarget, 0);
    Bytes terminal{'o', 'l', 'd'};
    bool omitted = false;
    const auto events = terminalRun(5, 9);
    const CoreConversationState::Advance advance = &CoreConversationState::applyEvents;
    // The run works on the test's own projection, terminal and omitted flag, which are inspected
    // afterwards.
    coreReconcileEvents(CoreConversationRun{projection, terminal, omitted, kTarget, advance},
                        events, *async::emptyContext());
    EXPECT_EQ(projection.status(), 9u);
    EXPECT_TRUE(projection.snapshot().truncated) << "begun at 4";
    EXPECT_TRUE(omitted);
    EXPECT_EQ(toString(terminal), joined(5, 9));
}

TEST_F(ConversationStateTest, TerminalKeepsItsNewestBytes) {
    auto state = begunState();
    std::vector<CoreSessionEvent> events;
    // Three blocks of 100,000 bytes, filled with 'b', 'c' and 'd', make 300,000. The terminal
    // keeps 262,144, so the oldest 37,856 go and 62,144 of the 'b' block remain.
    for (std::uint64_t s = 1; s <= 3; ++s)
        events.push_back(terminalEvent(s, std::string(100000, static_cast<char>('a' + s))));
    const auto update = await(state->apply(events));
    EXPECT_EQ(update.terminalBytes, 262144);
    // Bytes cut from the front count as earlier history even though no event is missing.
    EXPECT_TRUE(update.hasEarlierHistory);
    EXPECT_EQ(update.terminalText.substr(0, 62144), std::string(62144, 'b'));
    EXPECT_EQ(update.terminalText.substr(62144),
              std::string(100000, 'c') + std::string(100000, 'd'));
}

TEST_F(ConversationStateTest, EventsTheProjectionRefusesAddNothing) {
    auto state = begunState();
    CoreSessionEvent broken = messageEvent(3, "x");
    // Damaged JSON in the third of four events makes the projection throw partway through the
    // batch.
    broken.data = Bytes{'{', '\n'};
    EXPECT_THROW(await(state->apply({terminalEvent(1, "a"), terminalEvent(2, "b"), broken,
                                     terminalEvent(4, "d")})),
                 CoreProjectionError);
    // Events 1 and 2 stay applied although the call threw, and event 4 is never reached. Cursor,
    // terminal text and counter must agree on that prefix, or the next live event would not fit.
    EXPECT_EQ(await(state->statistics()).appliedEvents, 2u);
    const auto update = await(state->currentUpdate());
    EXPECT_EQ(update.snapshot.cursor, 2u);
    EXPECT_EQ(update.terminalText, "ab");
    EXPECT_TRUE(await(state->valid()));
}

TEST_F(ConversationStateTest, CheckpointsAreDebounced) {
    auto state = begunState();
    // All 300 are saved first, because a checkpoint is not written for events the database lacks.
    save(terminalRun(1, 300), 0, 300);
    const auto events = terminalRun(1, 300);
    // Takes sequences, both ends included. Sequence s sits at index s - 1, so upTo(256, 256) is
    // one event.
    auto upTo = [&](std::uint64_t from, std::uint64_t to) {
        return std::vector<CoreSessionEvent>(events.begin() + static_cast<std::ptrdiff_t>(from - 1),
                                             events.begin() + static_cast<std::ptrdiff_t>(to));
    };
    await(state->apply(upTo(1, 255)));
    EXPECT_FALSE(await(state->checkpointScheduled())) << "255 events";
    await(state->apply(upTo(256, 256)));
    EXPECT_TRUE(await(state->checkpointScheduled())) << "the 256th";
    // The timer must be asleep before the clock moves, or the advance would pass before it had set
    // its deadline.
    ASSERT_TRUE(eventually([&] { return clock_->sleeperCount() == 1; }));
    clock_->advance(std::chrono::milliseconds(1500));
    await(state->apply(upTo(257, 257)));
    // The clock now stands 2500 ms after the 256th event. That is past the first deadline but
    // short of the one event 257 set at 1500 ms.
    clock_->advance(std::chrono::milliseconds(1000));
    // The timer woke at its first deadline, saw the later one and sleeps again.
    ASSERT_TRUE(eventually([&] { return clock_->sleeperCount() == 1; }));
    EXPECT_EQ(checkpointRows(), 0u) << "postponed by the later event";
    // This brings the clock to 3600 ms, past the postponed deadline, and the checkpoint covers
    // event 257 too.
    clock_->advance(std::chrono::milliseconds(1100));
    ASSERT_TRUE(eventually([&] { return checkpointRows() == 1; }));
    EXPECT_EQ(count("SELECT cursor FROM projection_checkpoints"), 257u);
    // The row can be visible a moment before the state clears its schedule, so this is polled as
    // well.
    EXPECT_TRUE(eventually([&] { return !await(state->checkpointScheduled()); }));

    // A fresh state restores it exactly at the saved cursor once the rest is saved too.
    await(state->apply(upTo(258, 300)));
    // Writes at once, without the timer, and replaces the row at 257 with one at 300.
    await(state->checkpointNow());
    EXPECT_EQ(count("SELECT cursor FROM projection_checkpoints"), 300u);
    auto fresh = makeState();
    // The checkpoint's cursor equals the saved cursor, so the new state can take it over whole and
    // the tail is exact.
    const auto tail = await(fresh->tail(256));
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->exact);
    EXPECT_EQ(tail->update.snapshot.cursor, 300u);
    EXPECT_EQ(tail->update.terminalText, joined(1, 300));
    EXPECT_EQ(await(fresh->statistics()).restores, 1u);
}

TEST_F(ConversationStateTest, NoCheckpointCoversUnsavedEventsAndARewindClears) {
    auto state = begunState();
    save(terminalRun(1, 5), 0, 5);
    // The state shows 8 events while only 5 are saved. A checkpoint at 8 would outrun the stored
    // events, so none is written.
    const auto shown = await(state->apply(terminalRun(1, 8)));
    ASSERT_EQ(shown.snapshot.cursor, 8u);
    await(state->checkpointNow());
    EXPECT_EQ(checkpointRows(), 0u);
    // At 8 against a saved 5 the state does not step back to 5; it is emptied and has to catch up
    // again.
    await(state->rewindIfAhead());
    EXPECT_FALSE(await(state->initialized()));
    const auto cleared = await(state->currentUpdate());
    EXPECT_EQ(cleared.snapshot.cursor, 0u);
    EXPECT_EQ(cleared.terminalBytes, 0);
    EXPECT_FALSE(cleared.hasEarlierHistory);
    const auto again = await(state->catchUp({}, 0, true));
    EXPECT_EQ(again.snapshot.cursor, 5u) << "rebuilt from what is saved";
}

TEST_F(ConversationStateTest, ARefusedCheckpointIsDeleted) {
    save(terminalRun(1, 5), 0, 5);
    // Puts 200 meaningless bytes straight into the table. The target and cursor match what is
    // saved, so the content is what gets refused.
    turn([](CoreConversationDatabase& d) {
        storage::checkpoints::saveProjectionCheckpoint(d,
                                                       {kTarget, 5, Bytes(200, 0x42), false, {}});
    });
    ASSERT_EQ(checkpointRows(), 1u);
    auto state = makeState();
    // A refusal is reported as false, not thrown, and the row is removed so that it is not tried
    // again.
    EXPECT_FALSE(await(state->restoreCheckpoint()));
    EXPECT_EQ(checkpointRows(), 0u);
    EXPECT_FALSE(await(state->initialized()));
    EXPECT_EQ(await(state->statistics()).restores, 0u);
}

TEST_F(ConversationStateTest, ARetiredStateIsUnavailable) {
    auto state = begunState();
    // Shows that the anchor works before retirement, so the failures below come from the
    // retirement alone.
    await(state->setAnchor(CoreConversationAnchor{"item", 3}));
    EXPECT_EQ(await(state->anchor()), (CoreConversationAnchor{"item", 3}));
    await(state->retire());
    using Case = CoreSessionError::Case;
    EXPECT_EQ(test_support::errorCaseOf<CoreSessionError>([&] { await(state->anchor()); }),
              Case::unavailable);
    // Clearing the anchor fails like setting or reading it; a retired state takes no changes.
    EXPECT_EQ(
        test_support::errorCaseOf<CoreSessionError>([&] { await(state->setAnchor(std::nullopt)); }),
        Case::unavailable);
    EXPECT_EQ(test_support::errorCaseOf<CoreSessionError>([&] { await(state->tail(10)); }),
              Case::unavailable);
    EXPECT_EQ(
        test_support::errorCaseOf<CoreSessionError>([&] { await(state->catchUp({}, 0, true)); }),
        Case::unavailable);
}

// ---- Tail reads and catch-up ----------------------------------------------------------------

TEST_F(ConversationStateTest, TailOfAnInitialisedStateIsNone) {
    save(terminalRun(1, 3), 0, 3);
    auto state = makeState();
    await(state->catchUp({}, 0, true));
    EXPECT_EQ(await(state->tail(10)), std::nullopt);
    auto empty = ConversationStateTest::makeState();
    // Removes the events but leaves the saved cursor at 3: a cursor without rows gives no tail.
    exec("DELETE FROM events");
    EXPECT_EQ(await(empty->tail(10)), std::nullopt) << "nothing saved";
}

TEST_F(ConversationStateTest, TailPreviewLeavesTheStateCold) {
    // Events 101 to 150 lack the first hundred, so earlier history is reported; 1 to 20 start at
    // the beginning, so it is not.
    struct Row {
        std::uint64_t first;
        std::uint64_t last;
        bool earlier;
    };
    for (const Row& row : {Row{101, 150, true}, Row{1, 20, false}}) {
        exec("DELETE FROM events");
        // The cursor has to go too, since the save below moves it from 0 again.
        exec("DELETE FROM cursors");
        std::vector<CoreSessionEvent> events;
        for (std::uint64_t s = row.first; s <= row.last; ++s)
            events.push_back(messageEvent(s, "text " + std::to_string(s)));
        save(events, 0, row.last);
        auto state = makeState();
        const auto tail = await(state->tail(256));
        ASSERT_TRUE(tail);
        EXPECT_FALSE(tail->exact);
        EXPECT_EQ(tail->update.hasEarlierHistory, row.earlier) << row.first;
        EXPECT_EQ(tail->update.snapshot.cursor, row.last);
        // Both ranges fit within the limit of 256, so every message appears: 150 - 101 + 1 gives
        // 50 items.
        EXPECT_EQ(tail->update.snapshot.items.size(), row.last - row.first + 1);
        EXPECT_FALSE(await(state->initialized()));
        // A preview counts as neither a replay nor a restore, and it applies no events to the
        // state.
        EXPECT_EQ(await(state->statistics()), CoreConversationStatistics{});
    }
}

TEST_F(ConversationStateTest, TailAfterACheckpointAtTheSavedCursorReadsNoPage) {
    save(terminalRun(1, 20), 0, 20);
    // A separate state writes the checkpoint, so the one tested below starts cold.
    auto writer = makeState();
    await(writer->catchUp({}, 0, true));
    await(writer->checkpointNow());
    ASSERT_EQ(checkpointRows(), 1u);
    // Any page read would now fail on the stored event of an unknown kind.
    exec("UPDATE events SET kind=9 WHERE sequence=15");
    auto state = makeState();
    const auto tail = await(state->tail(256));
    ASSERT_TRUE(tail);
    EXPECT_TRUE(tail->exact);
    EXPECT_EQ(tail->update.snapshot.cursor, 20u);
    EXPECT_EQ(tail->update.terminalText, joined(1, 20));
    const auto statistics = await(state->statistics());
    // One restore and no replay: the whole answer came from the checkpoint.
    EXPECT_EQ(statistics.restores, 1u);
    EXPECT_EQ(statistics.replays, 0u);
}

TEST_F(ConversationStateTest, CatchUpReadsPagesOf128) {
    save(terminalRun(1, 300), 0, 300);
    // Shared, because the lambda is moved into the state and records the batch sizes while the
    // test keeps its own handle.
    auto runs = std::make_shared<std::vector<std::size_t>>();
    auto state = makeState([runs](CoreConversationProjection& projection,
                                  std::span<const CoreSessionEvent> events,
                                  const async::TaskContext& context) {
        runs->push_back(events.size());
        // The standard function still does the work, so the recording leaves the result as it was.
        CoreConversationState::applyEvents(projection, events, context);
    });
    const auto update = await(state->catchUp({}, 0, true));
    // 300 events make two full pages of 128 and a last one of 44.
    EXPECT_EQ(*runs, (std::vector<std::size_t>{128, 128, 44}));
    EXPECT_EQ(update.snapshot.cursor, 300u);
    EXPECT_FALSE(update.hasEarlierHistory);
    const auto statistics = await(state->statistics());
    EXPECT_EQ(statistics.replays, 1u);
    EXPECT_EQ(statistics.appliedEvents, 300u);
}

TEST_F(ConversationStateTest, CatchUpFromALaterFirstEventOmitsHistory) {
    // The cursor says 60 but the first stored event is 51, so the state begins there and reports
    // what is missing as earlier history.
    save(terminalRun(51, 60), 0, 60);
    auto state = makeState();
    const auto update = await(state->catchUp({}, 0, true));
    EXPECT_TRUE(update.hasEarlierHistory);
    EXPECT_EQ(update.snapshot.cursor, 60u);
    EXPECT_TRUE(update.snapshot.truncated);
}

TEST_F(ConversationStateTest, CatchUpWithContinuingEventsReadsNothing) {
    save(terminalRun(1, 40), 0, 40);
    auto state = makeState();
    await(state->catchUp({}, 0, true));
    save(terminalRun(41, 50), 40, 50);
    // Any page read after 40 would now fail on the stored event of an unknown kind.
    exec("UPDATE events SET kind=9 WHERE sequence=44");
    // Events 41 to 43 continue cursor 40 and are applied directly. The result stops at 43,
    // although the call names 45 and the database has saved up to 50.
    const auto update = await(state->catchUp(terminalRun(41, 43), 45, false));
    EXPECT_EQ(update.snapshot.cursor, 43u);
    EXPECT_EQ(test_support::errorCaseOf<storage::CoreDatabaseError>(
                  [&] { await(state->catchUp({}, 0, true)); }),
              storage::CoreDatabaseErrorCase::storage)
        << "the reread does read, and fails on the damaged rows";
}

TEST_F(ConversationStateTest, AnEmptyPageBeforeTheBoundaryEndsTheReading) {
    save(terminalRun(1, 10), 0, 10);
    // The saved cursor stays at 10 while the rows end at 5. An empty page has to end the loop, or
    // the catch-up would keep asking for events that never come.
    exec("DELETE FROM events WHERE sequence > 5");
    auto state = makeState();
    const auto update = await(state->catchUp({}, 0, true));
    EXPECT_EQ(update.snapshot.cursor, 5u);
    // Stopping short still counts as a finished catch-up.
    EXPECT_TRUE(await(state->initialized()));
}

TEST_F(ConversationStateTest, TailLimitsAreTheDatabases) {
    save(terminalRun(1, 3), 0, 3);
    auto state = makeState();
    // Neither limit is adjusted to fit. The error is the database's own and not a session error,
    // so the state passes it on to the caller.
    for (std::uint64_t limit : {0u, 513u}) {
        EXPECT_EQ(test_support::errorCaseOf<storage::CoreDatabaseError>(
                      [&] { await(state->tail(limit)); }),
                  storage::CoreDatabaseErrorCase::invalidValue)
            << limit;
    }
}

} // namespace
} // namespace pelko
