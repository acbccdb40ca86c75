/*
 * Drives a conversation feed through releases, refreshes, tail reads, anchor changes and
 * evictions, and checks outcomes as short texts such as "ok", "retired", "invalid" or
 * "unavailable". A call started with launch stays in flight while the test goes on, run finishes a
 * call and returns its value, and failure turns a thrown error into its text. Three tests hold a
 * read open by closing the fixture's database and let it end by opening the database again. The
 * order of launches and the short waits between them matter, because each later call has to find
 * the earlier one in flight.
 */
#include "core-client/conversation/tests/feed_fixture.h"

#include <atomic>
#include <boost/asio/thread_pool.hpp>
#include <functional>
#include <future>
#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

using Anchor = CoreConversationAnchor;

// The planner, evicting every entry, leased or not, under pressure.
pelko_status evictingAll(pelko_residency_state* state, const pelko_residency_request* request,
                         pelko_residency_result* result) {
    // The request is const, so a copy carries the changed operation; state and result go to the
    // real planner untouched.
    pelko_residency_request changed = *request;
    // Every operation but pressure passes as it came, so admissions and releases are counted as
    // usual until the test calls pressure.
    if (changed.operation == static_cast<std::uint32_t>(CoreResidency::Operation::pressure))
        changed.operation = static_cast<std::uint32_t>(CoreResidency::Operation::invalidateAll);
    return pelko_residency_step(state, &changed, result);
}

class ConversationFeedTest : public FeedFixture {};

TEST_F(ConversationFeedTest, ConcurrentReleasesShareOneBodyAndALaterOneRepeatsItsOutcome) {
    releaseRequests = 0;
    auto pool = makePool(&refusingReleases);
    auto feed = pool->feed(session_);
    // Both calls are launched before the loop runs them to an end, so the second finds the first
    // one's release still under way.
    auto first = launch([&] { return feed->release(); });
    auto second = launch([&] { return feed->release(); });
    runUntil([&] { return first->done() && second->done(); });
    EXPECT_EQ(first->value, "invalid");
    EXPECT_EQ(second->value, "invalid");
    // This call comes after the shared release has ended. It gets the same failure again, and the
    // count of 1 below shows that the planner was not asked a second time.
    EXPECT_EQ(failure([&] { run([&] { return feed->release(); }); }), "invalid");
    EXPECT_EQ(releaseRequests, 1);
    // The lease was given back once: its end asks nothing more.
    feed.reset();
    // Gives a task started by the dropped feed time to run; checked at once, the count could not
    // show a second request.
    runFor(std::chrono::milliseconds(10));
    run([&] { return pool->purge(); });
    EXPECT_EQ(releaseRequests, 1);
}

TEST_F(ConversationFeedTest, AReleaseDuringARefreshCancelsItAndWaitsForItBeforeTheCheckpoint) {
    save(1, 3);
    auto feed = makeFeed();
    // Without its database the refresh cannot finish its read, which keeps it in flight for the
    // release to meet.
    closeDatabase();
    auto refresh = launch([&] { return feed->refresh(); }, "refresh");
    runFor(std::chrono::milliseconds(20));
    auto release = launch([&] { return feed->release(); }, "release");
    runFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(refresh->done());
    EXPECT_FALSE(release->done()) << "the read is still in flight";

    openDatabase();
    runUntil([&] { return refresh->done() && release->done(); });
    // Either answer is right: the refresh may notice its cancelled read first or the released feed
    // first.
    EXPECT_TRUE(*refresh->value == "cancelled" || *refresh->value == "retired") << *refresh->value;
    EXPECT_EQ(release->value, "ok");
    // Names are listed in the order the calls finished, so this proves that the release outlasted
    // the read it waited for.
    EXPECT_EQ(finished_, (std::vector<std::string>{"refresh", "release"}));
    EXPECT_EQ(run([&] { return feed->readsInFlight(); }), 0u);
}

TEST_F(ConversationFeedTest, AReleaseDuringATailReadWaitsForItAndTheReadFailsRetired) {
    save(1, 3);
    auto feed = makeFeed();
    closeDatabase();
    auto tail = launch([&] { return feed->readTail(256); }, "tail");
    runFor(std::chrono::milliseconds(20));
    auto release = launch([&] { return feed->release(); }, "release");
    runFor(std::chrono::milliseconds(20));
    EXPECT_FALSE(tail->done());
    EXPECT_FALSE(release->done()) << "cancelling the tracked entry does not stop the tail read";

    openDatabase();
    runUntil([&] { return tail->done() && release->done(); });
    // The database is back and has rows to give, but the feed was released meanwhile, so the
    // caller gets no preview. Unlike the refresh above, this read has one permitted outcome.
    EXPECT_EQ(tail->value, "retired");
    EXPECT_EQ(release->value, "ok");
    EXPECT_EQ(finished_, (std::vector<std::string>{"tail", "release"}));
}

