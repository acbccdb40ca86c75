/*
 * Checks how a pool admits conversations, shares one state between feeds, keeps released states
 * warm, evicts them and ends in a purge. Opening a feed takes a lease and throws at once when the
 * pool refuses, while releases and state queries are run on the fixture's loop. The pool's
 * counters are the main evidence: admissions, reuses, refusals and evictions add up over its life,
 * while active, warm and leases describe the present moment.
 */
#include "core-client/conversation/tests/feed_fixture.h"
#include "core/platform/logger.h"

#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

// The planner, with every release refused.
pelko_status refusingReleases(pelko_residency_state* state, const pelko_residency_request* request,
                              pelko_residency_result* result) {
    // Only releases fail; admissions and everything else reach the real planner, so a pool built
    // on this can open feeds but cannot give a lease back.
    if (request->operation == static_cast<std::uint32_t>(CoreResidency::Operation::release))
        return PELKO_BAD_ARGUMENT;
    return pelko_residency_step(state, request, result);
}

class ConversationPoolTest : public FeedFixture {
  protected:
    // The client stays the same and only the middle part of the target changes, so each digit is
    // another conversation in the same store.
    std::shared_ptr<CoreSession> sessionOf(char digit) {
        return std::make_shared<CoreSession>(
            CoreSessionTarget{digits('a'), digits(digit), digits('c')}, client_);
    }
    CoreResidency::Token tokenOf(CoreConversationFeed& feed) {
        auto token = run([&] { return feed.leaseToken(); });
        // An ASSERT cannot be used in a function that returns a value, so a missing token is
        // recorded as a failure and an empty one returned.
        EXPECT_TRUE(token);
        return token.value_or(CoreResidency::Token{});
    }
};

TEST_F(ConversationPoolTest, OnADesktopTheFifthConversationOpenIsRefusedForCapacity) {
    auto pool = makePool();
    std::vector<std::shared_ptr<CoreConversationFeed>> feeds;
    for (char digit : {'1', '2', '3', '4'})
        feeds.push_back(pool->feed(sessionOf(digit)));
    // The refusal is thrown by the open itself, so no run is needed. It raises refusals and leaves
    // admissions, leases and owned bytes at four conversations.
    EXPECT_EQ(failure([&] { pool->feed(sessionOf('5')); }), "capacity");
    const auto counters = pool->statistics();
    EXPECT_EQ(counters.refusals, 1u);
    EXPECT_EQ(counters.admissions, 4u);
    EXPECT_EQ(counters.active, 4u);
    EXPECT_EQ(counters.leases, 4u);
    // Each conversation is charged 41,943,040 bytes, which is 40 MiB, so four come to 160 MiB.
    EXPECT_EQ(counters.ownedBytes, 4u * 41'943'040u);
    for (auto& feed : feeds) {
        EXPECT_EQ(feed->minimumInterval(), std::chrono::milliseconds(16));
        run([&] { return feed->release(); });
    }
}

TEST_F(ConversationPoolTest, OpeningOneConversationTwiceGivesTwoFeedsOnOneState) {
    auto pool = makePool();
    auto first = pool->feed(session_);
    auto second = pool->feed(session_);
    EXPECT_NE(first, second);
    EXPECT_EQ(run([&] { return first->state(); }), run([&] { return second->state(); }));
    const auto counters = pool->statistics();
    EXPECT_EQ(counters.reuses, 1u);
    EXPECT_EQ(counters.admissions, 1u);
    EXPECT_EQ(counters.leases, 2u);
    run([&] { return first->release(); });
    EXPECT_TRUE(pool->holds(tokenOf(*second))) << "the other lease keeps it";
    run([&] { return second->release(); });
}

