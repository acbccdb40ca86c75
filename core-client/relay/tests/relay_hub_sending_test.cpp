// The relay hub's sending half against the relay stand-in: batches of several channels, their
// spacing and pace slots, writers cancelled while queued or admitted, failed batches, and the
// hub's failure reaching every read and send.
#include "core-client/relay/tests/relay_hub_fixture.h"

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::frameFor;
using test_support::sessionOf;
using StandIn = test_support::RelayStandIn;

class RelayHubSending : public ::testing::Test, public test_support::RelayHubFixture {
  protected:
    // An HTTP hub whose first poll has taken the pace slot at 0 and waits at the stand-in.
    void startPolling() {
        makeHub(CoreRelayMode::http);
        // Session i ends up at inboxes[i - 1], an offset the tests rely on when they read or check
        // a channel.
        for (std::uint8_t i = 1; i <= 3; ++i)
            inboxes.push_back(open(sessionOf(i)));
        // Until the poll has arrived, the slot at 0 could still go to a frame, and the 250 ms
        // expected of the first POST would no longer hold.
        ASSERT_TRUE(pumpUntil([&] { return relay.server().count() >= 1; }));
    }
    // Frames of these sessions in the batch of the pace slot at 250 ms, its POST held at the
    // gate.
    std::vector<async::TaskHandle<void>> heldBatch(std::vector<std::uint8_t> sessions) {
        // The gate has to be in place before the clock moves, or the POST would pass unheld.
        sendGate = std::make_shared<async::OneShot<bool>>();
        std::vector<async::TaskHandle<void>> writers;
        for (std::uint8_t session : sessions)
            writers.push_back(submit(sessionOf(session), session));
        // Lets every writer queue its frame first, so that the slot takes them all in one batch.
        pumpFor(10ms);
        advanceTo(250ms);
        // callsOf counts from the start of the test, so this helper fits only a test without an
        // earlier POST. It is an EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(pumpUntil([&] { return callsOf("POST").size() == 1; }));
        return writers;
    }
    // The member is emptied before the waiting send resumes, so a later batch finds no gate and
    // goes straight out. A gate must have been set.
    void openGate() { std::exchange(sendGate, nullptr)->resume(true); }

    std::vector<std::shared_ptr<CoreRelayInbox>> inboxes;
};

TEST_F(RelayHubSending, FramesOfThreeChannelsLeaveInOnePostInSubmissionOrder) {
    startPolling();
    // Pumping after each submit queues one writer before the next starts, which makes the order of
    // the frames below certain.
    auto a = submit(sessionOf(1), 1);
    pumpFor(10ms);
    auto b = submit(sessionOf(2), 2);
    pumpFor(10ms);
    auto c = submit(sessionOf(3), 3);
    pumpFor(10ms);
    EXPECT_FALSE(a.isDone() || b.isDone() || c.isDone()); // the pace slot is at 250 ms
    advanceTo(250ms);
    EXPECT_EQ(outcomeOf(a), "none");
    EXPECT_EQ(outcomeOf(b), "none");
    EXPECT_EQ(outcomeOf(c), "none");
    EXPECT_EQ(relay.fromDevice(),
              (std::vector<Bytes>{frameFor(sessionOf(1), 1, 1), frameFor(sessionOf(2), 1, 2),
                                  frameFor(sessionOf(3), 1, 3)}));
    const auto posts = callsOf("POST");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].path, "send?hold=0");
    EXPECT_EQ(elapsed(posts[0].at), 250ms);
    const auto polls = callsOf("GET");
    ASSERT_FALSE(polls.empty());
    EXPECT_EQ(elapsed(polls[0].at), 0ms);
}

TEST_F(RelayHubSending, AWebsocketBatchWaitsForTheOneInFlightAndItsSpacing) {
    makeHub(CoreRelayMode::websocket);
    open(sessionOf(1));
    open(sessionOf(2));
    sendGate = std::make_shared<async::OneShot<bool>>();
    auto a = submit(sessionOf(1), 1);
    pumpFor(10ms);
    advanceTo(50ms); // the scheduler spaces its first batch from its start too
    ASSERT_TRUE(pumpUntil([&] { return callsOf("WS").size() == 1; }));
    auto b = submit(sessionOf(2), 2);
    pumpFor(10ms);
    // At 60 ms the first batch is still held, so b has to wait for it as well as for the spacing.
    advanceTo(60ms);
    auto gate = std::exchange(sendGate, nullptr);
    gate->resume(true);
    EXPECT_EQ(outcomeOf(a), "none");
    pumpFor(10ms);
    EXPECT_EQ(callsOf("WS").size(), 1u); // 50 ms after the first batch was taken
    // The spacing counts from when the first batch was taken, not from when it finished: 50 + 50 =
    // 100 ms, although the gate opened at 60 ms.
    advanceTo(100ms);
    EXPECT_EQ(outcomeOf(b), "none");
    const auto sends = callsOf("WS");
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(elapsed(sends[0].at), 50ms);
    EXPECT_EQ(elapsed(sends[1].at), 100ms);
    ASSERT_TRUE(pumpUntil([&] { return relay.fromDevice().size() == 2; }));
    EXPECT_EQ(relay.fromDevice(),
              (std::vector<Bytes>{frameFor(sessionOf(1), 1, 1), frameFor(sessionOf(2), 1, 2)}));
}