TEST_F(ConversationFeedTest, StatisticsAfterTheReleaseAreTheFinalCounters) {
    save(1, 5);
    auto feed = makeFeed();
    EXPECT_EQ(run([&] { return feed->refresh(); }).snapshot.cursor, 5u);
    const auto before = run([&] { return feed->statistics(); });
    EXPECT_EQ(before.appliedEvents, 5u);
    EXPECT_EQ(before.replays, 1u);
    run([&] { return feed->release(); });
    EXPECT_EQ(run([&] { return feed->state(); }), nullptr);
    // The state is gone by now, so the feed has to answer with the counters as they stood at the
    // release.
    EXPECT_EQ(run([&] { return feed->statistics(); }), before);
}

TEST_F(ConversationFeedTest, AReleaseKeepsTheAnchorItIsGivenOrElseTheStatesOwn) {
    const Anchor kept{"item-1", 4};
    const Anchor given{"item-2", 9};
    struct Case {
        const char* name;
        std::optional<Anchor> released;
        Anchor expected;
    } cases[] = {{"no anchor", std::nullopt, kept}, {"an anchor", given, given}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new pool for each case keeps the warm state and the reuse count of the previous case
        // out of this one.
        auto pool = makePool();
        auto first = pool->feed(session_);
        run([&] { return first->setAnchor(kept); });
        run([&] { return first->release(c.released); });
        auto again = pool->feed(session_);
        // One reuse proves that the second feed sits on the released state; on a new state the
        // anchor check would say nothing about the release.
        EXPECT_EQ(pool->statistics().reuses, 1u);
        EXPECT_EQ(run([&] { return again->anchor(); }), c.expected);
        run([&] { return again->release(); });
        run([&] { return pool->purge(); });
    }
}

TEST_F(ConversationFeedTest, ASetAnchorRacingTheReleaseMayReplaceTheAnchorAndStillFailRetired) {
    const Anchor raced{"item-3", 2};
    // The pool's feeds and states run on threads of their own, so that one turn of the state can
    // hold its strand while the feed goes on.
    asio::thread_pool threads(2);
    // Declared after the threads, so the pool and its feeds are destroyed before the threads they
    // run on.
    auto pool =
        CoreConversationPool::make(threads.get_executor(), CoreResidency::Profile::desktop, clock_);
    auto feed = pool->feed(session_);
    auto state = run([&] { return feed->state(); });
    std::promise<void> opening;
    // std::function needs a copyable callable. A shared_future can be copied into the lambda, a
    // plain future cannot.
    const std::shared_future<void> opened = opening.get_future().share();
    // Written on a pool thread and polled on the test's own, hence atomic.
    std::atomic<bool> holding{false};
    const std::function<void()> hold = [&holding, opened] {
        holding = true;
        opened.wait();
    };
    auto held = launch([&] { return state->runInTurn(hold); });
    // The held turn must own the state before the setAnchor is launched, or the anchor could be
    // stored without waiting.
    runUntil([&] { return holding.load(); });

    // The feed takes the three calls in the order they were made: the setAnchor finds it open and
    // queues its turn behind the held one, the release marks it released, and the read after
    // them fails at once without waiting for the state.
    auto set = launch([&] { return feed->setAnchor(raced); });
    auto release = launch([&] { return feed->release(); });
    auto read = launch([&] { return feed->anchor(); });
    runUntil([&] { return read->done(); });
    EXPECT_EQ(read->value, "retired");
    EXPECT_FALSE(set->done());
    EXPECT_FALSE(release->done());

    opening.set_value();
    runUntil([&] { return held->done() && set->done() && release->done(); });
    EXPECT_EQ(held->value, "ok");
    // The anchor was stored when the turn came, yet the caller hears "retired". That answer is
    // therefore no proof that the anchor is unchanged, as the reopened feed shows below.
    EXPECT_EQ(set->value, "retired");
    EXPECT_EQ(release->value, "ok");
    auto again = pool->feed(session_);
    EXPECT_EQ(run([&] { return again->anchor(); }), raced);
    EXPECT_EQ(failure([&] { run([&] { return feed->anchor(); }); }), "retired");
    run([&] { return again->release(); });
    run([&] { return pool->purge(); });
}

TEST_F(ConversationFeedTest, AFeedOfItsOwnAsksNoPool) {
    save(1, 2);
    auto pool = makePool();
    auto pooled = pool->feed(session_);
    auto own = makeFeed();
    // The purge completes although the pooled feed still has its lease.
    run([&] { return pool->purge(); });
    EXPECT_EQ(failure([&] { run([&] { return pooled->refresh(); }); }), "unavailable")
        << "the purge retired the pooled state";
    EXPECT_EQ(run([&] { return own->refresh(); }).snapshot.cursor, 2u);
    run([&] { return own->release(); });
}

