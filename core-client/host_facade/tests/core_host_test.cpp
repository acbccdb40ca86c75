/*
 * Exercises the CoreHost facade against a fake host: closing, handing out sessions, starting them,
 * reading saved ones, connection paths, receipts and permission challenges. The fixture supplies
 * the io_context, the client and the host; a test registers handlers by request name, runs a
 * facade call to its end and then looks at the answer, at the requests the host got, or at the
 * facade's bookkeeping. Handlers capture locals by reference, so those locals must live as long as
 * requests can come in. Tests about overlap start several coroutines first and then run them
 * together.
 */
#include "core-client/host_facade/core_host.h"
#include "core-client/local_client/local_core_host_controls.h"
#include "core-client/local_client/local_core_path.h"
#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

class CoreHostTest : public ReservedCommandFixture {
  protected:
    // The override hides the fixture's own SetUp, which therefore has to be called here before the
    // facade is made on its client.
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        host_facade_ = CoreHost::make(io_.get_executor(), client_);
    }
    // Takes a snapshot through the facade, so it shows the bookkeeping as of that call and doesn't
    // follow later changes.
    CoreHost::Bookkeeping books() {
        return run([&] { return host_facade_->bookkeeping(); });
    }
    // Coroutines that outlive the lambdas starting them are members: their frames copy what
    // they use.
    async::Awaitable<void> readBooks(std::optional<CoreHost::Bookkeeping>* out) {
        *out = co_await host_facade_->bookkeeping();
    }
    // Drops the session it gets, since the test that uses it looks at the outcome alone.
    async::Awaitable<void> openOnly(CoreSessionTarget at) {
        co_await host_facade_->openSession(at);
    }
    // A start's receipt names the new session.
    static FakeHost::Action started(const FakeHost::Request& r) {
        // A launch that asked for a target already knows its session, so the receipt adds none;
        // otherwise the fake host picks target 5.
        if (r.body.contains("target"))
            return receipt(r, "dispatched", 0);
        return receipt(r, "dispatched", 0, {{"target", encodeSessionTarget(target('5'))}});
    }
    std::shared_ptr<CoreHost> host_facade_;
};

TEST_F(CoreHostTest, OverlappingClosesRunOneTaskAndRenewTheGenerationOnce) {
    const Uuid before = books().generation;
    auto first = start([&] { return host_facade_->close(); });
    auto second = start([&] { return host_facade_->close(); });
    std::optional<CoreHost::Bookkeeping> during;
    // Started after both closes, so it reads the bookkeeping while the closing is still under way.
    auto read = start([&] { return readBooks(&during); });
    runUntil([&] { return first->done() && second->done() && read->done(); });
    ASSERT_TRUE(during);
    EXPECT_TRUE(during->closing);
    // The generation is renewed when a close begins, not when it ends; the check after it shows
    // that it isn't renewed again.
    EXPECT_NE(during->generation, before);
    const auto after = books();
    EXPECT_EQ(after.generation, during->generation) << "the second close changed nothing";
    EXPECT_FALSE(after.closing);
    EXPECT_EQ(*first->value, "ok");
    EXPECT_EQ(*second->value, "ok");
}

TEST_F(CoreHostTest, ACloseWhileASessionIsBeingOpenedWins) {
    auto opening = start([&] { return openOnly(target()); });
    auto closing = start([&] { return host_facade_->close(); });
    runUntil([&] { return opening->done() && closing->done(); });
    // The opening was started first and still loses: it ends as disconnected and leaves no
    // reference behind.
    EXPECT_EQ(*opening->value, "disconnected");
    EXPECT_EQ(books().references, 0u);

    // After the close the facade hands out sessions again, under the new generation.
    auto session = run([&] { return host_facade_->openSession(target()); });
    EXPECT_EQ(session->target(), target());
    EXPECT_NE(session->client(), client_) << "a client of its own";
    EXPECT_EQ(books().references, 1u);
}

TEST_F(CoreHostTest, ReleasedSessionsAreSkippedAndCompacted) {
    auto first = run([&] { return host_facade_->openSession(target('1')); });
    auto second = run([&] { return host_facade_->openSession(target('2')); });
    // Connected on purpose, because the last check would pass for a client that had never been
    // connected.
    run([&] { return second->client()->connect(); });
    // Drops the last owner. The facade doesn't keep the session alive, but its entry stays in the
    // list, so references is 2 while alive is 1.
    first.reset();
    auto kept = books();
    EXPECT_EQ(kept.references, 2u);
    EXPECT_EQ(kept.alive, 1u);
    auto third = run([&] { return host_facade_->openSession(target('3')); });
    // Opening a session is what clears released entries: 2 entries, less the released one, plus
    // the new one, make 2 again.
    EXPECT_EQ(books().references, 2u) << "the released one is gone, the new one is added";
    run([&] { return host_facade_->close(); });
    EXPECT_EQ(books().references, 0u);
    EXPECT_FALSE(run([&] { return second->client()->state(); }).connected)
        << "the close disconnects every live session";
}

