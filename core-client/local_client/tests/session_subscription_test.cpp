/*
 * Tests how a watch reads pushed session events and how they are saved, with a scripted host, a
 * scripted replica and a clock moved by hand. A watch runs one reader task, which opens a
 * subscription, receives frames and hands them on in groups to the replica; a newer watch, a stop
 * or a disconnect ends it. The loop below is a small reader built from the same client calls, so
 * the tests can follow a pruned history from the host's frame to the stored cursor. Other tests
 * take the pieces singly: replacing a watch, retrying a save, timing it and buffering streamed
 * events.
 */
#include "core-client/local_client/local_core_session_events.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/replica/testing/scripted_replica.h"
#include "core-storage/replica/replica_operations.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/pelko_performance.h"
#include "core/errors/sync_error.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

using async::Awaitable;

// Repeats one hex digit 32 times, so that identities are easy to tell apart in a failure message.
CoreIdentity identity(char digit) {
    return CoreIdentity::fromHex(std::string(32, digit));
}

const CoreSessionTarget kTarget{identity('a'), identity('b'), identity('c')};

// The session part of kTarget as the host sends it. Another digit gives a different incarnation of
// the same session.
boost::json::object wireTarget(char incarnation = 'c') {
    return FakeHost::target("b", std::string(1, incarnation));
}

// Wires the client to a replica and a clock that the tests control, and gives them readers whose
// end can be observed.
class SessionSubscriptionTest : public ClientFixture {
  protected:
    void SetUp() override {
        // The base sets up the client that the next lines change, so it has to run first.
        ClientFixture::SetUp();
        // Hands out the same replica each time and counts the calls. A client that asked twice
        // would work just as well, and only the count would show it.
        client_->useReplicaFactory([this](auto) {
            ++replicasMade_;
            return replica_;
        });
        // Waits between save attempts run on this clock, so they end when a test advances it and
        // not with real time.
        client_->useContinuousClock(clock_);
    }

    // A reading task that waits until it is cancelled and notes how it ended in `log`.
    LocalCoreClient::WatchReader waiting(std::string name) {
        return [this, name](Uuid) -> Awaitable<void> {
            async::OneShot<std::monostate> never;
            try {
                // Nothing ever completes this wait, so cancellation is the way out.
                co_await never.wait();
            } catch (const Cancelled&) {
                log_.push_back(name + " cancelled");
                // Passed on after logging, so the task still ends as cancelled and not as if it
                // had finished normally.
                throw;
            }
        };
    }

    LocalCoreClient::WatchState watchState() {
        return run([&] { return client_->watchState(); });
    }

    std::shared_ptr<ScriptedReplica> replica_ = std::make_shared<ScriptedReplica>();
    int replicasMade_ = 0;
    async::VirtualClock clock_;
    // Holds the order in which readers start and end.
    std::vector<std::string> log_;
};

Bytes bytes(std::initializer_list<std::uint8_t> values) {
    return Bytes(values);
}

// A small subscription loop of the test's own: subscribe, read the pushed events of one
// subscription, save them as one group, and subscribe again after a pruned history, until
// `rounds` groups were saved.
Awaitable<void> subscriptionLoop(std::shared_ptr<LocalCoreClient> client, Uuid watchID,
                                 int rounds) {
    // Opened once and used for all rounds; a pruned history leads to a new request on the same
    // connection.
    auto subscription = co_await client->openSubscription(watchID);
    int saved = 0;
    while (saved < rounds) {
        // Throws once another watch has taken over, so an outdated reader stops before it
        // subscribes again.
        co_await client->requireCurrentWatch(watchID);
        // A new ID for each subscription. The replies are checked against it and the saved group
        // is filed under it.
        const Uuid request = Uuid::random();
        LocalCoreRequest subscribe("session.subscribe", request);
        subscribe.target = LocalCoreTarget(kTarget);
        // Read again in each round, because handling a pruned history moves the stored cursor.
        // Without a cursor the subscription starts from 0.
        const std::uint64_t after =
            (co_await storage::replica::cursor(*client->database(), kTarget)).value_or(0);
        subscribe.after = after;
        LocalCoreFrame first = co_await subscription.connection->request(subscribe, request);
        // True means that the history was pruned and has been dealt with. Nothing was saved, so
        // the round isn't counted and the loop subscribes again.
        if (co_await local_client::session_events::checkSubscriptionReply(*client, first, request,
                                                                          kTarget, after))
            continue;
        LocalCoreClient::decodeResponse(first, request);
        std::vector<Bytes> group;
        bool pruned = false;
        // A group closes at two events or at a pruned history, whichever comes first. Events 1 2 3
        // and 4 5 close it by size with the pruned frame still unread; the single event 6 is
        // closed by the frame itself.
        while (!pruned && group.size() < 2) {
            LocalCoreFrame frame = co_await subscription.connection->receive();
            if (frame.kind == 3)
                group.push_back(frame.body);
            else
                pruned = co_await local_client::session_events::checkSubscriptionReply(
                    *client, frame, request, kTarget, after);
        }
        // The group is saved even when a pruned history cut it short, so events received before
        // the cut are not lost.
        co_await local_client::session_events::saveReceivedGroup(*client, request, std::move(group),
                                                                 subscription.host);
        ++saved;
        // A group closed by size leaves the pruned frame on the connection. It must be read here,
        // or the next round would take it for the reply to its own request.
        if (!pruned) {
            // The host ends this subscription by pruning; the next one starts from its cursor.
            LocalCoreFrame end = co_await subscription.connection->receive();
            if (!co_await local_client::session_events::checkSubscriptionReply(
                    *client, end, request, kTarget, after))
                throw LocalCoreError::wrongResponse();
        }
    }
}