TEST_F(RelayHubSending, AWriterCancelledWhileQueuedLeavesNothingBehind) {
    startPolling();
    auto a = submit(sessionOf(1), 1);
    pumpFor(10ms);
    // The clock is still at 0, so the frame is queued and no batch has taken it yet.
    a.cancel();
    EXPECT_EQ(outcomeOf(a), "cancelled");
    EXPECT_EQ(counters().outgoing, 0u);
    auto again = submit(sessionOf(1), 2); // the ticket was freed: no outOfOrder
    pumpFor(10ms);
    advanceTo(250ms);
    EXPECT_EQ(outcomeOf(again), "none");
    // Only the value 2 of the second submit arrives; the cancelled 1 never reaches the relay.
    EXPECT_EQ(relay.fromDevice(), std::vector<Bytes>{frameFor(sessionOf(1), 1, 2)});
    EXPECT_EQ(callsOf("POST").size(), 1u);
}

TEST_F(RelayHubSending, OneCancelledWriterOfAnAdmittedBatchGetsTheBatchsOutcome) {
    startPolling();
    auto writers = heldBatch({1, 2});
    auto a = writers[0], b = writers[1];
    // The frame already travels in a POST shared with session 2, so this cancel neither stops the
    // batch nor ends a's wait. The writer learns what became of its frame, here a success, and its
    // channel stays open.
    a.cancel();
    pumpFor(10ms);
    EXPECT_FALSE(a.isDone());
    openGate();
    EXPECT_EQ(outcomeOf(a), "none");
    EXPECT_EQ(outcomeOf(b), "none");
    EXPECT_EQ(relay.fromDevice().size(), 2u);
    EXPECT_FALSE(inboxes[0]->isClosed());
}

TEST_F(RelayHubSending, EveryWriterCancelledCancelsTheBatchAndDropsTheirChannels) {
    startPolling();
    auto writers = heldBatch({1, 2});
    auto a = writers[0], b = writers[1];
    // Once the second cancel leaves no writer waiting, the batch itself is cancelled although the
    // gate never opens. Channels 1 and 2 end with it, while channel 3 and the hub carry on.
    a.cancel();
    b.cancel();
    EXPECT_EQ(outcomeOf(a), "cancelled");
    EXPECT_EQ(outcomeOf(b), "cancelled");
    EXPECT_EQ(outcomeOf(read(inboxes[0])), "cancelled");
    EXPECT_EQ(outcomeOf(read(inboxes[1])), "cancelled");
    EXPECT_FALSE(inboxes[2]->isClosed());
    EXPECT_FALSE(closed());
    EXPECT_TRUE(relay.fromDevice().empty());
    // Three channels were opened and two dropped, which leaves 1.
    EXPECT_EQ(counters().channels, 1u);
}

TEST_F(RelayHubSending, AFailedBatchFailsEveryWriterAndTheHub) {
    startPolling();
    relay.script(StandIn::error(503, "host-offline")); // the poll already waits at the stand-in
    auto a = submit(sessionOf(1), 1);
    auto b = submit(sessionOf(2), 2);
    pumpFor(10ms);
    advanceTo(250ms);
    EXPECT_EQ(outcomeOf(a), "hostDisconnected");
    EXPECT_EQ(outcomeOf(b), "hostDisconnected");
    EXPECT_EQ(failure(), "hostDisconnected");
    // Session 3 sent nothing, yet its read ends with the same failure, because a failed batch
    // takes the whole hub down.
    EXPECT_EQ(outcomeOf(read(inboxes[2])), "hostDisconnected");
}

TEST_F(RelayHubSending, FailingOneSessionsQueueSparesAdmittedFramesAndOtherSessions) {
    startPolling();
    auto a = heldBatch({1})[0];
    // The slot at 250 ms is already used by a, so b and c stay queued until the next one.
    auto b = submit(sessionOf(2), 2);
    auto c = submit(sessionOf(3), 3);
    pumpFor(10ms);
    const auto refused = std::make_exception_ptr(LocalCoreError::wrongResponse());
    run([&] { return hub->failQueued(sessionOf(1), refused); }); // admitted: untouched
    run([&] { return hub->failQueued(sessionOf(2), refused); });
    EXPECT_EQ(outcomeOf(b), "local:wrongResponse");
    EXPECT_FALSE(a.isDone());
    EXPECT_FALSE(c.isDone());
    openGate();
    EXPECT_EQ(outcomeOf(a), "none");
    // The next slot is 250 + 250 = 500 ms, and c goes out there without the refused frame of
    // session 2.
    advanceTo(500ms);
    EXPECT_EQ(outcomeOf(c), "none");
    EXPECT_EQ(relay.fromDevice(),
              (std::vector<Bytes>{frameFor(sessionOf(1), 1, 1), frameFor(sessionOf(3), 1, 3)}));
    EXPECT_FALSE(closed());
}

