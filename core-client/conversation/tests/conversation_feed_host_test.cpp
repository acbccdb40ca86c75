/*
 * Checks how a feed deals with its host: when catching up needs a live watch, how that watch ends,
 * what a released feed still does, and when an event page is requested. A test scripts the fake
 * host's answers first, then drives the feed on the fixture's loop, and at the end compares
 * request counts, the saved cursor and the client's watch state. Because the host counts requests
 * over a whole test, the table-driven tests either compare with a count taken before or expect the
 * sum over their cases.
 */
#include "core-client/conversation/tests/feed_fixture.h"
#include "core-client/local_client/local_core_session_events.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace pelko::test_support {
namespace {

// Adds a host that delivers events together with its acceptance, and a view of the client's watch
// taken on the loop.
class ConversationFeedHostTest : public FeedFixture {
  protected:
    // Subscriptions are accepted with the events `first` to `last` pushed at once.
    void pushOnSubscribe(std::uint64_t first, std::uint64_t last) {
        // The handler runs when a subscribe request comes in, so it has to be set before anything
        // subscribes.
        host_.on("session.subscribe", [first, last](const FakeHost::Request& r) {
            std::vector<std::uint64_t> sequences;
            // Both ends are included: 1 and 3 give one frame with events 1, 2 and 3, whose data
            // are "1;", "2;" and "3;".
            for (std::uint64_t s = first; s <= last; ++s)
                sequences.push_back(s);
            // The frame goes out with the acceptance, so a test using this needs no later push and
            // no wait for the subscription.
            return FakeHost::subscribed(r, {FakeHost::eventFrame(r, frame(sequences))},
                                        {{"target", FakeHost::targetOf(r)}});
        });
    }
    LocalCoreClient::WatchState watchState() {
        return run([&] { return client_->watchState(); });
    }
};

// The session's own event stream is the client's live watch of the session's target.
TEST_F(ConversationFeedHostTest, TheSessionsEventsAreTheLiveWatchOfItsTarget) {
    pushOnSubscribe(1, 3);
    auto events = run([&] { return session_->events(true); });
    // Set by an empty batch, which is how the watch tells that its subscription stands before any
    // event comes.
    bool announced = false;
    std::vector<std::uint64_t> sequences;
    auto read = [&]() -> async::Awaitable<void> {
        // Counts events and not batches, since the three may arrive in one batch or in several.
        while (sequences.size() < 3) {
            const auto batch = co_await events->next();
            // A stream that ends early leaves the list short, so the comparison below fails
            // instead of the test waiting on.
            if (!batch)
                co_return;
            announced = announced || batch->empty();
            for (const auto& event : *batch)
                sequences.push_back(event.sequence);
        }
    };
    run(read);
    EXPECT_TRUE(announced);
    EXPECT_EQ(sequences, (std::vector<std::uint64_t>{1, 2, 3}));
    const auto request = host_.lastRequest("session.subscribe");
    ASSERT_TRUE(request);
    EXPECT_EQ(FakeHost::targetOf(*request), boost::json::value(FakeHost::target("b", "c")));
    // The loop above left a live watch running, which is stopped here before the fixture is torn
    // down.
    run([&] { return client_->stopWatching(); });
}

TEST_F(ConversationFeedHostTest, ACatchUpWithNothingToWaitForStartsNoWatch) {
    struct Case {
        const char* name;
        std::uint64_t host;
        std::uint64_t saved;
    } cases[] = {{"the host has no events", 0, 0}, {"everything is saved", 4, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // In the first case 0 > 0 is false and nothing is written; in the second 4 > 0 saves
        // events 1 to 4 and moves the cursor from 0 to 4.
        if (c.saved > savedCursor())
            save(1, c.saved);
        hostCursor_ = c.host;
        auto feed = makeFeed();
        run([&] { return feed->catchUp(); });
        EXPECT_EQ(host_.requestCount("session.subscribe"), 0u);
        run([&] { return feed->release(); });
    }
    // One status request for each of the two cases: the feed did ask for the host's cursor, and
    // found no gap to close.
    EXPECT_EQ(host_.requestCount("session.status"), 2u);
}

TEST_F(ConversationFeedHostTest,
       ACatchUpWatchesUntilTheSavedCursorReachesTheHostsAndStopsTheWatch) {
    // The host is at 3 and nothing is saved, so opening has a gap of three events, which the
    // subscription then fills.
    hostCursor_ = 3;
    pushOnSubscribe(1, 3);
    auto feed = makeFeed();
    const auto update = run([&] { return feed->open(); });
    EXPECT_EQ(update.snapshot.cursor, 3u);
    EXPECT_EQ(update.terminalText, "1;2;3;");
    EXPECT_EQ(savedCursor(), 3u);
    EXPECT_EQ(host_.requestCount("session.subscribe"), 1u);
    // Read right after open() returns: the watch has to be gone by then, not at some later pass.
    const auto state = watchState();
    EXPECT_FALSE(state.watchID);
    EXPECT_FALSE(state.subscribed);
    EXPECT_FALSE(state.reading);
    EXPECT_TRUE(host_.waitForClose(host_.lastRequest("session.subscribe")->connection));
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedHostTest, AWatchThatEndsShortFailsDisconnectedAndIsStoppedAllTheSame) {
    // The host claims 5 events but sends 3, so the catch-up stays two short and cannot end by
    // itself.
    hostCursor_ = 5;
    pushOnSubscribe(1, 3);
    auto feed = makeFeed();
    auto caught = launch([&] { return feed->catchUp(); });
    ASSERT_TRUE(subscribed(1));
    // Waiting for 3 puts the interruption in the middle of the catch-up, after events were saved
    // and before the goal is reached.
    runUntil([&] { return savedCursor() == 3; });
    ASSERT_FALSE(caught->done());
    // Another watch of the client ends this one without an error.
    auto other = run([&] {
        return local_client::session_events::watchSessionEvents(*client_, kSecond, false, false);
    });
    runUntil([&] { return caught->done(); });
    EXPECT_EQ(caught->value, "disconnected");
    // The client is left with no watch at all, although `other` started one for the second session
    // in between.
    EXPECT_FALSE(watchState().watchID);
    EXPECT_FALSE(watchState().reading);
    run([&] { return feed->release(); });
}

TEST_F(ConversationFeedHostTest, OpeningAReleasedFeedFailsRetiredAndSendsNothing) {
    auto feed = makeFeed();
    run([&] { return feed->release(); });
    EXPECT_EQ(failure([&] { run([&] { return feed->open(); }); }), "retired");
    EXPECT_EQ(failure([&] { run([&] { return feed->catchUp(); }); }), "retired");
    // Not even a greeting was sent: the refusal comes before any connection is made.
    EXPECT_EQ(host_.connectionCount(), 0u);
}

TEST_F(ConversationFeedHostTest, AnEventPageIsAskedOnlyOfAHostThatOffersThemAndMustNameTheSession) {
    // Guards `named`, which the test changes between cases while the host's handler reads it.
    std::mutex mutex;
    boost::json::value named;
    host_.on("session.events", [&](const FakeHost::Request& r) {
        std::lock_guard lock(mutex);
        boost::json::object fields{{"events", boost::json::array{1, 2}}};
        // A null leaves the field out of the reply, which makes the "no target" case.
        if (!named.is_null())
            fields["target"] = named;
        return FakeHost::ok(r, std::move(fields));
    });
    // The upper-case target spells the same identities in other hex digits and must be accepted,
    // so targets are to be compared by value and not as text.
    struct Case {
        const char* name;
        bool offered;
        bool released;
        std::optional<std::uint64_t> before;
        boost::json::value target;
        std::string outcome; // "page", "none" or the error
    } cases[] = {
        {"not offered", false, false, std::nullopt, FakeHost::target("b", "c"), "none"},
        {"no before", true, false, std::nullopt, FakeHost::target("b", "c"), "page"},
        {"upper-case target", true, false, 20, FakeHost::target("B", "C", std::string(32, 'A')),
         "page"},
        {"a released feed", true, true, 20, FakeHost::target("b", "c"), "page"},
        {"no target", true, false, std::nullopt, nullptr, "wrongResponse"},
        {"another session", true, false, std::nullopt, FakeHost::target("e", "c"), "wrongResponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        offer(c.offered ? std::vector<std::string>{std::string(CoreConversationFeed::kEventPages)}
                        : std::vector<std::string>{});
        {
            std::lock_guard lock(mutex);
            named = c.target;
        }
        // Capabilities come with the greeting, so the client has to connect anew to learn what
        // this case offers.
        run([&] { return client_->disconnect(); });
        auto feed = makeFeed();
        if (c.released)
            run([&] { return feed->release(); });
        const std::size_t asked = host_.requestCount("session.events");
        std::optional<Bytes> page;
        // "ok" covers both a page and no page; `page` tells the two apart below.
        const std::string outcome =
            failure([&] { page = run([&] { return feed->eventPage(c.before, 7); }); });
        if (c.outcome == "page" || c.outcome == "none") {
            ASSERT_EQ(outcome, "ok");
            EXPECT_EQ(page.has_value(), c.outcome == "page");
        } else {
            EXPECT_EQ(outcome, c.outcome);
        }
        // A wrong reply still counts as a request, while a host that does not offer pages gets
        // none.
        EXPECT_EQ(host_.requestCount("session.events"), asked + (c.offered ? 1 : 0));
        if (page) {
            const auto body = boost::json::parse(toString(*page)).as_object();
            EXPECT_EQ(body.at("events"), (boost::json::array{1, 2}));
        }
        if (c.offered) {
            const auto request = host_.lastRequest("session.events");
            ASSERT_TRUE(request);
            EXPECT_EQ(request->body.at("target"), FakeHost::target("b", "c"));
            EXPECT_EQ(request->body.at("after"), 7);
            // Without a bound the field is absent from the request, not sent as null.
            EXPECT_EQ(request->body.contains("before"), c.before.has_value());
            if (c.before) {
                EXPECT_EQ(request->body.at("before"), *c.before);
            }
        }
        if (!c.released)
            run([&] { return feed->release(); });
    }
}

} // namespace
} // namespace pelko::test_support
