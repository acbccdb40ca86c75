/*
 * Runs session event watches against a scripted host and checks when they end, what they deliver
 * and what they leave in the replica. A test first installs a session.subscribe handler on host_,
 * then starts a watch and pumps the loop with runUntil until the state it needs is visible. Many
 * handlers count requests in subscribes_ and choose their reply by that count, so the order of
 * subscriptions steers the script. Results are read from four places: the consumer's elements, its
 * end value as a short string, watchState() and the replica's log of calls.
 */
#include "core-client/local_client/tests/event_watch_fixture.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/errors/sync_error.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

using Events = LocalCoreClient::SessionEvents;

class SessionEventWatchTest : public EventWatchFixture {};

TEST_F(SessionEventWatchTest, ASecondWatchEndsTheFirstBeforeItSubscribesAndTheReplicaFollowsIt) {
    // Unset until the script has seen the second subscription: the host records a request
    // before its script runs, so the count alone can be reached before the probe.
    enum Probe : int { unset, open, closed };
    // Atomic because the host's script writes it while the test body polls it.
    std::atomic<int> firstAtSecond{unset};
    host_.on("session.subscribe", [this, &firstAtSecond](const FakeHost::Request& r) {
        // The probe runs inside the handler, before the second reply is returned. A result of
        // closed therefore means the first connection was already gone when the second
        // subscription arrived, not just some time later.
        if (++subscribes_ == 2)
            firstAtSecond = host_.isOpen(subscriptionConnection()) ? open : closed;
        return FakeHost::subscribed(r, {}, {{"target", FakeHost::targetOf(r)}});
    });
    auto first = watch(kWatched, false, false);
    ASSERT_TRUE(subscribed(1));
    // The host can have the request before the replica is bound, so the bound target is awaited
    // separately from the request count.
    runUntil([&] { return watchState().boundTarget == kWatched; });
    EXPECT_EQ(watchState().boundTarget, kWatched);

    auto second = watch(kOther, false, false);
    // The first watch's task ended and its connection closed before the second one started.
    runUntil([&] { return first->end.done(); });
    EXPECT_TRUE(first->end.done());
    ASSERT_TRUE(subscribed(2));
    // Waiting for the probe to leave unset keeps the next check from reading it before the handler
    // has run.
    runUntil([&] { return firstAtSecond != unset; });
    EXPECT_EQ(firstAtSecond, closed);
    EXPECT_EQ(host_.requestsOf("session.subscribe")[1].body.at("target"),
              FakeHost::target("e", "c"));
    // Gives a second watch that ends by mistake the time to show it; right after the subscription
    // it would still look alive.
    runFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(second->end.done());

    // The replica follows only the second target now.
    EXPECT_EQ(watchState().boundTarget, kOther);
    // The order is the point. The first target is let go before the second is taken up, so an
    // overlap would read track, track, untrack instead.
    EXPECT_EQ(replica_->log(), (std::vector<std::string>{"track", "untrack", "track"}));
    // Asking for the cursor of a target that is no longer tracked fails, while the new target
    // answers with 0 because no event has been applied to it.
    EXPECT_EQ(failureOf([&] { run([&] { return replica_->cursor(kWatched); }); }), "CoreSyncError");
    EXPECT_EQ(run([&] { return replica_->cursor(kOther); }), 0u);
}