TEST_F(ConversationFeedTest, AnEvictedEntryFailsTheNextReadAndTheCatchUpBeforeTheHostIsAsked) {
    save(1, 3);
    // The host is ahead, 5 against the 3 saved, so a catch-up would have a reason to connect. The
    // connection count of 0 below shows that it failed earlier.
    hostCursor_ = 5;
    auto pool = makePool(&evictingAll);
    auto feed = pool->feed(session_);
    EXPECT_EQ(run([&] { return feed->refresh(); }).snapshot.cursor, 3u);
    // The feed still holds its lease here; the entry goes only because evictingAll turns pressure
    // into invalidateAll.
    pool->pressure();
    EXPECT_EQ(pool->statistics().evictions, 1u);
    EXPECT_EQ(failure([&] { run([&] { return feed->refresh(); }); }), "retired");
    EXPECT_EQ(failure([&] { run([&] { return feed->readTail(256); }); }), "retired");
    EXPECT_EQ(failure([&] { run([&] { return feed->catchUp(); }); }), "retired");
    EXPECT_EQ(failure([&] { run([&] { return feed->open(); }); }), "retired");
    EXPECT_EQ(host_.connectionCount(), 0u);
    EXPECT_EQ(run([&] { return feed->readsInFlight(); }), 0u);
    EXPECT_EQ(run([&] { return feed->statistics(); }).appliedEvents, 3u) << "still open";
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedTest, TailReadsAnswerNothingWhereRefreshAndUnsavedEventsFail) {
    auto feed = makeFeed();
    EXPECT_FALSE(run([&] { return feed->readTail(256); })) << "nothing saved";
    EXPECT_FALSE(run([&] { return feed->readUpdate(256); }));

    save(1, 3);
    const auto preview = run([&] { return feed->readTail(256); });
    ASSERT_TRUE(preview);
    // Built from the saved events without a checkpoint, so the preview is not exact, though it
    // reaches the same cursor as the refresh after it.
    EXPECT_FALSE(preview->exact);
    EXPECT_EQ(preview->update.snapshot.cursor, 3u);
    EXPECT_EQ(run([&] { return feed->refresh(); }).snapshot.cursor, 3u);
    // An initialised state gives the same empty answer as an empty database; the result alone does
    // not tell the two apart.
    EXPECT_FALSE(run([&] { return feed->readTail(256); })) << "initialised";
    EXPECT_FALSE(run([&] { return feed->readUpdate(256); }));
    EXPECT_EQ(run([&] { return feed->applyUnsavedEvents(); }).snapshot.cursor, 3u);

    auto state = run([&] { return feed->state(); });
    // Retires the state beneath an open feed. The calls below fail with the state's "unavailable",
    // not with the "retired" of a released feed.
    run([&] { return state->retire(); });
    EXPECT_EQ(failure([&] { run([&] { return feed->refresh(); }); }), "unavailable");
    EXPECT_EQ(failure([&] { run([&] { return feed->applyUnsavedEvents(); }); }), "unavailable");
    EXPECT_EQ(failure([&] { run([&] { return feed->readTail(256); }); }), "unavailable");
    EXPECT_EQ(failure([&] { run([&] { return feed->anchor(); }); }), "unavailable");
    // An anchor the release cannot store fails it after all its steps.
    EXPECT_EQ(failure([&] { run([&] {
                                return feed->release(Anchor{"item", 1});
                            }); }),
              "unavailable");
    // The failed release still let go of the state. A second release repeats the failure, and a
    // refresh now says "retired" because the feed itself is closed.
    EXPECT_EQ(run([&] { return feed->state(); }), nullptr);
    EXPECT_EQ(failure([&] { run([&] { return feed->release(); }); }), "unavailable");
    EXPECT_EQ(failure([&] { run([&] { return feed->refresh(); }); }), "retired");
}

TEST_F(ConversationFeedTest, ACancelledCallerEndsItsReadWithTheCancellation) {
    save(1, 3);
    auto feed = makeFeed();
    closeDatabase();
    auto refresh = launch([&] { return feed->refresh(); }, "refresh", &cancel_);
    runFor(std::chrono::milliseconds(20));
    // Proves that the read is under way before the signal is sent, so the cancellation meets a
    // running read.
    EXPECT_EQ(run([&] { return feed->readsInFlight(); }), 1u);
    cancel_.emit(asio::cancellation_type::all);
    openDatabase();
    runUntil([&] { return refresh->done(); });
    EXPECT_EQ(refresh->value, "cancelled");
    EXPECT_EQ(run([&] { return feed->readsInFlight(); }), 0u);
    EXPECT_EQ(run([&] { return feed->refresh(); }).snapshot.cursor, 3u) << "the feed stays open";
    run([&] { return feed->release(); });
}

} // namespace
} // namespace pelko::test_support