TEST_F(ConversationPoolTest, ASessionOfAnotherClientDatabaseIsAnotherStore) {
    auto pool = makePool();
    auto feed = pool->feed(session_);
    auto otherDatabase = openDatabaseAt(folder_.path() / "other.sqlite");
    // The host's socket path is the same as the fixture's; the database is what makes this another
    // store.
    auto otherClient =
        LocalCoreClient::forSocketPath(io_.get_executor(), host_.path(), otherDatabase);
    auto other = std::make_shared<CoreSession>(kSecond, otherClient);
    EXPECT_EQ(failure([&] { pool->feed(other); }), "differentStore");
    EXPECT_EQ(pool->statistics().admissions, 1u);
    run([&] { return feed->release(); });
    other.reset();
    runFor(std::chrono::milliseconds(10));
}

TEST_F(ConversationPoolTest, AReopenAfterTheReleaseReusesTheWarmStateUnlessItWasEvicted) {
    auto pool = makePool();
    auto first = pool->feed(session_);
    const auto state = run([&] { return first->state(); });
    run([&] { return first->release(); });
    EXPECT_EQ(pool->statistics().warm, 1u);
    EXPECT_EQ(pool->statistics().leases, 0u);

    auto again = pool->feed(session_);
    EXPECT_EQ(run([&] { return again->state(); }), state) << "warm";
    EXPECT_EQ(pool->statistics().reuses, 1u);
    // A feed dropped without its release gives its lease back from a task.
    again.reset();
    // The lease comes back from a task on the loop, so the count has to be waited for.
    runUntil([&] { return pool->statistics().leases == 0; });
    EXPECT_EQ(pool->statistics().leases, 0u);
    EXPECT_EQ(pool->statistics().warm, 1u);

    // The ordinary planner is at work here, and the entry it evicts is warm with no lease on it.
    pool->pressure();
    EXPECT_EQ(pool->statistics().evictions, 1u);
    EXPECT_EQ(pool->statistics().warm, 0u);
    auto fresh = pool->feed(session_);
    EXPECT_NE(run([&] { return fresh->state(); }), state);
    // The evicted state had to be admitted anew: admissions go from 1 to 2 while reuses stay at 1.
    EXPECT_EQ(pool->statistics().admissions, 2u);
    EXPECT_EQ(pool->statistics().reuses, 1u);
    run([&] { return fresh->release(); });
}

TEST_F(ConversationPoolTest, AfterAPurgeNothingIsHeldAndEveryOpenFailsRetired) {
    save(1, 2);
    auto pool = makePool();
    auto first = pool->feed(session_);
    auto second = pool->feed(sessionOf('e'));
    EXPECT_EQ(run([&] { return first->refresh(); }).snapshot.cursor, 2u);
    // Tokens are read while both feeds still exist, because the second is dropped before the
    // purge.
    const auto tokens = std::vector{tokenOf(*first), tokenOf(*second)};
    // A lease whose task has not run yet is waited for.
    second.reset();
    run([&] { return pool->purge(); });

    for (const auto& token : tokens)
        EXPECT_FALSE(pool->holds(token));
    const auto counters = pool->statistics();
    EXPECT_EQ(counters.active, 0u);
    EXPECT_EQ(counters.warm, 0u);
    EXPECT_EQ(counters.leases, 0u);
    // The pool and an old feed fail differently: a new open is "retired", while the feed opened
    // before the purge finds its state "unavailable". Its release still succeeds.
    EXPECT_EQ(failure([&] { pool->feed(session_); }), "retired");
    EXPECT_EQ(failure([&] { run([&] { return first->refresh(); }); }), "unavailable")
        << "its state was retired";
    run([&] { return first->release(); });
}

TEST_F(ConversationPoolTest, ADroppedLeaseThatCannotBeGivenBackIsLogged) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    // Installed before the pool is made and, as an earlier local, removed only after the pool is
    // destroyed.
    platform::ScopedLogSink scoped(sink);
    auto pool = makePool(&refusingReleases);
    auto feed = pool->feed(session_);
    // With the feed gone no caller is left to receive the refusal, so the log record is its only
    // trace.
    feed.reset();
    runUntil([&] { return !sink->records().empty(); });
    const auto records = sink->records();
    // Stops the test on a wrong count, since the lines below index the first record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "storage");
    EXPECT_NE(records[0].message.find("Release saved conversation demand"), std::string::npos);
    run([&] { return pool->purge(); });
}

} // namespace
} // namespace pelko::test_support
