/*
 * Drives the feed's update stream on a virtual clock and checks when updates come, what they carry
 * and how the stream ends. A pushed frame travels over the fake host's subscription into the
 * client, the feed's producer turns it into an update once its interval allows, and a reader
 * coroutine collects the updates. Time stands still unless a test advances it, so tests first wait
 * until the producer sleeps or the frame has arrived. Holding the replica's saves lets the shown
 * state run ahead of the database, which is how the rewind tests tell the two apart.
 */
#include "core-client/conversation/tests/feed_fixture.h"
#include "core-client/local_client/local_core_session_events.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_work_counters.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

constexpr auto kInterval = CoreConversationFeed::kControllerInterval;

// The name is pasted into the JSON without escaping, so it must hold no quotes or backslashes.
std::string announcing(const std::string& name) {
    return R"({"pelkoCommands":{"source":"claude","commands":[{"name":")" + name + R"("}]}})";
}

// A missing list and a list without commands both give an empty vector; tests that care about the
// difference look at the optional itself.
std::vector<std::string> names(const std::optional<CoreSessionCommands::List>& list) {
    std::vector<std::string> out;
    if (list)
        for (const auto& command : list->commands)
            out.push_back(command.name);
    return out;
}

class ConversationFeedStreamTest : public FeedFixture {
  protected:
    // Runs until the producer (the only sleeper on the feed's clock) waits out its interval.
    bool producerSleeps() {
        runUntil([&] { return clock_->sleeperCount() >= 1; });
        return clock_->sleeperCount() >= 1;
    }
    // Events the client has received for the followed session but still holds in its buffer.
    std::size_t unsaved() {
        return run([&] {
                   return local_client::session_events::bufferedEvents(*client_, kFollowed);
               })
            .events.size();
    }
    // Lets the producer's interval pass each time it waits, until `count` updates were handed
    // over or a few seconds went by. A pushed frame reaches the client over a socket, and on a
    // busy machine the producer may wake several times before it is there: the passes are
    // bounded by real time, not by their number.
    bool passUntil(const Received& received, std::size_t count) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const auto handed = [&] { return received.updates.size() >= count; };
        while (!handed() && std::chrono::steady_clock::now() < limit) {
            // Woken, the producer makes its pass and either hands an update over or waits again.
            runUntil([&] { return handed() || clock_->sleeperCount(); });
            // Time moves only while the producer sleeps and the update is still missing, so the
            // clock stops as soon as the wanted count is reached.
            if (!handed() && clock_->sleeperCount())
                clock_->advance(kInterval);
        }
        return handed();
    }
    bool initialized(CoreConversationFeed& feed) {
        auto state = run([&] { return feed.state(); });
        return run([&] { return state->initialized(); });
    }
};

TEST_F(ConversationFeedStreamTest, TheFirstUpdateComesAtOnceAndTheFirstLiveOneAnIntervalLater) {
    save(1, 2);
    auto feed = makeFeed();
    auto received = read(feed->stream());
    const auto started = clock_->now();
    runUntil([&] { return received->updates.size() == 1; });
    ASSERT_EQ(received->updates.size(), 1u);
    EXPECT_EQ(received->updates[0].snapshot.cursor, 2u);
    // The clock has not moved, so the first update, built from the two saved events, waited for no
    // interval.
    EXPECT_EQ(clock_->now(), started);

    ASSERT_TRUE(subscribed(1));
    ASSERT_TRUE(producerSleeps()) << "the subscription's announcement waits out the interval";
    push(frame({3}));
    // The event may still be buffered or already be saved, depending on timing; either way it has
    // reached the client before the clock moves.
    runUntil([&] { return unsaved() == 1 || savedCursor() == 3; });
    // One millisecond short of the interval must yield nothing; the single millisecond added below
    // completes it and lets the update out.
    clock_->advance(kInterval - std::chrono::milliseconds(1));
    // Gives the loop some real time, so that an update sent too early would show up.
    runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(received->updates.size(), 1u);
    clock_->advance(std::chrono::milliseconds(1));
    runUntil([&] { return received->updates.size() == 2; });
    ASSERT_EQ(received->updates.size(), 2u);
    EXPECT_EQ(received->updates[1].snapshot.cursor, 3u);
    // The text covers the whole conversation: "1;2;" from the database, followed by the live "3;".
    EXPECT_EQ(received->updates[1].terminalText, "1;2;3;");

    run([&] { return feed->release(); });
    runUntil([&] { return received->end.done(); });
    EXPECT_EQ(received->end.value, "retired");
    // The stream's end reaches the reader before the client has necessarily stopped reading, so
    // this is waited for separately.
    runUntil([&] { return !run([&] { return client_->watchState(); }).reading; });
    EXPECT_EQ(run([&] { return feed->producersRunning(); }), 0u);
    EXPECT_FALSE(run([&] { return client_->watchState(); }).reading);
}

