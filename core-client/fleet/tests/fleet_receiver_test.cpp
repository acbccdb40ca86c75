// The fleet receiver over several history hosts: adding hosts, the gather timer, following full
// pages, stopping, per-host pauses, progress waiters, the counters and the host limit.

#include "core-client/fleet/core_fleet_receiver.h"
#include "core-client/fleet/tests/fleet_fixture.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using test_support::FakeHost;
namespace asio = boost::asio;
using test_support::HistoryHost;

// One event of this many body bytes makes a batch of 12,288 bytes, a full page.
constexpr std::uint32_t kFleetReceiverFullBody = 12'288 - 84;

class FleetReceiverTest : public test_support::FleetFixture {
  protected:
    // The receiver stops before the base class disconnects the clients and closes the hosts that
    // its tasks read from. Some tests have stopped it already, so a second stop has to be
    // harmless.
    void TearDown() override {
        if (receiver_)
            run([&] { return receiver_->stop(); });
        FleetFixture::TearDown();
    }

    // Replaces receiver_, so a test that makes a second receiver stops the first one beforehand.
    // Each report is the first digit of the host's identity and the error's case, as in "1
    // malformed".
    std::shared_ptr<CoreFleetReceiver> makeReceiver(async::Clock::Duration gather) {
        auto onFailure = [this](CoreIdentity host,
                                std::exception_ptr error) -> async::Awaitable<void> {
            reports_.push_back(host.text().substr(0, 1) + " " + caseOf(error));
            co_return;
        };
        // The gather timer runs on the virtual clock: it fires when a test advances that clock,
        // however long runFor lasts.
        receiver_ = CoreFleetReceiver::make(io_.get_executor(), gather, onFailure, clock_);
        return receiver_;
    }
    void offer(HistoryHost& host, std::vector<LocalCoreSession> sessions) {
        // Each offer brings a new client, so offering a host twice also tests that the receiver
        // keeps its first page client.
        run([&] { return receiver_->offer(std::move(sessions), clientOf(host)); });
    }
    void offer(HistoryHost& host) { offer(host, host.sessions()); }
    void idle() {
        run([&] { return receiver_->waitUntilIdle(); });
    }
    CoreFleetReceiver::Tables tables() {
        return run([&] { return receiver_->tables(); });
    }
    CoreFleetReceiver::Counters counters() {
        return run([&] { return receiver_->counters(); });
    }
    std::map<CoreIdentity, std::exception_ptr> failures() {
        return run([&] { return receiver_->failures(); });
    }
    // Lets the gather timer start sleeping and then fire.
    void fireGatherTimer(async::Clock::Duration gather) {
        // The clock may move only once the timer sleeps; a timer set after the advance would count
        // its delay from the later time and not fire.
        runUntil([&] { return clock_.sleeperCount() == 1; });
        ASSERT_EQ(clock_.sleeperCount(), 1u);
        clock_.advance(gather);
    }
    // Every small page sets the timer again: fires it until no page task runs and none is set.
    void drain(async::Clock::Duration gather) {
        // The bound ends the loop even if the receiver keeps setting its timer.
        for (int round = 0; round < 40; ++round) {
            // Running pages must end before `gathering` is read, because a page that finishes may
            // set the timer again.
            runUntil([&] { return tables().tasks == 0; });
            if (!tables().gathering)
                break;
            fireGatherTimer(gather);
        }
        idle();
    }
    // Counts by target, since the host's own request count covers all of its sessions together.
    static std::size_t syncsOf(HistoryHost& host, const CoreSessionTarget& target) {
        std::size_t n = 0;
        for (const auto& r : host.fake().requestsOf("session.sync"))
            n += HistoryHost::targetOf(r) == target;
        return n;
    }

    // Declared before receiver_, which is given this clock, so the clock outlives it.
    async::VirtualClock clock_;
    std::shared_ptr<CoreFleetReceiver> receiver_;
    std::vector<std::string> reports_;
};