TEST_F(CoreHostTest, ALaunchBecomesItsRequestKeys) {
    // The mode is set here, yet the row for a confirmed challenge expects no mode key: the request
    // carries the challenge and the confirmation alone.
    CorePermissionChallenge confirmed{std::string(32, 'c'), "I agree", "bypass"};
    struct Row {
        const char* why;
        std::function<void(CoreSessionLaunch&)> change;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        std::uint64_t total;
    } rows[] = {
        {"a bare launch",
         [](auto&) {},
         {"executable", "project", "arguments", "provider"},
         {"data", "settings", "practice", "start_defaults", "target", "account_id", "challenge",
          "mode", "confirm"},
         0},
        {"a terminal",
         [](auto& l) { l.provider = CoreSessionLaunch::Provider::terminal; },
         {"executable", "project", "arguments"},
         {"provider"},
         0},
        {"a prompt", [](auto& l) { l.prompt = "h\u00e9llo"; }, {"data"}, {}, 6},
        {"a practice launch", [](auto& l) { l.practice = true; }, {"practice"}, {}, 0},
        {"start defaults", [](auto& l) { l.startDefaults = true; }, {"start_defaults"}, {}, 0},
        {"a pool only",
         [](auto& l) {
             // No account, pool "p" and revision 3: the pool and the revision are sent, and the
             // missing account leaves its key out instead of sending null.
             l.accountSelection = CoreAccountLaunchSelection{std::nullopt, "p", 3};
         },
         {"account_pool", "account_revision"},
         {"account_id"},
         0},
        {"a confirmed challenge",
         [&](auto& l) { l.confirmed = confirmed; },
         {"challenge", "confirm"},
         {"mode"},
         0},
        {"a requested target", [](auto& l) { l.requestedTarget = target('9'); }, {"target"}, {}, 0},
        {"settings without fields",
         [](auto& l) { l.settings = CoreProviderSettings{}; },
         {},
         {"settings"},
         0},
    };
    for (const auto& row : rows) {
        std::optional<boost::json::object> sent;
        // Registered afresh for every row, because the handler writes to the `sent` of its own
        // round.
        host_.on("session.start", [&](const FakeHost::Request& r) {
            sent = r.body;
            return started(r);
        });
        CoreSessionLaunch launch;
        // Set before the row's change, so that the terminal row can replace it and the others send
        // a provider.
        launch.provider = CoreSessionLaunch::Provider::codex;
        row.change(launch);
        const Uuid id = Uuid::random();
        // Connecting first keeps the greeting of the connection itself out of the count taken
        // next.
        run([&] { return client_->connect(); });
        const std::size_t hellos = host_.requestCount("hello");
        auto command = run([&] { return host_facade_->startSession(launch, id); });
        // Stops the test here if no request arrived, since the lines below read through the
        // optional.
        ASSERT_TRUE(sent) << row.why;
        // The caller chooses the id, and the request must carry that same one.
        EXPECT_EQ(sent->at("id"), boost::json::value(id.string())) << row.why;
        for (const auto& key : row.present)
            EXPECT_TRUE(sent->contains(key)) << row.why << ": " << key;
        for (const auto& key : row.absent)
            EXPECT_FALSE(sent->contains(key)) << row.why << ": " << key;
        // The reserved send confirms its connection with one greeting; a launch without settings
        // adds none of its own.
        EXPECT_EQ(host_.requestCount("hello"), hellos + 1) << row.why;
        EXPECT_EQ(command.lifecycle.total, row.total) << row.why;
        if (launch.practice) {
            EXPECT_EQ(sent->at("practice"), true);
        }
    }
}

TEST_F(CoreHostTest, SettingsAreCheckedBeforeConnectingAndOfferedOnlyToAHostThatTakesThem) {
    CoreSessionLaunch launch;
    // Refused in this form; the effort set further down is what makes the settings valid.
    launch.settings = CoreProviderSettings{"opus", "", std::nullopt, std::nullopt, std::nullopt};
    host_.on("session.start", [&](const FakeHost::Request& r) { return started(r); });
    EXPECT_EQ(
        failureOf([&] { run([&] { return host_facade_->startSession(launch, Uuid::random()); }); }),
        "refused:InvalidProviderSettings");
    EXPECT_EQ(host_.connectionCount(), 0u) << "nothing is connected for bad settings";

    // The settings now pass the local check, so the refusal comes from the next one: the fake
    // host's usual greeting doesn't offer provider settings.
    launch.settings->effort = "high";
    EXPECT_EQ(
        failureOf([&] { run([&] { return host_facade_->startSession(launch, Uuid::random()); }); }),
        "refused:ProviderSettingsUpgradeRequired");
    // Both refusals come before the start request, so the host never sees a launch that lacks its
    // settings.
    EXPECT_EQ(host_.requestCount("session.start"), 0u);

    host_.on("hello", [](const FakeHost::Request& r) {
        auto fields = FakeHost::helloFields();
        // This capability is what lets the settings through; the launch is the same as the one
        // just refused.
        fields["capabilities"] = boost::json::array{"provider_settings_v1"};
        return FakeHost::ok(r, fields);
    });
    std::optional<boost::json::object> sent;
    host_.on("session.start", [&](const FakeHost::Request& r) {
        sent = r.body;
        return started(r);
    });
    run([&] { return client_->connect(); });
    const std::size_t hellos = host_.requestCount("hello");
    run([&] { return host_facade_->startSession(launch, Uuid::random()); });
    EXPECT_EQ(host_.requestCount("hello"), hellos + 2) << "the settings' greeting and the send's";
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->at("settings").at("model"), "opus");
}

