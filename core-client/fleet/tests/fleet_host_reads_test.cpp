// The host reads of fleet gathering against history hosts: the head stream's connection and
// replies, runs of pages up to the reply limit, retention gaps, the binary form, and the
// replica's tracking around every commit.

#include "core-client/fleet/core_fleet_host_reads.h"
#include "core-client/fleet/core_fleet_receiver.h"
#include "core-client/fleet/tests/fleet_fixture.h"
#include "core-client/replica/testing/scripted_replica.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::FakeHost;
namespace asio = boost::asio;
using test_support::HistoryHost;

// One event of this many body bytes makes a batch of 84 bytes more: 12,288 bytes, a full page.
constexpr std::uint32_t kFullBody = 12'288 - 84;

class FleetHostReadsTest : public test_support::FleetFixture {
  protected:
    // The ticket stays empty, since these tests call the reads directly and never hand the work
    // back to a schedule.
    static CoreFleetSchedule::Work work(const CoreSessionTarget& target, std::uint64_t after,
                                        std::uint64_t through) {
        return CoreFleetSchedule::Work{target, after, through, {}};
    }
    CoreFleetPage read(LocalCoreClient& client, CoreFleetSchedule::Work w) {
        return run([&] { return fleet::readFleetPage(client, w); });
    }
};

TEST_F(FleetHostReadsTest, CancellingAHeadStreamClosesItsConnection) {
    HistoryHost& host = addHost('1', {"fleet_heads_v1"});
    // The host never answers, so the request is still open when the cancellation comes.
    host.fake().on("fleet.next", [](const FakeHost::Request&) { return FakeHost::silent(); });
    auto client = clientOf(host);
    asio::cancellation_signal cancel;
    auto outcome = start(
        [&] {
            // The receiver is already gone and there is no page client: with no head record
            // arriving, the stream needs neither in this test.
            return fleet::followFleetHeads(*client, host.identity(),
                                           std::weak_ptr<CoreFleetReceiver>(), nullptr);
        },
        &cancel);
    runUntil([&] { return host.fake().requestCount("fleet.next") == 1; });
    ASSERT_EQ(host.fake().requestCount("fleet.next"), 1u);
    cancel.emit(asio::cancellation_type::all);
    runUntil([&] { return outcome->done(); });
    EXPECT_EQ(outcome->value, "cancelled");
    // The word "cancelled" alone would not show that the socket was given up, so the host's side
    // of that same connection is checked as well.
    EXPECT_TRUE(host.fake().waitForClose(host.fake().last("fleet.next").connection));
}

TEST_F(FleetHostReadsTest, AHeadReplyOfAnEarlierRequestFailsTheStream) {
    HistoryHost& host = addHost('1', {"fleet_heads_v1"});
    host.addSession('2', 0);
    auto earlier = std::make_shared<std::optional<std::array<std::uint8_t, 16>>>();
    // The second answer carries the heads again, correlated with the first request.
    auto record = std::make_shared<Bytes>();
    // The first call answers properly and keeps both the correlation and the body. The second
    // replays that body under the old correlation, so the correlation is what makes the reply
    // wrong, not the record.
    host.fake().on("fleet.next", [&host, earlier, record](const FakeHost::Request& r) {
        if (!*earlier) {
            *earlier = r.frame.correlation;
            FakeHost::Action action = host.next(r);
            *record = action.reply->body;
            return action;
        }
        FakeHost::Action action;
        action.reply = HistoryHost::binaryReply(r, *record);
        action.reply->correlation = **earlier;
        return action;
    });
    // Added before the stream starts, so the first record already lists both sessions. Their heads
    // are 0, which leaves no events to gather.
    host.addSession('3', 0);
    auto client = clientOf(host);
    auto receiver = CoreFleetReceiver::make(io_.get_executor(), {});
    auto pages = run([&] { return receiver->pageClient(host.identity(), client); });
    auto outcome =
        start([&] { return fleet::followFleetHeads(*client, host.identity(), receiver, pages); });
    runUntil([&] { return outcome->done(); });
    EXPECT_EQ(outcome->value, "wrongResponse");
    // Two requests show that the first reply was accepted and the stream went on to ask again
    // before it failed.
    EXPECT_EQ(host.fake().requestCount("fleet.next"), 2u);
    run([&] { return receiver->stop(); });
}