TEST_F(FleetReceiverTest, AHostWithoutSessionsIsConnectedAndFollowedOnce) {
    HistoryHost& host = addHost('1', {"fleet_heads_v1"});
    makeReceiver(0s);
    offer(host);
    // With no session added the heads have not changed, so the host holds this request open and
    // the count can stay at 1.
    runUntil([&] { return host.fake().requestCount("fleet.next") == 1; });
    EXPECT_EQ(host.fake().requestCount("fleet.next"), 1u);
    auto once = tables();
    EXPECT_EQ(once.clients, 1u);
    EXPECT_EQ(once.headTasks, 1u);
    EXPECT_EQ(once.tasks, 0u);
    // Added again: the same page client, no second head stream.
    offer(host);
    // Gives a second head stream the time to show itself, if the repeated offer had started one.
    runFor(100ms);
    auto twice = tables();
    EXPECT_EQ(twice.clients, 1u);
    EXPECT_EQ(twice.headTasks, 1u);
    EXPECT_EQ(host.fake().requestCount("fleet.next"), 1u);
    const json::ExactValue stats = run([&] { return receiver_->observation(); });
    EXPECT_EQ(*stats["pending"], json::ExactValue::number(json::Decimal::fromUnsigned(0)));
}

TEST_F(FleetReceiverTest, HeadsTheStreamAnnouncesAreGathered) {
    HistoryHost& host = addHost('1', {"fleet_heads_v1", "sync_binary_v1"});
    makeReceiver(0s);
    offer(host);
    // Added after the offer, which carried no sessions: the receiver can learn of this one only
    // through the head stream.
    host.addSession('2', 12);
    runUntil([&] { return storedCursor(host.target('2')) == 12; });
    EXPECT_EQ(storedCursor(host.target('2')), 12u);
    host.addSession('2', 20);
    runUntil([&] { return storedCursor(host.target('2')) == 20; });
    EXPECT_EQ(storedCursor(host.target('2')), 20u);
    // Pages hold eight events: 1 to 8 and 9 to 12 for the first head, then 13 to 20 for the
    // second, which makes three.
    EXPECT_EQ(counters().committedPages, 3u);
}

TEST_F(FleetReceiverTest, WithoutAGatherEveryOfferPumpsAndWithOneTheTimerStartsReading) {
    HistoryHost& host = addHost('1');
    host.addSession('2', 3);
    makeReceiver(0s);
    offer(host);
    idle();
    EXPECT_EQ(storedCursor(host.target('2')), 3u);
    run([&] { return receiver_->stop(); });

    // A different host, so its session is a new target whose stored cursor starts at 0.
    HistoryHost& later = addHost('4');
    later.addSession('2', 3);
    makeReceiver(250ms);
    offer(later);
    runFor(100ms);
    // The virtual clock has not moved, so the offer has set the timer but nothing has been read.
    EXPECT_EQ(later.fake().requestCount("session.sync"), 0u);
    EXPECT_TRUE(tables().gathering);
    fireGatherTimer(250ms);
    drain(250ms);
    EXPECT_EQ(storedCursor(later.target('2')), 3u);
    EXPECT_FALSE(tables().gathering);
}

// Both sessions belong to one host, which has at most one work at a time, so session 3 must wait
// for session 2. A full page lets the next work start at once; a page of 64 + 84 = 148 bytes
// leaves it to the timer.
TEST_F(FleetReceiverTest, AFullPageIsFollowedAtOnceAndASmallerOneWaitsForTheTimer) {
    for (bool full : {true, false}) {
        HistoryHost& host = addHost(full ? '1' : '2');
        host.pageShape(1, full ? kFleetReceiverFullBody : 64);
        host.addSession('2', 1);
        host.addSession('3', 1);
        // The second page of session 2 retires: dropped, so the work ends with its first page.
        host.fake().on("session.sync", [&host](const FakeHost::Request& r) {
            if (HistoryHost::afterOf(r) > 0)
                return FakeHost::refuse(r, "SessionNotFound");
            return host.sync(r);
        });
        makeReceiver(250ms);
        offer(host);
        fireGatherTimer(250ms);
        runUntil([&] { return storedCursor(host.target('2')) == 1; });
        ASSERT_EQ(storedCursor(host.target('2')), 1u) << full;
        runFor(200ms);
        // Read before the clock is advanced again: a request for session 3 by now can only have
        // followed from the full page.
        EXPECT_EQ(syncsOf(host, host.target('3')) > 0, full) << full;
        drain(250ms);
        EXPECT_EQ(storedCursor(host.target('3')), 1u) << full;
        // The next round puts another receiver in receiver_, so this one has to end here.
        run([&] { return receiver_->stop(); });
    }
}