TEST_F(SessionSubscriptionTest, LoopResubscribesAfterPrunedHistoryAndSavesPushedEventsInGroups) {
    // Selects the reply. The first subscription is pruned at once, the second gives two events and
    // the third gives one, which makes two saved groups out of three requests.
    int subscribes = 0;
    host_.on("session.subscribe", [&subscribes](const FakeHost::Request& r) {
        switch (++subscribes) {
        case 1: // before anything is live
            return FakeHost::historyPruned(r, 40, wireTarget());
        case 2: // two events, then pruned on the live subscription
            return FakeHost::subscribed(r, {FakeHost::eventFrame(r, bytes({1, 2, 3})),
                                            FakeHost::eventFrame(r, bytes({4, 5})),
                                            FakeHost::prunedFrame(r, 50, wireTarget())});
        default: // one event, pruned again
            return FakeHost::subscribed(r, {FakeHost::eventFrame(r, bytes({6})),
                                            FakeHost::prunedFrame(r, 60, wireTarget())});
        }
    });
    // One empty answer for each of the two groups.
    replica_->answerSave({});
    replica_->answerSave({});
    auto collector = CoreTimingCollector::make(nullptr, std::make_shared<CoreTimingTrace>(64));
    // Carries the collector into the watch started below, so that saves made by the reader task
    // are recorded in it.
    auto context =
        async::emptyContext()->with([&](async::TaskContext& c) { c.collector = collector; });
    auto client = client_;
    auto loop = [client](Uuid id) -> Awaitable<void> {
        try {
            co_await subscriptionLoop(client, id, 2);
        } catch (...) {
            // The loop runs as the watch's own task and the test never awaits its result, so an
            // error has to be reported from here.
            ADD_FAILURE() << outcomeOf(std::current_exception());
        }
    };
    const Uuid watchID =
        run([&] { return async::withContext(context, client_->startWatching(loop)); });
    // startWatching returns while the loop is still running, so the checks wait for the second
    // save.
    runUntil([&] { return replica_->saves().size() == 2; });

    ASSERT_EQ(replica_->saves().size(), 2u);
    EXPECT_EQ(replica_->saves()[0].frames, (std::vector<Bytes>{bytes({1, 2, 3}), bytes({4, 5})}));
    EXPECT_EQ(replica_->saves()[1].frames, std::vector<Bytes>{bytes({6})});
    EXPECT_EQ(replica_->saves()[0].host, identity('a'));
    // Three pruned histories: three recoveries of the one replica, and the cursor where the host
    // resumed last.
    EXPECT_EQ(replica_->recoveries(), 3);
    EXPECT_EQ(replicasMade_, 1);
    // The three prunes name 40, 50 and 60; the last one is what must remain stored.
    EXPECT_EQ(run([&] { return storage::replica::cursor(*database_, kTarget); }),
              std::optional<std::uint64_t>(60));
    EXPECT_EQ(host_.requestCount("session.subscribe"), 3u);
    // Every save was timed as a receive-save under its own subscribe request.
    auto subscribed = host_.requests();
    std::vector<std::string> parents;
    // A save without a parent is noted as an empty string, so it shows up as a mismatch instead of
    // vanishing from the list.
    for (const auto& record : collector->trace()->snapshot().records)
        if (record.stage == runtime_timing::Stage::receiveSave)
            parents.push_back(record.parentCorrelation ? record.parentCorrelation->string() : "");
    std::vector<std::string> expected;
    for (const auto& request : subscribed)
        if (request.op == "session.subscribe" &&
            request.connection == subscribed.front().connection)
            expected.push_back(request.id);
    // Three subscribe IDs less the first leaves two, one for each saved group and in the same
    // order.
    expected.erase(expected.begin()); // the first one was pruned before anything was saved
    EXPECT_EQ(parents, expected);

    // Stopping closes the subscription connection and clears the watch.
    const std::size_t connection = host_.lastRequest("session.subscribe")->connection;
    run([&] { return client_->stopWatchingIfCurrent(watchID); });
    EXPECT_TRUE(host_.waitForClose(connection));
    auto state = watchState();
    EXPECT_FALSE(state.watchID);
    EXPECT_FALSE(state.watcherID);
    EXPECT_FALSE(state.subscribed);
}