TEST_F(CoreHostTest, SavedSessionsOfOneHostInTheirSavedOrder) {
    auto saved = [](CoreSessionTarget at) {
        LocalCoreSession s;
        s.target = at;
        s.provider = "claude";
        s.project = "/p";
        s.state = "running";
        return s;
    };
    // Differs from the others in its host, and is saved between them to show that filtering leaves
    // the order of the rest alone.
    auto elsewhere = target('4');
    elsewhere.host = identity('e');
    run([&] {
        return local_client::saved_sessions::saveListedSessions(
            *client_, {saved(target('3')), saved(elsewhere), saved(target('1'))});
    });
    auto mine = run([&] { return host_facade_->savedSessions(target().host); });
    // Target 3 comes before target 1, as they were saved, so the result is not sorted by target.
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].target, target('3'));
    EXPECT_EQ(mine[1].target, target('1'));
    // A host without saved sessions gives an empty list and no error.
    EXPECT_TRUE(run([&] { return host_facade_->savedSessions(identity('f')); }).empty());
}

TEST_F(CoreHostTest, TheConnectionPathIsTheClientsUnchanged) {
    // A local socket client: no best path, so its notices end at once.
    auto path = run([&] { return host_facade_->connectionPath(); });
    EXPECT_EQ(path, run([&] { return local_client::path::path(*client_); }));
    EXPECT_EQ(path.kind, CoreConnectionPath::Kind::local);
    auto notices = host_facade_->pathChanges();
    // An empty value is how the stream of notices says that it has ended.
    EXPECT_FALSE(run([&] { return notices->next(); }).has_value());
}

TEST_F(CoreHostTest, AReceiptWaitIsCappedAtThreeSeconds) {
    // A pending receipt leaves the command unresolved, so there is something to ask about below.
    host_.on("host.rename", [&](const FakeHost::Request& r) { return receipt(r, "pending", 0); });
    auto command = run([&] {
        return local_client::host_controls::renameHost(*client_, "Studio", Uuid::random());
    });
    std::vector<std::int64_t> waits;
    host_.on("command.receipt", [&](const FakeHost::Request& r) {
        waits.push_back(r.body.at("wait_ms").to_number<std::int64_t>());
        // With this state the call reports nothing found and hands back the same command, which
        // can then be asked about again.
        return FakeHost::ok(r, {{"state", "not_found"}});
    });
    // The values lie around the cap: 2999 and 3000 pass through unchanged, while 3001 and 60000
    // are both sent as 3000.
    for (std::uint32_t wait : {2999u, 3000u, 3001u, 60000u}) {
        auto [updated, found] = run([&] { return host_facade_->receipt(command, wait); });
        EXPECT_FALSE(found);
        EXPECT_EQ(updated.id, command.id);
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{2999, 3000, 3000, 3000}));
    // No host given means the commands of every host. The command is still there, so four answers
    // of not_found didn't remove it.
    auto all = run([&] { return host_facade_->pendingCommands(std::nullopt); });
    EXPECT_EQ(all.size(), 1u);
    EXPECT_TRUE(run([&] { return host_facade_->pendingCommands(identity('e')); }).empty());
}

} // namespace
} // namespace pelko

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

// Needs nothing beyond the fixture, as the facade is made inside the test.
class CoreHostChallengeTest : public ReservedCommandFixture {};

TEST_F(CoreHostChallengeTest, AChallengeIsAskedThroughTheFacadesReadingInterface) {
    host_.on("permission.challenge", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                {"challenge", std::string(32, 'c')},
                                {"phrase", "Start in bypass"},
                                {"mode", "bypass"}});
    });
    // Held through the interface alone, so the call below can use nothing else of the facade; the
    // shared pointer keeps it alive.
    std::shared_ptr<CorePermissionChallenging> reader = CoreHost::make(io_.get_executor(), client_);
    const auto challenge = run([&] {
        return reader->permissionChallenge(
            CorePermissionMoment::start("claude", "/work/app", "bypass"));
    });
    EXPECT_EQ(challenge,
              (CorePermissionChallenge{std::string(32, 'c'), "Start in bypass", "bypass"}));
    // The three parts of the moment become the keys name, path and mode, in that order.
    const auto sent = host_.requestsOf("permission.challenge").back().body;
    EXPECT_EQ(sent.at("name"), "claude");
    EXPECT_EQ(sent.at("path"), "/work/app");
    EXPECT_EQ(sent.at("mode"), "bypass");
}

} // namespace
} // namespace pelko