TEST_F(FleetReceiverTest, AStoppedReceiverRefusesHostsAndDropsLatePages) {
    HistoryHost& host = addHost('1');
    host.addSession('2', 3);
    // Keeps the answer on its way for 300 ms, so that the stop falls between the request and its
    // reply.
    host.delayAnswers(300ms);
    makeReceiver(0s);
    offer(host);
    runUntil([&] { return host.fake().requestCount("session.sync") == 1; });
    ASSERT_EQ(tables().tasks, 1u);
    const CoreFleetSchedule::Work late{host.target('2'), 0, 3, {}};
    run([&] { return receiver_->stop(); });
    EXPECT_EQ(caseOfStep([&] { offer(host); }), "disconnected");
    // Unlike an offer, a change of path after the stop is accepted without an error.
    EXPECT_EQ(caseOfStep([&] {
                  run([&] { return receiver_->path(CoreNetworkPath{true, false, true}); });
              }),
              "ok");
    idle();
    run([&] {
        // Hands in a page directly, under a random identifier that belongs to no running task. Its
        // cursor of 3 would count as a commit if the receiver were still taking pages.
        return receiver_->finish(late, CoreFleetPage{{}, 3, false, false}, Uuid::random());
    });
    // Longer than the 300 ms delay, so the real answer has had its chance to arrive before the
    // counters are read.
    runFor(400ms);
    auto after = counters();
    EXPECT_EQ(after.committedPages, 0u);
    EXPECT_EQ(after.retentionGaps, 0u);
    EXPECT_EQ(after.retiredIncarnations, 0u);
    EXPECT_EQ(tables().tasks, 0u);
    EXPECT_EQ(tables().clients, 0u);
}

// Cancelling the caller must not leave the stop half done: page tasks, clients and head streams
// are all gone once the call returns. How the call itself ends is left open; only its effects are
// checked.
TEST_F(FleetReceiverTest, AStopWhoseCallerIsCancelledStillEndsEverything) {
    HistoryHost& host = addHost('1');
    host.addSession('2', 3);
    host.delayAnswers(300ms);
    makeReceiver(0s);
    offer(host);
    runUntil([&] { return host.fake().requestCount("session.sync") == 1; });
    ASSERT_EQ(tables().tasks, 1u);
    asio::cancellation_signal cancel;
    auto stopped = start([&] { return receiver_->stop(); }, &cancel);
    // Emitted right after the start, while the page request is still waiting for its delayed
    // answer.
    cancel.emit(asio::cancellation_type::all);
    runUntil([&] { return stopped->done(); });
    ASSERT_TRUE(stopped->done());
    const auto left = tables();
    EXPECT_EQ(left.tasks, 0u);
    EXPECT_EQ(left.clients, 0u);
    EXPECT_EQ(left.headTasks, 0u);
    EXPECT_EQ(caseOfStep([&] { offer(host); }), "disconnected");
}

TEST_F(FleetReceiverTest, AFailedPagePausesItsHostWhileOthersGoOn) {
    HistoryHost& failing = addHost('1');
    failing.addSession('2', 4);
    failing.addSession('3', 4);
    failing.fake().on("session.sync",
                      [](const FakeHost::Request& r) { return FakeHost::refuse(r, "Busy"); });
    HistoryHost& working = addHost('2');
    working.addSession('2', 4);
    makeReceiver(0s);
    offer(failing);
    offer(working);
    idle();
    EXPECT_EQ(storedCursor(working.target('2')), 4u);
    // Session 3 of the failing host was waiting too. A single request shows that the pause covers
    // the whole host, and idle() returns although that work is still queued.
    EXPECT_EQ(failing.fake().requestCount("session.sync"), 1u);
    auto failed = failures();
    ASSERT_EQ(failed.size(), 1u);
    // A refusal other than the three a page reader knows is no page.
    EXPECT_EQ(caseOf(failed.at(failing.identity())), "malformed");
    EXPECT_EQ(reports_, std::vector<std::string>{"1 malformed"});

    // The host is repaired before the resume, because resuming may issue the waiting work at once
    // and a second refusal would pause it again.
    failing.fake().on("session.sync",
                      [&failing](const FakeHost::Request& r) { return failing.sync(r); });
    run([&] { return receiver_->resume(failing.identity()); });
    idle();
    // Both sessions arrive without a new offer: the failed work and the waiting one stayed in the
    // queue.
    EXPECT_EQ(storedCursor(failing.target('2')), 4u);
    EXPECT_EQ(storedCursor(failing.target('3')), 4u);
    // Resuming and reading on also clears the host's recorded failure.
    EXPECT_TRUE(failures().empty());
}