TEST_F(SessionEventWatchTest, CancellingTheConsumerEndsTheWatchAndClosesItsConnection) {
    acceptSubscriptions();
    auto consumed = watch(kWatched, false, false, &cancel_);
    ASSERT_TRUE(subscribed(1));
    // The subscription's confirmation reaches the watch a turn after the host has it.
    runUntil([&] { return watchState().watchID.has_value(); });
    ASSERT_TRUE(watchState().watchID);

    // The signal was handed to the watch's consumer above, so emitting it cancels the consuming
    // side and the watch has to notice from there.
    cancel_.emit(asio::cancellation_type::all);
    // The consumer's stream ends before the watch has closed its connection and let go of it.
    runUntil([&] {
        // Both conditions are needed: stopping at the end of the stream alone would let the checks
        // below run while the watch is still letting go of its state.
        if (!consumed->end.done())
            return false;
        auto state = watchState();
        return !state.watchID && !state.subscribed && !state.reading;
    });
    EXPECT_EQ(*consumed->end.value, "cancelled");
    EXPECT_TRUE(host_.waitForClose(subscriptionConnection()));
    auto state = watchState();
    EXPECT_FALSE(state.watchID);
    EXPECT_FALSE(state.subscribed);
    EXPECT_FALSE(state.reading);
}

TEST_F(SessionEventWatchTest, AWatchAskedWhileTheClientDisconnectsFinishesDisconnected) {
    // The disconnect waits for the running watch, whose save is held.
    replica_->close();
    acceptSubscriptions([](const FakeHost::Request& r, int) {
        return std::vector<LocalCoreFrame>{FakeHost::eventFrame(r, batch({1}))};
    });
    auto first = watch(kWatched, false, false);
    // From here the first watch is stuck inside its save of event 1, because the replica was
    // closed before the watch started. That holds the disconnect open for the rest of the set-up.
    runUntil([&] { return replica_->savesStarted() == 1; });
    // Started without waiting for it: it cannot finish until the replica is opened further down,
    // so waiting here would never return.
    auto disconnecting = start([&] { return client_->disconnect(); });
    runUntil([&] { return state().disconnecting; });
    ASSERT_TRUE(state().disconnecting);
    EXPECT_FALSE(watchState().watchID);

    auto consumed = watch(kOther, false, false);
    // The second watch has to finish while the save is still held, which shows that it does not
    // queue behind the first one.
    runUntil([&] { return consumed->end.done(); });
    EXPECT_EQ(consumed->end.value, std::optional<std::string>("disconnected"));
    EXPECT_FALSE(watchState().watchID);
    EXPECT_TRUE(consumed->elements.empty());

    // Releases the held save, so the first watch and then the disconnect waiting for it can
    // complete.
    replica_->open();
    runUntil([&] { return disconnecting->done() && first->end.done(); });
    EXPECT_TRUE(disconnecting->done());
    // One request in total means the second watch never reached the host. The log agrees: it has a
    // single track, with nothing for the other target.
    EXPECT_EQ(host_.requestCount("session.subscribe"), 1u);
    EXPECT_EQ(replica_->log(), (std::vector<std::string>{"track", "save 1"}));
}

TEST_F(SessionEventWatchTest, AHostThatIsNotTheTargetsIsRefusedBeforeTheReplicaIsTouched) {
    acceptSubscriptions();
    // Session and incarnation are the ones the other tests watch; just the host part differs, so
    // the refusal can come from nothing else.
    const CoreSessionTarget elsewhere{hexIdentity('f'), hexIdentity('b'), hexIdentity('c')};
    auto consumed = watch(elsewhere, false, false);
    runUntil([&] { return consumed->end.done(); });
    EXPECT_EQ(*consumed->end.value, "wrongResponse");
    EXPECT_TRUE(replica_->log().empty());
    EXPECT_EQ(host_.requestCount("session.subscribe"), 0u);
    EXPECT_TRUE(host_.waitForClose(1));
}