TEST_F(ConversationFeedStreamTest, AnUpdateOfTheSameContentYieldsNothingAndKeepsTheLastYieldTime) {
    auto feed = makeFeed();
    auto received = read(feed->stream());
    runUntil([&] { return received->updates.size() == 1; });
    ASSERT_TRUE(subscribed(1));
    // The announcement changes nothing: no update, and the last yield time stays.
    ASSERT_TRUE(producerSleeps());
    // Wakes the producer for a pass that finds nothing but the announcement.
    clock_->advance(kInterval);
    runFor(std::chrono::milliseconds(20));
    EXPECT_EQ(received->updates.size(), 1u);

    // So the next change is already an interval after the last update, and comes at once.
    push(frame({1}));
    // The clock is not advanced again, so this would wait in vain if the empty pass had counted as
    // a yield.
    runUntil([&] { return received->updates.size() == 2; });
    ASSERT_EQ(received->updates.size(), 2u);
    EXPECT_EQ(received->updates[1].snapshot.cursor, 1u);
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedStreamTest, AChangedCommandListIsYieldedEvenWithTheSameContentAndOnlyThen) {
    auto feed = makeFeed();
    auto received = read(feed->stream());
    runUntil([&] { return received->updates.size() == 1; });
    ASSERT_TRUE(subscribed(1));
    ASSERT_TRUE(producerSleeps());
    // Announced while the producer waits: the pass that wakes applies the event but read the
    // commands before it came.
    push(frameOf(1, announcing("review")));
    // Passes start only once the client knows the command list, so the order of the updates below
    // does not depend on the socket.
    runUntil([&] {
        return run([&] {
                   return local_client::session_events::announcedCommands(*client_, kFollowed);
               })
            .has_value();
    });
    // Three updates are expected: the empty start, the event without commands, and the list
    // without new content.
    ASSERT_TRUE(passUntil(*received, 3));
    const auto& applied = received->updates[1];
    const auto& announced = received->updates[2];
    EXPECT_EQ(applied.snapshot.cursor, 1u);
    EXPECT_FALSE(applied.commands);
    // With equal content, the changed list alone must have caused this update.
    EXPECT_TRUE(announced.hasSameContent(applied));
    EXPECT_EQ(names(announced.commands), std::vector<std::string>{"review"});

    push(frame({2}));
    ASSERT_TRUE(passUntil(*received, 4));
    EXPECT_EQ(received->updates[3].snapshot.cursor, 2u);
    EXPECT_FALSE(received->updates[3].commands) << "an unchanged list is not carried";
    run([&] { return feed->release(); });
    // Further updates may have come while the feed was released; they must not repeat the list
    // either.
    for (std::size_t i = 4; i < received->updates.size(); ++i)
        EXPECT_FALSE(received->updates[i].commands);
}

