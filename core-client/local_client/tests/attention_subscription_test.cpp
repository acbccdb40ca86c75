/*
 * Exercises the long-lived attention subscription: the client subscribes, the fake host pushes
 * page and liveness frames, and a stream hands the pages to the reader while acknowledgements go
 * back on the same connection. The fixture swaps in a connector that sleeps on a virtual clock, so
 * a silent host can be tested without waiting. Tests read the stream through background slots and
 * drive the event loop by hand with run, runUntil and runFor. Later tests cover the bootstrap, a
 * list of sessions that is checked whole, saved to the database and then handed to a handler.
 */
#include "core-client/local_client/local_core_attention_subscription.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"

#include <atomic>
#include <boost/asio/detached.hpp>
#include <cstdio>
#include <gtest/gtest.h>
#include <thread>

namespace pelko::test_support {
namespace {

using async::Awaitable;
using namespace std::chrono_literals;

// The local connector with the liveness watch's sleeps on the test's clock.
class VirtualConnector final : public CoreFrameConnector {
  public:
    VirtualConnector(std::string path, async::VirtualClock& clock)
        : local_(std::move(path)), clock_(clock) {}
    // Timed waits made through the connector last until a test advances the clock, while
    // connecting still goes through the real local connector.
    Awaitable<void> sleep(async::Clock::Duration duration) override {
        return clock_.sleep(duration);
    }
    Awaitable<std::shared_ptr<CoreFrameConnection>> connect() override { return local_.connect(); }

  private:
    CoreLocalConnector local_;
    // Borrowed from the fixture, so the connector must not sleep once the clock is gone.
    async::VirtualClock& clock_;
};

const std::string kHost = FakeHost::hostIdentity();

boost::json::object item(std::uint64_t id) {
    return FakeHost::attentionItem(id);
}

boost::json::object session(char digit) {
    return FakeHost::sessionEntry(std::string(1, digit));
}

class AttentionSubscriptionTest : public ClientFixture {
  protected:
    // The base setup comes first because it provides the host, the event loop and the database
    // used here. client_ is then set to one whose connector sleeps on clock_; with another
    // connector the silent host test could not move time forward.
    void SetUp() override {
        ClientFixture::SetUp();
        CoreHostProfile profile{Uuid::random(), "Local host",
                                CoreConnectionProfile::localSocket(host_.path())};
        client_ = LocalCoreClient::make(io_.get_executor(), profile, database_,
                                        std::make_shared<VirtualConnector>(host_.path(), clock_));
    }

    // One awaited element. Until done is true the other fields mean nothing; after that, an empty
    // value means the stream ended, and outcome tells whether it ended with an error.
    template <class T> struct Next {
        bool done = false;
        std::optional<T> value;
        std::string outcome;
    };
    // Waits for the stream's next element in the background.
    template <class T>
    std::shared_ptr<Next<T>> next(std::shared_ptr<async::AsyncStream<T>> stream) {
        auto slot = std::make_shared<Next<T>>();
        asio::co_spawn(io_, stream->next(), [slot](std::exception_ptr e, std::optional<T> value) {
            slot->outcome = outcomeOf(e);
            slot->value = std::move(value);
            slot->done = true;
        });
        return slot;
    }
    template <class T> Next<T> nextNow(std::shared_ptr<async::AsyncStream<T>> stream) {
        auto slot = next(stream);
        runUntil([&] { return slot->done; });
        return *slot;
    }

    std::shared_ptr<local_client::attention::AttentionPages>
    pages(std::optional<CoreSessionTarget> scope = std::nullopt, bool catalog = false,
          local_client::attention::OnBootstrap onBootstrap = {}) {
        // The two empty arguments are the callback for a completed subscription and the one for
        // liveness reports, which some tests fill by calling attentionPages themselves.
        return run([&] {
            return local_client::attention::attentionPages(*client_, scope, catalog, {}, {},
                                                           std::move(onBootstrap));
        });
    }

    // An ok here means the acknowledgement was sent, not that the host took it: a host that
    // refuses it ends the stream later. With no subscription open the result is disconnected.
    std::string ack(std::uint64_t after) {
        return failureOf([&] {
            run([&] { return local_client::attention::acknowledgeAttention(*client_, after); });
        });
    }