// Whether a page is followed depends on its size in bytes. With one event per page, a body of
// kFullBody - 1 gives 12,287 bytes and ends the read at cursor 1. One byte more gives a full page,
// so the reader asks after 1 and then after 2, where the host has nothing left and answers with an
// empty page at cursor 2.
TEST_F(FleetHostReadsTest, AFullFirstPageIsFollowedAndASmallerOneIsCommittedAlone) {
    struct Row {
        std::uint32_t body;
        std::uint64_t cursor;
        std::vector<std::uint64_t> afters;
    } rows[] = {
        {kFullBody - 1, 1, {0}},
        {kFullBody, 2, {0, 1, 2}},
    };
    for (const auto& row : rows) {
        // The digit is worked out before the host is added: '1' for the first row, '2' for the
        // second. A new identity makes a new target, so no row starts from the cursor that the row
        // before it stored.
        HistoryHost& host = addHost(static_cast<char>('1' + hosts_.size()));
        host.pageShape(1, row.body);
        host.addSession('2', 2);
        auto client = clientOf(host);
        CoreFleetPage page = read(*client, work(host.target('2'), 0, 2));
        EXPECT_EQ(page.cursor, row.cursor) << row.body;
        std::vector<std::uint64_t> afters;
        for (const auto& r : host.fake().requestsOf("session.sync"))
            afters.push_back(HistoryHost::afterOf(r));
        EXPECT_EQ(afters, row.afters) << row.body;
        EXPECT_EQ(storedCursor(host.target('2')), row.cursor) << row.body;
    }
}