TEST_F(SessionSubscriptionTest, NewWatchEndsTheOldReaderFirstAndOnlyTheCurrentOneStops) {
    const Uuid first = run([&] { return client_->startWatching(waiting("first")); });
    // Gives the first reader time to reach its wait. The log line comes from the handler around
    // that wait, so a reader cancelled before it got there would log nothing.
    runFor(std::chrono::milliseconds(10));
    auto second = waiting("second");
    // Logs the start before waiting, so the log can show whether the old reader had ended by then.
    auto logged = [this, second](Uuid id) -> Awaitable<void> {
        log_.push_back("second started");
        co_await second(id);
    };
    const Uuid latest = run([&] { return client_->startWatching(logged); });
    runUntil([&] { return log_.size() == 2; });
    EXPECT_EQ(log_, (std::vector<std::string>{"first cancelled", "second started"}));
    EXPECT_EQ(failureOf([&] { run([&] { return client_->requireCurrentWatch(first); }); }),
              "cancelled");
    EXPECT_EQ(failureOf([&] { run([&] { return client_->requireCurrentWatch(latest); }); }), "ok");

    // The ID belongs to a replaced watch, so this must do nothing: a late stop from an old owner
    // may not end the current reader.
    run([&] { return client_->stopWatchingIfCurrent(first); });
    EXPECT_EQ(watchState().watchID, latest);
    EXPECT_TRUE(watchState().reading);
    // This form takes no ID and ends whichever watch is current.
    run([&] { return client_->stopWatching(); });
    auto state = watchState();
    EXPECT_FALSE(state.watchID);
    EXPECT_FALSE(state.reading);
    EXPECT_EQ(log_.back(), "second cancelled");
}

TEST_F(SessionSubscriptionTest, DisconnectEndsTheWatchAndClosesItsConnection) {
    auto client = client_;
    bool opened = false;
    auto reader = [client, &opened](Uuid id) -> Awaitable<void> {
        auto subscription = co_await client->openSubscription(id);
        opened = true;
        // The reader has sent no subscribe request, so it stays in this receive until the
        // disconnect ends it.
        co_await subscription.connection->receive();
    };
    run([&] { return client_->startWatching(reader); });
    // Disconnecting earlier could end the watch before it had a connection to close.
    runUntil([&] { return opened; });
    ASSERT_TRUE(watchState().subscribed);
    run([&] { return client_->disconnect(); });
    EXPECT_TRUE(host_.waitForClose(1));
    auto state = watchState();
    EXPECT_FALSE(state.watchID);
    EXPECT_FALSE(state.subscribed);
    EXPECT_FALSE(state.reading);
}