TEST_F(RelayHubSending, TheOnlyChannelClosingWithAFrameInFlightEndsTheHubAtOnce) {
    makeHub(CoreRelayMode::websocket);
    auto inbox = open(sessionOf(1));
    sendGate = std::make_shared<async::OneShot<bool>>();
    auto a = submit(sessionOf(1), 1);
    pumpFor(10ms);
    advanceTo(50ms);
    ASSERT_TRUE(pumpUntil([&] { return callsOf("WS").size() == 1; }));
    // The gate stays shut throughout, so the hub has to end without waiting for the frame in
    // flight.
    run([&] { return hub->beginClosing(sessionOf(1)); });
    EXPECT_EQ(failure(), "local:disconnected");
    EXPECT_TRUE(inbox->isClosed());
    EXPECT_EQ(outcomeOf(a), "local:disconnected");
}

TEST_F(RelayHubSending, ASecondFrameOfASessionIsOutOfOrderAtOnce) {
    startPolling();
    auto first = submit(sessionOf(1), 1);
    // A session may have one frame waiting at a time. The second is refused without the clock
    // moving, and the first keeps its place and leaves at 250 ms.
    auto second = submit(sessionOf(1), 2);
    EXPECT_EQ(outcomeOf(second), "noise:outOfOrder");
    EXPECT_FALSE(first.isDone());
    // Session 9 was never opened, so its frame is refused instead of queued.
    auto stranger = submit(sessionOf(9), 1);
    EXPECT_EQ(outcomeOf(stranger), "local:disconnected");
    advanceTo(250ms);
    EXPECT_EQ(outcomeOf(first), "none");
}

TEST_F(RelayHubSending, ClosingDuringThePaceWaitEndsTheSender) {
    startPolling();
    auto a = submit(sessionOf(1), 1);
    pumpFor(10ms);
    EXPECT_TRUE(counters().sending);
    run([&] {
        return hub->fail(std::make_exception_ptr(
            CoreRelayConnectionFailure(CoreRelayConnectionFailure::Case::hostBusy)));
    });
    EXPECT_EQ(outcomeOf(a), "hostBusy");
    ASSERT_TRUE(pumpUntil([&] { return !counters().sending; }));
    // The pace wait itself must be gone, not merely ignored when it runs out.
    EXPECT_EQ(clock.sleeperCount(), 0u);
    // Goes well past the slot at 250 ms, where a surviving sender would have posted.
    advanceTo(1s);
    pumpFor(10ms);
    EXPECT_TRUE(callsOf("POST").empty());
}

TEST_F(RelayHubSending, AFailureEndsEveryReadAndSendAndNoTaskOutlivesTheHub) {
    startPolling();
    // One frame in flight, one queued and one pending read cover the stages at which the failure
    // can find a caller.
    auto inFlight = heldBatch({1})[0];
    auto queued = submit(sessionOf(2), 2);
    auto reading = read(inboxes[2]);
    pumpFor(10ms);
    // The counter is fetched now because it is read again after the hub is gone.
    const auto tasks = hub->liveTasks();
    run([&] {
        return hub->fail(std::make_exception_ptr(
            CoreRelayConnectionFailure(CoreRelayConnectionFailure::Case::hostTimedOut)));
    });
    EXPECT_EQ(outcomeOf(inFlight), "hostTimedOut");
    EXPECT_EQ(outcomeOf(queued), "hostTimedOut");
    EXPECT_EQ(outcomeOf(reading), "hostTimedOut");
    // A channel asked for after the failure gets that same failure, not a new one.
    auto late =
        start<std::shared_ptr<CoreRelayInbox>>([this] { return hub->openChannel(sessionOf(7)); });
    EXPECT_EQ(outcomeOf(late), "hostTimedOut");
    // With all three channels released, the HTTP client is expected to be closed even before the
    // hub is destroyed.
    for (std::uint8_t i = 1; i <= 3; ++i)
        run([&] { return hub->release(sessionOf(i)); });
    EXPECT_TRUE(http->isClosed());
    hub.reset();
    EXPECT_TRUE(pumpUntil([&] { return tasks->load() == 0; }));
}

} // namespace
} // namespace pelko