TEST_F(SessionEventWatchTest, APrunedHistoryIsRecordedAndSubscribedAgainFromTheNewCursor) {
    host_.on("session.subscribe", [this](const FakeHost::Request& r) {
        // The first request is told that history now starts at 40 and the second is confirmed, so
        // the watch has to come back by itself with a moved cursor.
        if (++subscribes_ == 1)
            return FakeHost::historyPruned(r, 40, FakeHost::targetOf(r).as_object());
        return FakeHost::subscribed(r, {}, {{"target", FakeHost::targetOf(r)}});
    });
    auto consumed = watch(kWatched, true, false);
    ASSERT_TRUE(subscribed(2));
    runUntil([&] { return !consumed->elements.empty(); });
    // Leaves time for a surplus element or a third subscription to turn up before the exact counts
    // are checked.
    runFor(std::chrono::milliseconds(20));

    auto requests = host_.requestsOf("session.subscribe");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].id, requests[1].id);
    // The first request asks from 0 and the second from 40, the position the host gave. The same
    // 40 must also be saved, so that a later watch would not start from the pruned part again.
    EXPECT_EQ(afterOf(requests[0]), 0u);
    EXPECT_EQ(afterOf(requests[1]), 40u);
    EXPECT_EQ(savedCursor(kWatched), 40u);
    // Only the confirmed subscription announced itself, and nothing failed.
    EXPECT_EQ(consumed->elements, std::vector<Events>{Events{}});
    EXPECT_FALSE(consumed->end.done());
}