TEST_F(SessionSubscriptionTest, SavesMakeTheReplicaOnceAndBackOffOnConflicts) {
    const auto conflict =
        std::make_exception_ptr(CoreSyncError(CoreSyncErrorCase::storageConflict));
    // Scripted results are used in order: the first save meets a conflict, its retry gets `saved`,
    // and the later call gets the empty answer.
    replica_->failSave(conflict);
    CoreReplicaGroup saved;
    saved.events.push_back({kTarget, 7, identity('d'), 1, bytes({9})});
    replica_->answerSave(saved);
    replica_->answerSave({});

    // Started and not run to its end, because it sleeps on the virtual clock and this test has to
    // move that clock.
    auto save = start([&] {
        return local_client::session_events::saveFrames(*client_, {bytes({1})}, identity('a'));
    });
    // Waits until the save is asleep before advancing the clock, so that the advance is sure to
    // reach it.
    runUntil([&] { return clock_.sleeperCount() == 1; });
    EXPECT_FALSE(save->done());
    clock_.advance(std::chrono::milliseconds(10));
    runUntil([&] { return save->done(); });
    EXPECT_EQ(*save->value, "ok");
    EXPECT_EQ(replica_->recoveries(), 1);
    EXPECT_EQ(run([&] {
                  return local_client::session_events::saveFrames(*client_, {}, identity('a'));
              }).events.size(),
              0u);
    // The failed save, its retry and the call with no frames. An empty list is therefore still
    // handed to the replica.
    EXPECT_EQ(replica_->saves().size(), 3u);
    EXPECT_EQ(replicasMade_, 1);
}

TEST_F(SessionSubscriptionTest, ReceiveToSaveEndsOnceThenReportsTheSecondEnd) {
    auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
    // Redirects signposts to the recorder for the rest of this scope, so it must come before the
    // interval begins.
    platform::ScopedSignpostRecorder scoped(recorder);
    auto interval = local_client::session_events::beginReceiveToSave();
    local_client::session_events::endReceiveToSave(interval);
    // A second end must not repeat the interval. It adds a record of its own whose message says
    // that the interval had already ended.
    local_client::session_events::endReceiveToSave(interval);
    auto records = recorder->records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].name, "receive_to_save");
    EXPECT_EQ(records[0].message, "");
    EXPECT_EQ(records[1].message, "[Error] Interval already ended");
}

TEST_F(SessionSubscriptionTest, BufferedEventsReadWhatTheLoopStreamed) {
    // Differs from kTarget in the incarnation alone, which must be enough to keep their buffers
    // apart.
    const CoreSessionTarget other{identity('a'), identity('b'), identity('d')};
    storage::CoreSessionEvent e5{kTarget, 5, identity('1'), 3, {}};
    storage::CoreSessionEvent e6{kTarget, 6, identity('2'), 3, {}};
    auto buffered = [&](const CoreSessionTarget& t) {
        return run([&] { return local_client::session_events::bufferedEvents(*client_, t); });
    };
    EXPECT_TRUE(buffered(kTarget).events.empty());
    EXPECT_FALSE(buffered(kTarget).through);

    // Each call adds to the events already held and moves the streamed-through sequence, here from
    // 5 to 6.
    run([&] { return local_client::session_events::recordStreamed(*client_, kTarget, {e5}, 5); });
    run([&] { return local_client::session_events::recordStreamed(*client_, kTarget, {e6}, 6); });
    EXPECT_EQ(buffered(kTarget).events, (LocalCoreClient::SessionEvents{e5, e6}));
    EXPECT_EQ(buffered(kTarget).through, std::optional<std::uint64_t>(6));
    EXPECT_TRUE(buffered(other).events.empty());

    // Contiguity lost: the events stay, the streamed-through sequence goes.
    run([&] {
        return local_client::session_events::recordStreamed(*client_, kTarget, {}, std::nullopt);
    });
    EXPECT_EQ(buffered(kTarget).events.size(), 2u);
    EXPECT_FALSE(buffered(kTarget).through);
    // Unlike the loss of contiguity above, this drops the events too.
    run([&] { return local_client::session_events::forgetStreamed(*client_, kTarget); });
    EXPECT_TRUE(buffered(kTarget).events.empty());

    // The stream's two shapes: the batch alone, or the batch with its observation.
    auto observation = CoreUpdateObservation{Uuid::random(), std::nullopt, nullptr, {}, {}};
    EXPECT_EQ(local_client::plainEvents({e5}, observation), LocalCoreClient::SessionEvents{e5});
    auto observed = local_client::observedEvents({e5, e6}, observation);
    EXPECT_EQ(observed.events, (LocalCoreClient::SessionEvents{e5, e6}));
    ASSERT_TRUE(observed.observation);
    EXPECT_EQ(observed.observation->id, observation.id);
    // Without an observation the field stays unset, so a reader can tell a batch that has none.
    EXPECT_FALSE(local_client::observedEvents({}, std::nullopt).observation);
}

} // namespace
} // namespace pelko::test_support