    // Runs the client until the host has seen `count` requests of `op`.
    bool arrived(const std::string& op, std::size_t count) {
        runUntil([&] { return host_.requestCount(op) >= count; });
        return host_.requestCount(op) >= count;
    }

    async::VirtualClock clock_;
};

TEST_F(AttentionSubscriptionTest, PagesArriveAndLivenessReportsYieldNothing) {
    // The liveness frame goes first, so if it produced an element the first read below would
    // return that instead of item 5.
    host_.acceptAttention([](const FakeHost::Request& r) {
        return std::vector<LocalCoreFrame>{FakeHost::livenessFrame(r, 1, 5'000),
                                           FakeHost::pageFrame(r, {item(5)})};
    });
    bool subscribed = false;
    auto stream = run([&] {
        return local_client::attention::attentionPages(*client_, std::nullopt, true,
                                                       [&]() -> Awaitable<void> {
                                                           subscribed = true;
                                                           co_return;
                                                       });
    });
    auto first = nextNow(stream);
    ASSERT_EQ(first.outcome, "ok");
    ASSERT_TRUE(first.value);
    ASSERT_EQ(first.value->attention.size(), 1u);
    EXPECT_EQ(first.value->attention[0].id, 5u);
    EXPECT_TRUE(subscribed);

    auto request = host_.lastRequest("attention.subscribe");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->body.at("alive_every_ms"), 10'000);
    // The catalog flag is what puts overview_revision in the request, here with 0; with no scope
    // there is no target, and with no handler no bootstrap is asked for.
    EXPECT_EQ(request->body.at("overview_revision"), 0);
    EXPECT_FALSE(request->body.contains("target"));
    EXPECT_FALSE(request->body.contains("bootstrap"));

    // Acknowledging writes the cursor on the subscription's own connection.
    EXPECT_EQ(ack(5), "ok");
    ASSERT_TRUE(arrived("attention.ack", 1));
    auto acknowledged = host_.lastRequest("attention.ack");
    EXPECT_EQ(acknowledged->body.at("after"), 5);
    EXPECT_EQ(acknowledged->connection, request->connection);
    // Its reply is checked by the reader and yields nothing; the stream stays open.
    host_.pushTo(request->connection, FakeHost::pageFrame(*request, {item(6)}, {{"after", 5}}));
    auto second = nextNow(stream);
    ASSERT_TRUE(second.value);
    EXPECT_EQ(second.value->attention[0].id, 6u);
}

// The subscription and the acknowledgement written on its connection are in the request trace,
// each under its own id.
TEST_F(AttentionSubscriptionTest, TheSubscriptionAndItsAcknowledgementAreInTheRequestTrace) {
    traceRequests();
    host_.acceptAttention([](const FakeHost::Request& r) {
        return std::vector<LocalCoreFrame>{FakeHost::pageFrame(r, {item(5)})};
    });
    auto stream = pages();
    ASSERT_EQ(nextNow(stream).outcome, "ok");
    EXPECT_EQ(ack(5), "ok");
    ASSERT_TRUE(arrived("attention.ack", 1));
    const std::vector<FakeHost::Request> sent{*host_.lastRequest("attention.subscribe"),
                                              *host_.lastRequest("attention.ack")};
    EXPECT_EQ(untraced(sent), std::vector<std::string>{});
}

TEST_F(AttentionSubscriptionTest, TwoUnreadPagesLeaveOnlyTheSecond) {
    host_.acceptAttention([](const FakeHost::Request& r) {
        return std::vector<LocalCoreFrame>{FakeHost::pageFrame(r, {item(1)}),
                                           FakeHost::pageFrame(r, {item(2)})};
    });
    auto items =
        run([&] { return local_client::attention::attentionItems(*client_, std::nullopt, false); });
    // Nothing reads during these 300 ms, so both pages can reach the client and the second takes
    // the place of the first. Reading earlier could return item 1.
    runFor(300ms);
    auto read = nextNow(items);
    ASSERT_TRUE(read.value);
    ASSERT_EQ(read.value->size(), 1u);
    EXPECT_EQ((*read.value)[0].id, 2u);
    // A second read that stays pending shows that item 1 was dropped and not queued behind item 2.
    auto pending = next(items);
    runFor(50ms);
    EXPECT_FALSE(pending->done);
}

TEST_F(AttentionSubscriptionTest, FramesThatDoNotBelongEndTheStreamWithWrongResponse) {
    // Each case gives the acknowledgement an answer that the attention connection doesn't accept:
    // a page under the acknowledgement's id, a reply with ok false, or an event frame.
    struct Case {
        const char* name;
        std::function<LocalCoreFrame(const FakeHost::Request&)> frame;
    } cases[] = {
        {"kind 4 answering the acknowledgement",
         [](const FakeHost::Request& ack) { return FakeHost::pageFrame(ack, {item(3)}); }},
        {"a refused acknowledgement",
         [](const FakeHost::Request& ack) {
             return FakeHost::replyFrame(ack, {{"id", ack.id}, {"ok", false}});
         }},
        {"kind 3 on the attention connection",
         [](const FakeHost::Request& ack) { return FakeHost::eventFrame(ack, Bytes{1}); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.acceptAttention();
        host_.on("attention.ack", [&c](const FakeHost::Request& r) {
            FakeHost::Action action;
            action.reply = c.frame(r);
            return action;
        });
        auto stream = pages();
        // The acknowledgement succeeds in every case, because its reply is judged by the stream's
        // reader; the failure shows in the next read.
        ASSERT_EQ(ack(1), "ok");
        auto end = nextNow(stream);
        EXPECT_EQ(end.outcome, "wrongResponse");
        EXPECT_FALSE(end.value);
    }
}

TEST_F(AttentionSubscriptionTest, SilentHostEndsTheStreamWithTimedOut) {
    host_.acceptAttention();
    std::vector<bool> reports;
    auto stream = run([&] {
        return local_client::attention::attentionPages(
            *client_, std::nullopt, false, {},
            [&](bool responding) { reports.push_back(responding); });
    });
    auto end = next(stream);
    // At most 40 steps of 5 s, or 200 s of virtual time, are allowed for the stream to give up.
    for (int i = 0; i < 40 && !end->done; ++i) {
        // Waits for a sleeper before moving the clock, because an advance made while nothing
        // sleeps would not wake a wait that starts after it.
        runUntil([&] { return clock_.sleeperCount() > 0 || end->done; });
        clock_.advance(5s);
        runFor(5ms);
    }
    runUntil([&] { return end->done; });
    EXPECT_EQ(end->outcome, "timedOut");
    // The report that the host isn't responding comes once, and no report of true comes before it.
    EXPECT_EQ(reports, std::vector<bool>{false});
    EXPECT_TRUE(host_.waitForClose(host_.lastRequest("attention.subscribe")->connection));
}

TEST_F(AttentionSubscriptionTest, SecondStreamEndsTheFirstBeforeItsOwnTaskStarts) {
    host_.acceptAttention([](const FakeHost::Request& r) {
        // The connection's number serves as the item id, so a page reveals which subscription it
        // came from.
        return std::vector<LocalCoreFrame>{FakeHost::pageFrame(r, {item(r.connection)})};
    });
    auto first = pages();
    ASSERT_TRUE(nextNow(first).value);
    const std::size_t firstConnection = host_.lastRequest("attention.subscribe")->connection;
    auto firstEnd = next(first);

    auto second = pages();
    // By the time the second stream is handed out the first one's task has ended.
    runUntil([&] { return firstEnd->done; });
    EXPECT_TRUE(firstEnd->done);
    EXPECT_FALSE(firstEnd->value);
    EXPECT_TRUE(host_.waitForClose(firstConnection));
    auto page = nextNow(second);
    ASSERT_TRUE(page.value);
    // An id other than the first connection's shows that the second stream reads from its own
    // connection.
    EXPECT_NE(page.value->attention[0].id, firstConnection);
    EXPECT_EQ(host_.requestCount("attention.subscribe"), 2u);
}

TEST_F(AttentionSubscriptionTest, StoppingEndsTheSubscriptionAndAcknowledgingThenIsDisconnected) {
    // Nothing to stop, nothing to acknowledge.
    EXPECT_EQ(
        failureOf([&] { run([&] { return local_client::attention::stopAttention(*client_); }); }),
        "ok");
    EXPECT_EQ(ack(1), "disconnected");

    host_.acceptAttention();
    auto stream = pages();
    ASSERT_TRUE(arrived("attention.subscribe", 1));
    // The host can see the subscribe request before the client is ready to acknowledge on that
    // connection, so the call is repeated until it succeeds.
    runUntil([&] { return ack(0) == "ok"; });
    run([&] { return local_client::attention::stopAttention(*client_); });
    EXPECT_EQ(ack(2), "disconnected");
    auto end = nextNow(stream);
    EXPECT_FALSE(end.value);
    EXPECT_TRUE(host_.waitForClose(host_.lastRequest("attention.subscribe")->connection));
}

TEST_F(AttentionSubscriptionTest, DisconnectEndsBothSubscriptions) {
    host_.acceptAttention();
    auto stream = pages();
    ASSERT_TRUE(arrived("attention.subscribe", 1));
    auto client = client_;
    bool opened = false;
    // Opens the watch's subscription and then waits on a receive, so the disconnect meets a reader
    // that is in the middle of its work.
    auto reader = [client, &opened](Uuid id) -> Awaitable<void> {
        auto subscription = co_await client->openSubscription(id);
        opened = true;
        co_await subscription.connection->receive();
    };
    run([&] { return client_->startWatching(reader); });
    runUntil([&] { return opened; });

    run([&] { return client_->disconnect(); });
    auto end = nextNow(stream);
    EXPECT_FALSE(end.value);
    EXPECT_EQ(ack(1), "disconnected");
    auto watch = run([&] { return client_->watchState(); });
    EXPECT_FALSE(watch.watchID);
    EXPECT_FALSE(watch.subscribed);
    EXPECT_FALSE(watch.reading);
}

TEST_F(AttentionSubscriptionTest, BootstrapIsAskedOnlyForTheWholeHostsCatalogWhenOffered) {
    // The bootstrap is asked for when all four conditions hold. The first row meets them and each
    // other row breaks exactly one, so every condition is shown to count by itself.
    struct Case {
        const char* name;
        bool offered;
        bool scoped;
        bool catalog;
        bool handler;
        bool asks;
    } cases[] = {
        {"offered, whole host, catalog, handler", true, false, true, true, true},
        {"not offered", false, false, true, true, false},
        {"scoped", true, true, true, true, false},
        {"no catalog", true, false, false, true, false},
        {"no handler", true, false, true, false, false},
    };
    const CoreSessionTarget scope{CoreIdentity::fromHex(kHost),
                                  CoreIdentity::fromHex(std::string(32, 'b')),
                                  CoreIdentity::fromHex(std::string(32, 'c'))};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.on("hello", [&c](const FakeHost::Request& r) {
            auto fields = FakeHost::helloFields();
            if (c.offered)
                fields["capabilities"] = boost::json::array{"attention_bootstrap_v1"};
            return FakeHost::ok(r, fields);
        });
        // The host adds the bootstrap to every reply, asked for or not, so the rows differ in what
        // the client requests and not in what it is given.
        host_.on("attention.subscribe", [](const FakeHost::Request& r) {
            boost::json::object bootstrap{
                {"host", kHost},
                {"sessions", boost::json::array{session('1'), session('2')}},
                {"can_control", true},
                {"overview_revision", 4}};
            return FakeHost::ok(r, {{"bootstrap", bootstrap}});
        });
        std::vector<std::optional<CoreAttentionBootstrap>> handed;
        local_client::attention::OnBootstrap handler;
        if (c.handler)
            handler = [&](std::optional<CoreAttentionBootstrap> b) -> Awaitable<void> {
                handed.push_back(std::move(b));
                co_return;
            };
        const std::size_t before = host_.requestCount("attention.subscribe");
        auto stream = pages(c.scoped ? std::optional(scope) : std::nullopt, c.catalog, handler);
        ASSERT_TRUE(arrived("attention.subscribe", before + 1));
        auto request = host_.lastRequest("attention.subscribe");
        EXPECT_EQ(request->body.contains("bootstrap"), c.asks);
        EXPECT_EQ(request->body.contains("overview_revision"), c.catalog);
        EXPECT_EQ(request->body.contains("target"), c.scoped);
        // A handler that was given is called once in each row; where nothing was asked for it
        // receives an empty optional, and so learns that no list is coming.
        if (c.handler) {
            runUntil([&] { return handed.size() == 1; });
            ASSERT_EQ(handed.size(), 1u);
            EXPECT_EQ(handed[0].has_value(), c.asks);
        }
        // The handler holds a reference to handed, which dies with this turn, so the subscription
        // has to end first.
        run([&] { return local_client::attention::stopAttention(*client_); });
        stream->cancel();
    }
    // Only the one that asked stored the list's sessions.
    auto saved = run([&] {
        return database_->run([](storage::CoreConversationDatabase& d) {
            return storage::commands::savedSessions(d).size();
        });
    });
    EXPECT_EQ(saved, 2u);
}

TEST_F(AttentionSubscriptionTest, BadBootstrapEndsTheStreamAndSavesNothing) {
    host_.on("hello", [](const FakeHost::Request& r) {
        auto fields = FakeHost::helloFields();
        fields["capabilities"] = boost::json::array{"attention_bootstrap_v1"};
        return FakeHost::ok(r, fields);
    });
    host_.on("attention.subscribe", [](const FakeHost::Request& r) {
        // 32 capital A's stand where the host's own identity is expected. The list holds one
        // session, so saving it in spite of the wrong host would make the count at the end 1.
        std::string upper(32, 'A');
        boost::json::object bootstrap{{"host", upper},
                                      {"sessions", boost::json::array{session('1')}},
                                      {"can_control", false},
                                      {"overview_revision", 4}};
        return FakeHost::ok(r, {{"bootstrap", bootstrap}});
    });
    bool handed = false;
    auto stream =
        pages(std::nullopt, true, [&](std::optional<CoreAttentionBootstrap>) -> Awaitable<void> {
            handed = true;
            co_return;
        });
    auto end = nextNow(stream);
    EXPECT_EQ(end.outcome, "wrongResponse");
    EXPECT_FALSE(handed);
    auto saved = run([&] {
        return database_->run([](storage::CoreConversationDatabase& d) {
            return storage::commands::savedSessions(d).size();
        });
    });
    EXPECT_EQ(saved, 0u);
}

// A host that offers the bootstrap and answers the subscription with `bootstrap` as it is.
void offerBootstrap(FakeHost& host, boost::json::value bootstrap) {
    host.on("hello", [](const FakeHost::Request& r) {
        return FakeHost::hello(r, {"attention_bootstrap_v1"});
    });
    host.on("attention.subscribe", [bootstrap = std::move(bootstrap)](const FakeHost::Request& r) {
        boost::json::object fields;
        if (!bootstrap.is_null())
            fields["bootstrap"] = bootstrap;
        return FakeHost::ok(r, fields);
    });
}

// Turns n into 32 lower-case hex digits padded with zeros: 0 gives 31 zeros and a 1, and 127 ends
// in 80. Adding 1 keeps the all-zero identity out of the list, and the 33rd character holds the
// terminator.
std::string numberedSession(std::size_t n) {
    char session[33];
    std::snprintf(session, sizeof session, "%032zx", n + 1);
    return session;
}

TEST_F(AttentionSubscriptionTest, TheBootstrapIsCheckedWholeBeforeAnythingIsSaved) {
    auto sessions = [](std::size_t count) {
        boost::json::array list;
        for (std::size_t n = 0; n < count; ++n)
            list.push_back(FakeHost::sessionEntry(numberedSession(n)));
        return list;
    };
    // Builds a complete bootstrap around the list and then applies more to it: a null removes a
    // field, and another value replaces or adds one. A next_after of 0 is thus added to a
    // bootstrap that had no cursor, while an overview_revision of 0 replaces the 4.
    auto bootstrap = [&](boost::json::array list, boost::json::object more = {}) {
        boost::json::object b{{"host", kHost},
                              {"sessions", std::move(list)},
                              {"can_control", true},
                              {"overview_revision", 4}};
        for (auto& [key, value] : more) {
            if (value.is_null())
                b.erase(key);
            else
                b[key] = value;
        }
        return boost::json::value(std::move(b));
    };
    // saved is the number of sessions left in the database, and each refused case expects 0. For
    // 129 sessions that means the first 128 aren't kept either. A missing bootstrap fails in
    // decoding and so gives pelko.json, while values that decode but break a rule give
    // wrongResponse.
    struct Case {
        const char* why;
        boost::json::value bootstrap;
        std::string outcome;
        std::size_t saved;
    } cases[] = {
        {"128 sessions", bootstrap(sessions(128)), "ok", 128},
        {"129 sessions", bootstrap(sessions(129)), "wrongResponse", 0},
        {"an empty list with a next page", bootstrap({}, {{"next_after", 3}}), "wrongResponse", 0},
        {"a next page of 0", bootstrap(sessions(1), {{"next_after", 0}}), "wrongResponse", 0},
        {"revision 0", bootstrap(sessions(1), {{"overview_revision", 0}}), "wrongResponse", 0},
        {"one target twice", bootstrap(boost::json::array{session('1'), session('1')}),
         "wrongResponse", 0},
        {"no bootstrap", nullptr, "pelko.json", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        run([&] {
            // Empties the table, or the 128 sessions saved by the first case would be counted in
            // the cases after it.
            return database_->run([](storage::CoreConversationDatabase& d) {
                {
                    auto statement = d.database().prepare("DELETE FROM saved_sessions");
                    d.database().step(statement);
                }
                d.database().releaseSharedLock();
            });
        });
        offerBootstrap(host_, c.bootstrap);
        std::optional<CoreAttentionBootstrap> handed;
        auto stream = pages(std::nullopt, true,
                            [&](std::optional<CoreAttentionBootstrap> b) -> Awaitable<void> {
                                handed = std::move(b);
                                co_return;
                            });
        if (c.outcome == "ok") {
            // The handler runs after the save, so once handed is set the count read below is
            // final.
            runUntil([&] { return handed.has_value(); });
            ASSERT_TRUE(handed);
            EXPECT_EQ(handed->sessions.size(), c.saved);
            run([&] { return local_client::attention::stopAttention(*client_); });
        } else {
            EXPECT_EQ(nextNow(stream).outcome, c.outcome);
            EXPECT_FALSE(handed);
        }
        stream->cancel();
        auto saved = run([&] {
            return database_->run([](storage::CoreConversationDatabase& d) {
                return storage::commands::savedSessions(d).size();
            });
        });
        EXPECT_EQ(saved, c.saved);
    }
}

TEST_F(AttentionSubscriptionTest, ASubscriptionReplacedWhileItsListIsSavedNeverCallsItsHandler) {
    offerBootstrap(host_, boost::json::object{{"host", kHost},
                                              {"sessions", boost::json::array{session('1')}},
                                              {"can_control", true},
                                              {"overview_revision", 4}});
    // Before the host answers the first subscription, the database is held busy, so the list's
    // save waits until the subscription has been replaced. The state outlives the test body:
    // the host may still answer the second subscription while the fixture shuts the client down.
    struct Hold {
        // used picks out the first request, holding reports that the busy job has the database,
        // and release lets it go. They are atomic because the job runs on the pool while the test
        // and the host's handler use the same flags.
        std::atomic<bool> release = false;
        std::atomic<bool> holding = false;
        std::atomic<bool> used = false;
    };
    auto hold = std::make_shared<Hold>();
    host_.on("attention.subscribe", [hold, this](const FakeHost::Request& r) {
        // exchange returns the earlier value, so the first subscription takes this branch and the
        // second is answered without it.
        if (!hold->used.exchange(true)) {
            auto busy = [hold](storage::CoreConversationDatabase&) {
                hold->holding = true;
                while (!hold->release)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            };
            asio::co_spawn(pool_, database_->run(busy), asio::detached);
            // The reply is held back until the job is running. If it went out sooner, the client's
            // save could get to the database first and the handler would be called.
            while (!hold->holding)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return FakeHost::ok(
            r, {{"bootstrap", boost::json::object{{"host", kHost},
                                                  {"sessions", boost::json::array{session('1')}},
                                                  {"can_control", true},
                                                  {"overview_revision", 4}}}});
    });
    bool handed = false;
    auto first =
        pages(std::nullopt, true, [&](std::optional<CoreAttentionBootstrap>) -> Awaitable<void> {
            handed = true;
            co_return;
        });
    ASSERT_TRUE(arrived("attention.subscribe", 1));
    runFor(std::chrono::milliseconds(50));
    auto end = next(first);
    // A second subscription takes the id; it asks for no bootstrap.
    auto second = start([&] {
        return local_client::attention::attentionPages(*client_, std::nullopt, false, {}, {}, {});
    });
    runFor(std::chrono::milliseconds(50));
    hold->release = true;
    runUntil([&] { return end->done && second->done(); });
    // Being replaced shows as cancelled, and the handler must stay uncalled even though the list
    // itself was valid.
    EXPECT_EQ(end->outcome, "cancelled");
    EXPECT_FALSE(handed);
    run([&] { return local_client::attention::stopAttention(*client_); });
}

} // namespace
} // namespace pelko::test_support