TEST_F(FleetReceiverTest, ACancelledProgressWaitLeavesNoWaiter) {
    makeReceiver(0s);
    asio::cancellation_signal cancel;
    auto outcome = start([&] { return receiver_->waitForProgress(); }, &cancel);
    // The wait must be registered before it is cancelled; otherwise the final count of 0 would
    // prove nothing.
    runUntil([&] { return tables().progressWaiters == 1; });
    ASSERT_EQ(tables().progressWaiters, 1u);
    cancel.emit(asio::cancellation_type::all);
    runUntil([&] { return outcome->done(); });
    EXPECT_EQ(outcome->value, "cancelled");
    EXPECT_EQ(tables().progressWaiters, 0u);
}

TEST_F(FleetReceiverTest, RetiredAndPrunedPagesAreCountedAndReported) {
    HistoryHost& host = addHost('1');
    host.addSession('2', 5);
    host.addSession('3', 5);
    host.fake().on("session.sync", [&host](const FakeHost::Request& r) {
        if (HistoryHost::targetOf(r) == host.target('2'))
            return FakeHost::refuse(r, "SessionNotFound");
        return FakeHost::historyPruned(r, 5, FakeHost::target("3", "c", std::string(32, '1')));
    });
    makeReceiver(0s);
    offer(host);
    idle();
    auto seen = counters();
    EXPECT_EQ(seen.retiredIncarnations, 1u);
    EXPECT_EQ(seen.retentionGaps, 1u);
    // The pruned page counts as a commit, since it moves the stored cursor to 5; the retired one
    // does not.
    EXPECT_EQ(seen.committedPages, 1u);
    EXPECT_EQ(storedCursor(host.target('3')), 5u);
    // Session 2 is read first, so its report comes first. The host's "SessionNotFound" is reported
    // as "SessionEnded".
    EXPECT_EQ(reports_, (std::vector<std::string>{"1 host:SessionEnded", "1 host:HistoryPruned"}));
    // Both endings are reported, yet neither is a failure of the host, so it is not paused and
    // session 3 is still read after session 2.
    EXPECT_TRUE(failures().empty());
}

// The host's head is 0, so a read after 0 returns an empty page at cursor 0, short of the
// announced 10. Taking that as progress would issue the same work again and again; it ends as a
// failure and a pause instead.
TEST_F(FleetReceiverTest, APageThatDoesNotMoveFailsAndPausesItsHost) {
    HistoryHost& host = addHost('1');
    host.addSession('2', 0);
    auto sessions = host.sessions();
    sessions[0].cursor = 10; // announced, never served
    makeReceiver(0s);
    offer(host, sessions);
    idle();
    EXPECT_EQ(caseOf(failures().at(host.identity())), "wrongResponse");
    const json::ExactValue stats = run([&] { return receiver_->observation(); });
    // The failed work has also given back its place among the running ones, so it does not hold up
    // other hosts.
    EXPECT_EQ(*stats["active"], json::ExactValue::number(json::Decimal::fromUnsigned(0)));
    EXPECT_EQ(*(*stats["hosts"]->arrayValue())[0]["paused"], json::ExactValue::boolean(true));
}

TEST_F(FleetReceiverTest, SessionsOfAnotherHostAndA129thHostAreRefused) {
    HistoryHost& host = addHost('1');
    HistoryHost& other = addHost('2');
    other.addSession('3', 4);
    makeReceiver(0s);
    EXPECT_EQ(caseOfStep([&] { offer(host, other.sessions()); }), "wrongTarget");
    // The sessions are checked against the client's host before anything is read.
    EXPECT_EQ(host.fake().requestCount("session.sync"), 0u);

    auto like = clientOf(host);
    // The identities differ in their second byte, 0 to 127, so each call takes a place of its own.
    // That all 128 fit also shows that the refused offer above kept none.
    for (int i = 0; i < 128; ++i) {
        std::array<std::uint8_t, 16> id{};
        id[0] = 1;
        id[1] = static_cast<std::uint8_t>(i);
        run([&] { return receiver_->pageClient(CoreIdentity(id), like); });
    }
    EXPECT_EQ(caseOfStep([&] {
                  run([&] { return receiver_->pageClient(CoreIdentity::random(), like); });
              }),
              "limit");
    // The refused host left the table as it was, with no earlier client pushed out to make room.
    EXPECT_EQ(tables().clients, 128u);
}

} // namespace
} // namespace pelko