TEST_F(FleetHostReadsTest, ARunOfFullPagesStopsAfterThirtyTwoRepliesCommittedInOrder) {
    HistoryHost& host = addHost('1', {"sync_binary_v1"});
    host.pageShape(1, kFullBody);
    // The head of 100 lies far beyond the limit, so it is the number of replies and not the end of
    // the history that stops the run.
    host.addSession('2', 100);
    auto client = clientOf(host);
    CoreFleetPage page = read(*client, work(host.target('2'), 0, 100));
    EXPECT_EQ(host.fake().requestCount("session.sync"), 32u);
    EXPECT_EQ(page.cursor, 32u);
    // The returned bytes are those of a single page, not of the 32 pages joined, although all 32
    // events are stored.
    EXPECT_EQ(page.bytes.size(), 12'288u);
    std::vector<std::uint64_t> expected;
    for (std::uint64_t sequence = 1; sequence <= 32; ++sequence)
        expected.push_back(sequence);
    // Equal lists show that no event is missing, doubled or out of order after the run.
    EXPECT_EQ(savedSequences(host.target('2')), expected);
    EXPECT_EQ(storedCursor(host.target('2')), 32u);
}

TEST_F(FleetHostReadsTest, APrunedSecondPageIsDroppedAndAPrunedFirstPageRecordsTheGap) {
    HistoryHost& host = addHost('1');
    host.pageShape(1, kFullBody);
    host.addSession('2', 60);
    host.addSession('3', 60);
    host.fake().on("session.sync", [&host](const FakeHost::Request& r) {
        const CoreSessionTarget target = HistoryHost::targetOf(r);
        const bool second = HistoryHost::afterOf(r) > 0;
        // Session 3 is refused from its first request on, session 2 only once it is read from
        // beyond 0.
        if (target == host.target('3') || second)
            return FakeHost::historyPruned(r, 40, FakeHost::target("2", "c", std::string(32, '1')));
        return host.sync(r);
    });
    // Session 3's refusal names session 2: another target.
    auto client = clientOf(host);
    EXPECT_EQ(caseOfStep([&] { read(*client, work(host.target('3'), 0, 60)); }), "malformed");

    CoreFleetPage first = read(*client, work(host.target('2'), 0, 60));
    // The first page was full, so a request after 1 followed and was refused as pruned. That
    // refusal is dropped: the result is event 1 alone, with the cursor at 1 and no gap recorded.
    EXPECT_EQ(first, (CoreFleetPage{host.batch(host.target('2'), 0, 1), 1, false, false}));
    EXPECT_EQ(storedCursor(host.target('2')), 1u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM replica_retention_gaps"), 0u);

    // Reading again from 1 makes the same refusal the first reply of the run. Now it counts: the
    // cursor moves from 1 to 40 and the gap is stored with these two bounds.
    CoreFleetPage pruned = read(*client, work(host.target('2'), 1, 60));
    EXPECT_EQ(pruned, (CoreFleetPage{{}, 40, true, false}));
    EXPECT_EQ(storedCursor(host.target('2')), 40u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM replica_retention_gaps WHERE after_cursor=1 AND "
                    "through_cursor=40"),
              1u);
    // A gap moves the cursor but adds no events, so event 1 is still the only one saved.
    EXPECT_EQ(savedSequences(host.target('2')), std::vector<std::uint64_t>{1});
}

TEST_F(FleetHostReadsTest, OnlyAHostOfferingBinaryRepliesIsAskedForThem) {
    HistoryHost& binary = addHost('1', {"sync_binary_v1"});
    HistoryHost& plain = addHost('2');
    for (HistoryHost* host : {&binary, &plain}) {
        host->addSession('3', 5);
        auto client = clientOf(*host);
        // Five events fit in the host's default page of eight, so either form reaches the head
        // with one page.
        EXPECT_EQ(read(*client, work(host->target('3'), 0, 5)).cursor, 5u);
        EXPECT_EQ(storedCursor(host->target('3')), 5u);
    }
    auto* asked = binary.fake().last("session.sync").body.if_contains("binary_sync");
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(*asked, true);
    // The plain host's request lacks the field altogether; it is not sent as false.
    EXPECT_FALSE(plain.fake().last("session.sync").body.contains("binary_sync"));
}

// The scripted replica logs its calls, so each row checks their order as well as their number.
// Recovery comes before tracking, and untracking comes last even when the save fails. The head is
// 5: reading after 5 brings an empty page and no save, while reading after 0 brings events 1 to 5.
TEST_F(FleetHostReadsTest, EveryCommitTracksAndUntracksItsTarget) {
    HistoryHost& host = addHost('1');
    host.addSession('2', 5);
    struct Row {
        const char* name;
        std::uint64_t after;
        bool requiresRecovery;
        bool failSave;
        std::vector<std::string> calls;
        std::string outcome;
    } rows[] = {
        {"nothing new", 5, false, false, {"track", "untrack"}, "ok"},
        {"recovery first", 5, true, false, {"recover", "track", "untrack"}, "ok"},
        {"events", 0, false, false, {"track", "save", "untrack"}, "ok"},
        // The failed save is recovered by the save itself and once more by the commit.
        {"failed save", 0, false, true, {"track", "save", "recover", "recover", "untrack"}, "busy"},
    };
    for (const auto& row : rows) {
        auto replica = std::make_shared<test_support::ScriptedReplica>();
        replica->requireRecovery(row.requiresRecovery);
        if (row.failSave)
            replica->failSave(std::make_exception_ptr(CoreSyncError(CoreSyncError::Case::busy)));
        else
            replica->answerSave({});
        // A new client for each row, so that its replica comes from this row's factory and not
        // from an earlier one.
        auto client = clientOf(host);
        client->useReplicaFactory([replica](auto) { return replica; });
        EXPECT_EQ(caseOfStep([&] { read(*client, work(host.target('2'), row.after, 5)); }),
                  row.outcome)
            << row.name;
        EXPECT_EQ(replica->calls(), row.calls) << row.name;
    }
}

TEST_F(FleetHostReadsTest, APageClientOfAnotherHostIsAWrongResponse) {
    HistoryHost& host = addHost('1');
    HistoryHost& other = addHost('2');
    other.addSession('3', 5);
    auto client = clientOf(host);
    EXPECT_EQ(caseOfStep([&] { read(*client, work(other.target('3'), 0, 5)); }), "wrongResponse");
    // The mismatch is found before any page is asked for, so the wrong host never sees the other
    // host's target.
    EXPECT_EQ(host.fake().requestCount("session.sync"), 0u);
}

} // namespace
} // namespace pelko