TEST_F(ConversationFeedStreamTest, CommandsAnnouncedBeforeTheStreamAreSentOnlyOnceTheyChange) {
    // Watches directly, without a feed, so the client knows a command list before any stream
    // starts.
    auto watch = run([&] {
        return local_client::session_events::watchSessionEvents(*client_, kFollowed, false, true);
    });
    // Someone has to take the batches for the watch to be consumed; their content does not matter
    // here.
    auto drain = [watch]() -> async::Awaitable<void> {
        while (co_await watch->next()) {
        }
    };
    asio::co_spawn(io_, drain, [](std::exception_ptr) {});
    ASSERT_TRUE(subscribed(1));
    push(frameOf(1, announcing("review")));
    runUntil([&] {
        return run([&] {
                   return local_client::session_events::announcedCommands(*client_, kFollowed);
               })
            .has_value();
    });
    // Event 1 has to be saved before the watch stops, so that the feed starts at cursor 1 and
    // event 2 is its first change.
    runUntil([&] { return savedCursor() == 1; });
    run([&] { return client_->stopWatching(); });

    auto feed = makeFeed();
    auto received = read(feed->stream());
    // The direct watch made the first subscription. Since push() goes to the latest request but
    // waits for just one, the feed's own must be awaited here or the frame could go to the ended
    // watch.
    ASSERT_TRUE(subscribed(2));
    push(frame({2}));
    ASSERT_TRUE(passUntil(*received, 2));
    EXPECT_FALSE(received->updates[0].commands);
    EXPECT_FALSE(received->updates[1].commands) << "the list the client already had";
    EXPECT_EQ(received->updates[1].snapshot.cursor, 2u);

    push(frameOf(3, announcing("deploy")));
    // 0 means no list seen yet, 1 the expected list, and 2 any other list, which fails the check
    // below.
    std::size_t carried = 0;
    // The event itself may come as an update before the list does, so up to four more updates are
    // looked through.
    for (int pass = 0; pass < 4 && !carried; ++pass) {
        ASSERT_TRUE(passUntil(*received, received->updates.size() + 1));
        for (const auto& update : received->updates)
            if (update.commands)
                carried = names(update.commands) == std::vector<std::string>{"deploy"} ? 1 : 2;
    }
    EXPECT_EQ(carried, 1u);
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedStreamTest, WithoutACommandListUpdatesCarryNoCommands) {
    auto feed = makeFeed();
    auto received = read(feed->stream());
    ASSERT_TRUE(subscribed(1));
    push(frame({1}));
    ASSERT_TRUE(passUntil(*received, 2));
    push(frame({2}));
    ASSERT_TRUE(passUntil(*received, 3));
    for (const auto& update : received->updates)
        EXPECT_FALSE(update.commands);
    EXPECT_EQ(received->updates.back().snapshot.cursor, 2u);
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedStreamTest, TwoUpdatesBeforeTheReaderTakesOneCountOneCoalescedPublication) {
    auto collector = std::make_shared<CoreTimingCollector>();
    // The collector travels in the task context given to the stream, so the producer's work is
    // counted there.
    auto context = async::emptyContext()->with([&](async::TaskContext& c) {
        c.collector = collector;
        c.correlation = Uuid::random();
    });
    auto feed = makeFeed();
    // Nobody reads yet, but the producer already runs: it subscribes and leaves its first update
    // waiting.
    auto stream = feed->stream(context);
    ASSERT_TRUE(subscribed(1));
    ASSERT_TRUE(producerSleeps());
    push(frame({1}));
    runUntil([&] { return unsaved() == 1 || savedCursor() == 1; });
    // Lets the update for event 1 out while the first is still untaken, so it replaces that one
    // and counts as one coalesced publication.
    clock_->advance(kInterval);
    const auto coalesced = [&] {
        return collector->work().snapshot().value(CoreWorkCounters::Kind::coalescedPublications);
    };
    runUntil([&] { return coalesced() == 1; });
    EXPECT_EQ(coalesced(), 1u);

    auto received = read(stream);
    runUntil([&] { return received->updates.size() == 1; });
    ASSERT_EQ(received->updates.size(), 1u);
    EXPECT_EQ(received->updates[0].snapshot.cursor, 1u) << "only the newest was kept";
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedStreamTest, CancellingTheReaderEndsTheProducerWithoutARewind) {
    // With saves held, event 1 can be shown while the database stays at cursor 0.
    replica_->hold();
    auto feed = makeFeed();
    auto received = read(feed->stream(), &cancel_);
    ASSERT_TRUE(subscribed(1));
    push(frame({1}));
    ASSERT_TRUE(passUntil(*received, 2));
    EXPECT_EQ(received->updates[1].snapshot.cursor, 1u);
    EXPECT_EQ(savedCursor(), 0u) << "shown, not saved";

    cancel_.emit(asio::cancellation_type::all);
    runUntil([&] { return received->end.done(); });
    // The producer ends on its own after the reader does, so each end is awaited.
    runUntil([&] { return run([&] { return feed->producersRunning(); }) == 0; });
    EXPECT_EQ(run([&] { return feed->producersRunning(); }), 0u);
    EXPECT_TRUE(initialized(*feed)) << "what it shows stays";
    replica_->open();
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedStreamTest, AFailureRewindsWhatTheStateShowsPastTheSavedEvents) {
    replica_->hold();
    auto feed = makeFeed();
    auto received = read(feed->stream());
    ASSERT_TRUE(subscribed(1));
    push(frame({1}));
    ASSERT_TRUE(passUntil(*received, 2));
    EXPECT_EQ(received->updates[1].snapshot.cursor, 1u) << "shown ahead of the saved events";

    // The flag is set before the gate opens: the held save checks it again once resumed and throws
    // instead of writing.
    replica_->failSaves();
    replica_->open();
    // The failure may reach the producer only some passes later, so its interval is let pass up to
    // eight times.
    for (int pass = 0; pass < 8 && !received->end.done(); ++pass) {
        runUntil([&] { return received->end.done() || clock_->sleeperCount(); });
        if (clock_->sleeperCount())
            clock_->advance(kInterval);
    }
    runUntil([&] { return received->end.done(); });
    // The replica throws a plain runtime_error, which is neither a residency nor a session error,
    // so caseOf leaves the naming to outcomeOf.
    EXPECT_EQ(received->end.value, "other");
    EXPECT_EQ(savedCursor(), 0u);
    runUntil([&] { return run([&] { return feed->producersRunning(); }) == 0; });
    EXPECT_FALSE(initialized(*feed)) << "rebuilt from the saved events at the next read";
    // Nothing was ever saved, so the rebuilt state is back at 0 and event 1 is no longer shown.
    EXPECT_EQ(run([&] { return feed->refresh(); }).snapshot.cursor, 0u);
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedStreamTest, AStreamOfAReleasedFeedEndsRetiredAtOnce) {
    auto feed = makeFeed();
    run([&] { return feed->release(); });
    auto received = read(feed->stream());
    runUntil([&] { return received->end.done(); });
    EXPECT_EQ(received->end.value, "retired");
    // Not even the first update, which needs no host, is handed out after a release.
    EXPECT_TRUE(received->updates.empty());
    EXPECT_EQ(host_.connectionCount(), 0u);
}

} // namespace
} // namespace pelko::test_support
