/*
 * Runs session subscriptions against a fake host and checks the order in which events are shown,
 * buffered, saved and yielded. In showing mode a frame's new events are yielded at receipt, wait
 * in the buffer while a gather runs on the virtual clock, and are yielded again once the replica
 * has saved them; otherwise they are yielded after the save. The tests hold, fail or script the
 * replica's saves to stop the pump at a chosen point. runUntil waits for a state that must come,
 * while a short runFor gives time for something that must not happen.
 */
#include "core-client/local_client/tests/event_watch_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core/errors/sync_error.h"
#include "core/platform/signposter.h"

#include <gtest/gtest.h>
#include <numeric>

namespace pelko::test_support {
namespace {

using Events = LocalCoreClient::SessionEvents;
using Sequences = std::vector<std::uint64_t>;

// The name is inserted without escaping, so it must hold no quotes or backslashes.
std::string announcing(const std::string& name) {
    return R"({"pelkoCommands":{"source":"claude","commands":[{"name":")" + name + R"("}]}})";
}

class SubscriptionPumpTest : public EventWatchFixture {
  protected:
    // Moves the stored cursor without saving events. With 4 stored, the next subscribe asks for
    // events after 4 and the first one in order is 5.
    void saveCursor(const CoreSessionTarget& target, std::uint64_t cursor) {
        turn([&](storage::CoreConversationDatabase& d) {
            storage::commands::recordRetentionGap(d, target, cursor);
        });
    }
    // Pushes `frame` on the live subscription of the latest subscribe request.
    void push(Bytes body) {
        // Looks the request up on each call, so after a new subscribe the frame goes to the newer
        // subscription. A failed ASSERT leaves this helper but not the test that called it.
        auto request = host_.lastRequest("session.subscribe");
        ASSERT_TRUE(request);
        ASSERT_TRUE(host_.pushTo(request->connection, FakeHost::eventFrame(*request, body)));
    }
    // Keeps one inner list per yielded element, so comparisons cover how events were grouped as
    // well as their order.
    std::vector<Sequences> shown(const Consumed<Events>& consumed) {
        std::vector<Sequences> out;
        for (const auto& element : consumed.elements)
            out.push_back(sequences(element));
        return out;
    }
    // Lets the showing mode's gather end: its deadline passes on the virtual clock.
    void endGather() {
        // The clock may move only once the gather is asleep. Advanced earlier, the gather would
        // set its deadline from the later time and keep waiting.
        runUntil([&] { return clock_.sleeperCount() >= 1; });
        clock_.advance(std::chrono::seconds(1));
    }
    // Both ends are included: range(2, 11) has 11 - 2 + 1 = 10 numbers. `first` must not exceed
    // `last`, as the size is unsigned.
    static Sequences range(std::uint64_t first, std::uint64_t last) {
        Sequences out(last - first + 1);
        std::iota(out.begin(), out.end(), first);
        return out;
    }
};

TEST_F(SubscriptionPumpTest, ShowingModeYieldsNewEventsAtReceiptAndAgainOnceSaved) {
    saveCursor(kWatched, 4);
    acceptSubscriptions([](const FakeHost::Request& r, int) {
        return std::vector<LocalCoreFrame>{FakeHost::eventFrame(r, batch({5, 6}))};
    });
    auto consumed = watch(kWatched, false, true);
    // Two elements from one frame: {5, 6} at receipt and {5, 6} after the save. This first save
    // completes without the clock being advanced.
    runUntil([&] { return consumed->elements.size() == 2; });
    EXPECT_EQ(afterOf(*host_.lastRequest("session.subscribe")), 4u);

    // Event 6 was already shown, so this overlapping frame adds 7 alone.
    push(batch({6, 7}));
    runUntil([&] { return consumed->elements.size() == 3; });
    // Shown, and waiting for the gather before it is saved.
    auto waiting = buffered(kWatched);
    EXPECT_EQ(sequences(waiting.events), Sequences{7});
    EXPECT_EQ(waiting.through, 7u);

    endGather();
    runUntil([&] { return consumed->elements.size() == 4; });
    EXPECT_EQ(shown(*consumed), (std::vector<Sequences>{{5, 6}, {5, 6}, {7}, {7}}));
    auto saved = buffered(kWatched);
    EXPECT_TRUE(saved.events.empty());
    // The buffer is empty after the save but still remembers 7 as the last sequence taken, so a
    // repeated event can be recognised.
    EXPECT_EQ(saved.through, 7u);
    EXPECT_EQ(savedCursor(kWatched), 7u);
    // The number in a save entry counts frames, not events: the first save held two events in one
    // frame.
    EXPECT_EQ(replica_->log(), (std::vector<std::string>{"track", "save 1", "save 1"}));
    EXPECT_FALSE(consumed->end.done());
}

TEST_F(SubscriptionPumpTest, AFrameOutOfOrderStopsShowingAndTheReplicaRefusesItAfterTheSavedPart) {
    struct Case {
        const char* name;
        Bytes frame;
    } cases[] = {
        {"a gap", batch({8})},
        {"an event of another session", batch({7}, kOther)},
        {"a sequence of 0", batch({0})},
    };
    char session = '1';
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each case keeps the cursor and buffer of the previous case out of this
        // one.
        const CoreSessionTarget target{hexIdentity('a'), hexIdentity(session++), hexIdentity('c')};
        saveCursor(target, 4);
        acceptSubscriptions([target](const FakeHost::Request& r, int) {
            return std::vector<LocalCoreFrame>{FakeHost::eventFrame(r, batch({5}, target))};
        });
        auto consumed = watch(target, false, true);
        runUntil([&] { return consumed->elements.size() == 2; });

        push(batch({6}, target));
        runUntil([&] { return consumed->elements.size() == 3; });
        push(c.frame);
        // Event 7 would be next in order after 6. Its absence from the shown list proves that
        // showing stopped at the bad frame instead of skipping over it.
        push(batch({7}, target));
        // An empty `through` marks that showing has stopped, and it is seen before the gather ends
        // and the replica refuses anything.
        runUntil([&] { return !buffered(target).through; });
        EXPECT_FALSE(buffered(target).through);

        endGather();
        runUntil([&] { return consumed->end.done(); });
        // Nothing of the refused frame or after it was shown; the saved part came before the
        // refusal.
        EXPECT_EQ(shown(*consumed), (std::vector<Sequences>{{5}, {5}, {6}, {6}}));
        EXPECT_EQ(consumed->end.value, std::optional<std::string>("CoreSyncError"));
        // Event 5 was saved on its own and 6 from the group that also held the refused frame, so
        // the good part of a failing group still moves the cursor.
        EXPECT_EQ(savedCursor(target), 6u);
        EXPECT_TRUE(buffered(target).events.empty());
    }
}

TEST_F(SubscriptionPumpTest, FramesBufferedWhenTheHostEndsTheSubscriptionAreSavedFirst) {
    // A closed replica holds each save after it has started, which lets frames pile up behind the
    // first one.
    replica_->close();
    acceptSubscriptions([](const FakeHost::Request& r, int count) {
        std::vector<LocalCoreFrame> frames;
        // Later subscriptions get no frames, so the second one stays open and quiet.
        if (count == 1) {
            for (std::uint64_t sequence = 1; sequence <= 11; ++sequence)
                frames.push_back(FakeHost::eventFrame(r, batch({sequence})));
            frames.push_back(FakeHost::prunedFrame(r, 20, FakeHost::targetOf(r).as_object()));
        }
        return frames;
    });
    auto consumed = watch(kWatched, false, false);
    // The first frame's save waits; ten frames and the host's end arrive meanwhile.
    runUntil([&] { return replica_->savesStarted() == 1; });
    // Time for a second subscribe to appear by mistake. The pruning has to wait until the frames
    // received before it are saved.
    runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(host_.requestCount("session.subscribe"), 1u);

    replica_->open();
    ASSERT_TRUE(subscribed(2));
    runUntil([&] { return consumed->elements.size() == 2; });
    // Frame 1 went into the held save alone; the ten that arrived meanwhile were saved together
    // and yielded as one element.
    EXPECT_EQ(shown(*consumed), (std::vector<Sequences>{{1}, range(2, 11)}));
    // "recover" has to come last. Had the cursor jumped to 20 first, events 2 to 11 would have
    // been below it and could not be saved in order.
    EXPECT_EQ(replica_->log(), (std::vector<std::string>{"track", "save 1", "save 10", "recover"}));
    // The second request resumes from the pruned frame's 20, not from the last saved event, 11.
    EXPECT_EQ(afterOf(host_.requestsOf("session.subscribe")[1]), 20u);
    EXPECT_FALSE(consumed->end.done());
}

TEST_F(SubscriptionPumpTest, AReplacedWatchDropsItsBufferedFramesUnsaved) {
    acceptSubscriptions([](const FakeHost::Request& r, int count) {
        return count == 1 ? std::vector<LocalCoreFrame>{FakeHost::eventFrame(r, batch({1}))}
                          : std::vector<LocalCoreFrame>{};
    });
    auto first = watch(kWatched, false, true);
    runUntil([&] { return first->elements.size() == 2; });
    // Frame 2 is taken and waits for the gather; frame 3 waits in the buffer.
    push(batch({2}));
    push(batch({3}));
    // Reaching 3 shows that both pushed frames were received before the watch is replaced.
    runUntil([&] { return buffered(kWatched).through == 3u; });
    ASSERT_EQ(buffered(kWatched).through, 3u);

    // Watching another session ends the first watch. The clock is not advanced here, so the
    // pending gather is ended by the replacement and not by its deadline.
    auto second = watch(kOther, false, true);
    runUntil([&] { return first->end.done() && replica_->log().size() == 5; });
    EXPECT_TRUE(first->end.done());
    // Frame 2 had already been taken for a save, so it is still saved. Frame 3 was left in the
    // buffer and is dropped, to be asked for again by a later watch from cursor 2.
    EXPECT_EQ(savedCursor(kWatched), 2u);
    EXPECT_EQ(replica_->log(),
              (std::vector<std::string>{"track", "save 1", "save 1", "untrack", "track"}));
    auto left = buffered(kWatched);
    EXPECT_TRUE(left.events.empty());
    EXPECT_FALSE(left.through);
    EXPECT_FALSE(second->end.done());
}

TEST_F(SubscriptionPumpTest, AnnouncementsAmongSavedEventsWaitWhileNewerOnesAreUnsaved) {
    // The saved group holds event 2, announcing "older"; event 3, announcing "newer", arrived in
    // the same frame and stays above the saved cursor.
    scripted_ = std::make_shared<ScriptedReplica>();
    // Starting after 1 makes events 2 and 3 the next in order.
    scripted_->setCursor(kWatched, 1);
    const std::string older = announcing("older"), newer = announcing("newer");
    std::vector<BatchEvent> events{{kWatched.native(), 2}, {kWatched.native(), 3}};
    events[0].data.assign(older.begin(), older.end());
    events[1].data.assign(newer.begin(), newer.end());
    const Bytes frame(eventBatch(events));
    acceptSubscriptions([frame](const FakeHost::Request& r, int) {
        return std::vector<LocalCoreFrame>{FakeHost::eventFrame(r, frame)};
    });
    const auto decoded = CoreConversationReplica::decodeEvents(frame);
    struct Case {
        const char* name;
        bool showing;
        std::string announced;
        Sequences unsaved;
    } cases[] = {
        {"showing: the newer one shown stays", true, "newer", {2, 3}},
        {"not showing: the saved one", false, "older", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripts a save that reports event 2 alone as saved, with no error, although the frame
        // also held event 3.
        scripted_->answerSave(CoreReplicaGroup{{decoded[0]}, nullptr});
        // Both cases share the scripted replica, so the wait below looks for a save beyond those
        // already made.
        const std::size_t saves = scripted_->saves().size();
        auto consumed = watch(kWatched, false, c.showing);
        runUntil([&] { return scripted_->saves().size() > saves && !consumed->elements.empty(); });
        runFor(std::chrono::milliseconds(20));
        auto announced = run(
            [&] { return local_client::session_events::announcedCommands(*client_, kWatched); });
        ASSERT_TRUE(announced);
        ASSERT_EQ(announced->commands.size(), 1u);
        // When showing, event 3 has been seen and its newer announcement must survive the save of
        // event 2. When not showing, event 2 is the one delivered, so its announcement counts.
        EXPECT_EQ(announced->commands[0].name, c.announced);
        EXPECT_EQ(sequences(buffered(kWatched).events), c.unsaved);
        // The last element holds the saved part alone, even though the frame carried 2 and 3.
        EXPECT_EQ(shown(*consumed).back(), Sequences{2});
        EXPECT_FALSE(consumed->end.done());
    }
}

TEST_F(SubscriptionPumpTest, AFailedSaveEndsTheRunAfterItsSavedPartWithEveryIntervalClosed) {
    auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
    // Installed before the first watch so that the intervals of both saves are recorded.
    platform::ScopedSignpostRecorder scoped(recorder);
    scripted_ = std::make_shared<ScriptedReplica>();
    acceptSubscriptions([](const FakeHost::Request& r, int) {
        return std::vector<LocalCoreFrame>{FakeHost::eventFrame(r, batch({1, 2}))};
    });
    const auto decoded = CoreConversationReplica::decodeEvents(batch({1, 2}));
    const auto refusal = std::make_exception_ptr(CoreSyncError(CoreSyncErrorCase::sequenceGap));
    struct Case {
        const char* name;
        bool partly;
        Sequences yielded;
    } cases[] = {
        {"saved in part", true, {1}},
        {"not saved", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The two ways a save can fail: a group that brings back event 1 together with the error,
        // or an error with nothing saved.
        if (c.partly)
            scripted_->answerSave(CoreReplicaGroup{{decoded[0]}, refusal});
        else
            scripted_->failSave(refusal);
        // Taken anew for each case because the scripted replica keeps counting across them.
        const int recoveries = scripted_->recoveries();
        auto consumed = watch(kWatched, false, false);
        runUntil([&] { return consumed->end.done(); });
        EXPECT_EQ(consumed->end.value, std::optional<std::string>("CoreSyncError"));
        if (c.partly)
            EXPECT_EQ(shown(*consumed), std::vector<Sequences>{c.yielded});
        else
            EXPECT_TRUE(consumed->elements.empty());
        // The replica was recovered after the failure, once.
        EXPECT_EQ(scripted_->recoveries(), recoveries + 1);
    }
    // One interval per save, each ended once.
    auto records = recorder->records();
    std::size_t intervals = 0;
    for (const auto& record : records) {
        if (record.name != "receive_to_save")
            continue;
        ++intervals;
        EXPECT_EQ(record.message, "");
    }
    // Tied to the number of saves, so an interval left open or recorded twice would show. The two
    // cases make one save each.
    EXPECT_EQ(intervals, scripted_->saves().size());
    EXPECT_EQ(intervals, 2u);
}

// The host sends 100 frames at once, more than the buffer takes. The reader must stop at 1 + 64 +
// 1 = 66 while the first save is held.
TEST_F(SubscriptionPumpTest, ASlowSaveHoldsTheReaderAtSixtyFourBufferedFrames) {
    replica_->close();
    acceptSubscriptions([](const FakeHost::Request& r, int) {
        std::vector<LocalCoreFrame> frames;
        for (std::uint64_t sequence = 1; sequence <= 100; ++sequence)
            frames.push_back(FakeHost::eventFrame(r, batch({sequence})));
        return frames;
    });
    auto consumed = watch(kWatched, false, true);
    // One frame in the save, 64 buffered, the 66th shown and waiting to be put.
    runUntil([&] { return buffered(kWatched).through == 66u; });
    runFor(std::chrono::milliseconds(100));
    // Still 66 after a pause in which the other 34 frames could have been read, so the reader is
    // really blocked.
    EXPECT_EQ(buffered(kWatched).through, 66u);
    EXPECT_EQ(replica_->savesStarted(), 1);

    replica_->open();
    // The rest is saved in gathered groups, each released by the clock.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass lets the pump run and then moves the virtual clock past a possible gather. The
    // limit uses real time, so a stuck pump fails the checks below instead of looping forever.
    while (savedCursor(kWatched) != 100u && std::chrono::steady_clock::now() < limit) {
        runFor(std::chrono::milliseconds(10));
        clock_.advance(std::chrono::seconds(1));
    }
    EXPECT_EQ(savedCursor(kWatched), 100u);
    EXPECT_EQ(buffered(kWatched).through, 100u);
    EXPECT_FALSE(consumed->end.done());
}

TEST_F(SubscriptionPumpTest, TearingTheSubscriptionDownWaitsForTheSaveInFlight) {
    replica_->close();
    acceptSubscriptions([](const FakeHost::Request& r, int) {
        return std::vector<LocalCoreFrame>{FakeHost::eventFrame(r, batch({1}))};
    });
    auto consumed = watch(kWatched, false, false);
    runUntil([&] { return replica_->savesStarted() == 1; });

    // Started in the background, because stopWatching cannot finish until the replica is opened
    // further down; waiting for it here would hang the test.
    auto stopping = start([&] { return client_->stopWatching(); });
    runFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(stopping->done());
    replica_->open();
    runUntil([&] { return stopping->done(); });
    EXPECT_EQ(*stopping->value, "ok");
    // The save ran to its end before the stop returned; it was neither cancelled nor left behind.
    EXPECT_EQ(replica_->savesEnded(), 1);
    auto state = watchState();
    EXPECT_FALSE(state.reading);
    EXPECT_FALSE(state.subscribed);
    // Stopping the watch must also end the consumer's stream, or its reader would wait forever.
    runUntil([&] { return consumed->end.done(); });
    EXPECT_TRUE(consumed->end.done());
}

} // namespace
} // namespace pelko::test_support