// A watch subscribes again after a pruned history just when the new position lies above the cursor
// it asked from. With resets 40 and 30 it asks from 0, moves to 40, asks from 40, is told 30 and
// ends after two requests with 40 still saved.
TEST_F(SessionEventWatchTest, APrunedHistoryThatMovesNothingEndsTheWatch) {
    // A host that resumes at the cursor the client asked from would be asked again forever.
    struct Case {
        const char* name;
        // Each case has a session of its own, so a cursor saved by one case cannot become the
        // starting point of the next.
        char session;
        std::vector<std::uint64_t> resets; // one per subscribe request
        int subscribes;
    } cases[] = {
        {"resumes at the first cursor", '1', {0}, 1},
        {"resumes again where it resumed before", '2', {40, 40}, 2},
        {"resumes below the cursor", '3', {40, 30}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        subscribes_ = 0;
        host_.on("session.subscribe", [this, resets = c.resets](const FakeHost::Request& r) {
            const auto n = static_cast<std::size_t>(++subscribes_);
            // Past the end of the list the last reset is repeated. A watch that asks too often
            // then fails on the count below instead of reading outside the vector. The counter is
            // raised first, so n is at least 1 and the index cannot wrap.
            const std::uint64_t reset = resets[std::min(n, resets.size()) - 1];
            return FakeHost::historyPruned(r, reset, FakeHost::targetOf(r).as_object());
        });
        const CoreSessionTarget target{hexIdentity('a'), hexIdentity(c.session), hexIdentity('c')};
        auto consumed = watch(target, true, false);
        runUntil([&] { return consumed->end.done(); });
        EXPECT_EQ(consumed->end.value, std::optional<std::string>("host:HistoryPruned"));
        // The stream has ended by now; the pause would expose a subscription sent after that.
        runFor(std::chrono::milliseconds(20));
        EXPECT_EQ(subscribes_, c.subscribes);
        // The first reset is the expected cursor in all three cases: 0 when nothing moved, and 40
        // when the second answer was equal or lower. A target without a saved cursor counts as 0.
        EXPECT_EQ(savedCursor(target).value_or(0), c.resets.front());
        EXPECT_TRUE(consumed->elements.empty());
    }
}

TEST_F(SessionEventWatchTest, ASubscriptionReplyMustNameTheTarget) {
    struct Case {
        const char* name;
        std::optional<boost::json::object> target;
    } cases[] = {
        {"no target", std::nullopt},
        {"another session", FakeHost::target("e", "c")},
        {"another incarnation", FakeHost::target("b", "d")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.on("session.subscribe", [target = c.target](const FakeHost::Request& r) {
            boost::json::object fields;
            // With no target the field is left out altogether, which is a different reply from one
            // that names a wrong target.
            if (target)
                fields["target"] = *target;
            return FakeHost::subscribed(r, {}, fields);
        });
        auto consumed = watch(kWatched, true, false);
        runUntil([&] { return consumed->end.done(); });
        EXPECT_EQ(consumed->end.value, std::optional<std::string>("wrongResponse"));
        // No announcement may come out either, so the reply has to be checked before the empty
        // element is delivered.
        EXPECT_TRUE(consumed->elements.empty());
    }
}

// Every subscription the watch sends, the first and each one after a pruned history, is in the
// request trace under its own id.
TEST_F(SessionEventWatchTest, EverySubscriptionIsInTheRequestTrace) {
    // Has to come before the watch, or its first subscription would be missing from the trace.
    traceRequests();
    host_.on("session.subscribe", [this](const FakeHost::Request& r) {
        const auto target = FakeHost::targetOf(r).as_object();
        if (++subscribes_ == 1)
            return FakeHost::historyPruned(r, 9, target);
        return FakeHost::subscribed(r, {}, {{"target", target}});
    });
    auto consumed = watch(kWatched, false, false);
    ASSERT_TRUE(subscribed(2));
    const auto subscriptions = host_.requestsOf("session.subscribe");
    ASSERT_EQ(subscriptions.size(), 2u);
    EXPECT_NE(subscriptions[0].id, subscriptions[1].id);
    EXPECT_EQ(untraced(subscriptions), std::vector<std::string>{});
}

TEST_F(SessionEventWatchTest, EachConfirmedSubscriptionAnnouncesItselfWithAnEmptyElement) {
    // The first subscription is confirmed, carries event 1 and is pruned; the host answers the
    // second request by pruning, and confirms the third.
    host_.on("session.subscribe", [this](const FakeHost::Request& r) {
        const auto target = FakeHost::targetOf(r).as_object();
        switch (++subscribes_) {
        case 1:
            // The confirmation is followed by two frames on the same subscription: event 1, then a
            // notice that history is pruned up to 5. This reaches the pruning path from a running
            // subscription, while the next case reaches it from a reply.
            return FakeHost::subscribed(
                r, {FakeHost::eventFrame(r, batch({1})), FakeHost::prunedFrame(r, 5, target)},
                {{"target", target}});
        case 2:
            return FakeHost::historyPruned(r, 9, target);
        default:
            return FakeHost::subscribed(r, {}, {{"target", target}});
        }
    });
    // The collector travels in the task context, so the stream is created inside withContext
    // below. Timing is then expected on the element that carries an event and not on the two
    // announcements.
    auto collector = CoreTimingCollector::make(nullptr, std::make_shared<CoreTimingTrace>(64));
    auto context =
        async::emptyContext()->with([&](async::TaskContext& c) { c.collector = collector; });
    auto stream = run([&] {
        return async::withContext(context, local_client::session_events::observeSessionEvents(
                                               *client_, kWatched, true, false));
    });
    auto consumed = consume(stream);
    ASSERT_TRUE(subscribed(3));
    // Waits for at least three and then a little longer, so that a fourth element, such as one for
    // the pruned second request, would break the exact count.
    runUntil([&] { return consumed->elements.size() >= 3; });
    runFor(std::chrono::milliseconds(20));

    ASSERT_EQ(consumed->elements.size(), 3u);
    EXPECT_TRUE(consumed->elements[0].events.empty());
    EXPECT_FALSE(consumed->elements[0].observation);
    EXPECT_EQ(sequences(consumed->elements[1].events), std::vector<std::uint64_t>{1});
    EXPECT_TRUE(consumed->elements[1].observation);
    EXPECT_TRUE(consumed->elements[2].events.empty());
    EXPECT_FALSE(consumed->elements[2].observation);
    // The third request asks from 9, the position in the second reply, and not from 5, which the
    // earlier notice gave.
    EXPECT_EQ(afterOf(host_.requestsOf("session.subscribe")[2]), 9u);
    EXPECT_FALSE(consumed->end.done());
}

} // namespace
} // namespace pelko::test_support
