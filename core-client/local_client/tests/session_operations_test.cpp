#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-storage/sqlite/core_database_error.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
namespace analytics = CoreAnalyticsContract;

class SessionOperationsTest : public ReservedCommandFixture {
  protected:
    void acceptStarts() {
        // The receipt of a start names the started session.
        host_.on("session.start", [](const FakeHost::Request& r) {
            boost::json::object more;
            if (!r.body.contains("target"))
                more["target"] = FakeHost::target("d", "e");
            return receipt(r, "dispatched", 0, more);
        });
    }
    std::size_t savedCount() {
        return run([&] { return client_->sessionRecords(); }).size();
    }
    // The hellos that ask what the host offers, not the greetings of a connection.
    std::size_t plainHellos() {
        auto all = host_.requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& r) {
            return r.op == "hello" && !r.body.contains("compatibility");
        }));
    }
    std::size_t events(analytics::Event kind) {
        auto all = ReservedCommandFixture::events();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [kind](const auto& e) { return e.kind == kind; }));
    }
};

TEST_F(SessionOperationsTest, AListingIsSavedInBatchesAndReturnedWhole) {
    host_.on("session.list",
             [](const FakeHost::Request& r) { return FakeHost::sessionList(r, 300); });
    auto sessions = run([&] { return client_->listSessions(); });
    ASSERT_EQ(sessions.size(), 300u);
    auto saved = run([&] { return client_->sessionRecords(); });
    EXPECT_EQ(saved, sessions);
}

TEST_F(SessionOperationsTest, LaterListingsSaveWhatChanged) {
    // Each step lists the sessions of `entries` after `before` ran; afterwards every listed
    // session's saved record is the one of its listed value.
    auto entry = [](const char* session, const char* state) {
        auto e = FakeHost::sessionEntry(session);
        e["state"] = state;
        return e;
    };
    struct Step {
        const char* name;
        boost::json::array entries;
        std::function<void()> before;
    };
    const std::vector<Step> steps = {
        {"first listing", {entry("1", "running"), entry("2", "running"), entry("3", "idle")}, {}},
        {"unchanged", {entry("1", "running"), entry("2", "running"), entry("3", "idle")}, {}},
        {"one state changed", {entry("1", "running"), entry("2", "idle"), entry("3", "idle")}, {}},
        {"reordered, one gone, one new",
         {entry("4", "running"), entry("3", "idle"), entry("2", "idle"), entry("1", "running")},
         {}},
        {"changed back", {entry("1", "running"), entry("2", "running")}, {}},
        // Another writer changed a saved record: the listing restores the listed value even
        // though the entry itself did not change since the last listing.
        {"saved elsewhere in between",
         {entry("1", "running"), entry("2", "running")},
         [&] {
             auto other = LocalCoreSession::fromJSON(entry("1", "stopped"), {});
             run([&] { return client_->saveListedSessions({other}); });
         }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        if (step.before)
            step.before();
        host_.on("session.list", [entries = step.entries](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"sessions", entries}});
        });
        auto sessions = run([&] { return client_->listSessions(); });
        ASSERT_EQ(sessions.size(), step.entries.size());
        auto saved = run([&] { return client_->sessionRecords(); });
        for (const auto& session : sessions) {
            auto found = std::find_if(saved.begin(), saved.end(),
                                      [&](const auto& s) { return s.target == session.target; });
            ASSERT_NE(found, saved.end());
            EXPECT_EQ(*found, session);
        }
    }
}

TEST_F(SessionOperationsTest, AFailingBatchLeavesTheEarlierOnesSaved) {
    // A record too long for the store in the third batch fails the call after the first two
    // batches (256 sessions) were saved.
    host_.on("session.list", [](const FakeHost::Request& r) {
        auto action = FakeHost::sessionList(r, 300);
        auto body =
            boost::json::parse(std::string(action.reply->body.begin(), action.reply->body.end()))
                .as_object();
        body["sessions"].as_array()[260].as_object()["project"] = std::string(70'000, 'p');
        body.erase("id");
        body.erase("ok");
        return FakeHost::ok(r, body);
    });
    EXPECT_EQ(failureOf([&] { run([&] { return client_->listSessions(); }); }),
              "CoreDatabaseError");
    EXPECT_EQ(savedCount(), 256u);
}

TEST_F(SessionOperationsTest, AListingWithASessionOfAnotherHostSavesNothing) {
    host_.on("session.list", [](const FakeHost::Request& r) {
        return FakeHost::ok(
            r, {{"sessions", boost::json::array{FakeHost::sessionEntry("1"),
                                                {{"target", FakeHost::target("2", "c", "e")},
                                                 {"provider", "codex"},
                                                 {"project", "/p"},
                                                 {"state", "running"},
                                                 {"cursor", 0}}}}});
    });
    EXPECT_EQ(failureOf([&] { run([&] { return client_->listSessions(); }); }), "wrongResponse");
    EXPECT_EQ(savedCount(), 0u);
    host_.on("session.list", [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    EXPECT_EQ(failureOf([&] { run([&] { return client_->listSessions(); }); }), "wrongResponse");
}

TEST_F(SessionOperationsTest, StartRequestsTable) {
    using Start = LocalCoreClient::SessionStart;
    struct Row {
        const char* why;
        std::function<void(Start&)> edit;
        bool offersSettings;
        const char* expected;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        bool asksHello;
    };
    const std::vector<Row> rows = {
        {"terminal sends no provider",
         [](Start& s) { s.provider = "terminal"; },
         false,
         "ok",
         {"id", "op", "command_id"},
         {"provider", "settings"},
         false},
        {"all-absent settings send neither settings nor hello",
         [](Start& s) { s.settings = CoreProviderSettings{}; },
         false,
         "ok",
         {"provider"},
         {"settings"},
         false},
        {"a model of 257 bytes is refused before sending",
         [](Start& s) {
             s.settings = CoreProviderSettings{std::string(257, 'm'), {}, {}, {}, {}};
         },
         true,
         "refused:InvalidProviderSettings",
         {},
         {},
         false},
        {"settings on a host without them",
         [](Start& s) {
             s.settings = CoreProviderSettings{"m1", {}, {}, {}, {}};
         },
         false,
         "refused:ProviderSettingsUpgradeRequired",
         {},
         {},
         true},
        {"settings on a host that takes them",
         [](Start& s) {
             s.settings = CoreProviderSettings{"m1", {}, {}, {}, {}};
         },
         true,
         "ok",
         {"settings"},
         {},
         true},
        {"a challenge answer without text sends neither key",
         [](Start& s) {
             s.challenge = Start::ChallengeAnswer{std::nullopt, "yes"};
         },
         false,
         "ok",
         {},
         {"challenge", "confirm"},
         false},
        {"a challenge answer with text sends both",
         [](Start& s) {
             s.challenge = Start::ChallengeAnswer{"word", "yes"};
         },
         false,
         "ok",
         {"challenge", "confirm"},
         {},
         false},
        {"an account choice without a pool",
         [](Start& s) {
             s.account = Start::AccountChoice{"acct", std::nullopt, 4};
             s.practice = true;
             s.startDefaults = true;
         },
         false,
         "ok",
         {"account_id", "account_revision", "practice", "start_defaults"},
         {"account_pool"},
         false},
        {"false flags are left out",
         [](Start&) {},
         false,
         "ok",
         {},
         {"practice", "start_defaults", "account_id", "target", "data"},
         false},
    };
    acceptStarts();
    run([&] { return client_->connect(); });
    for (const auto& row : rows) {
        const bool offers = row.offersSettings;
        host_.on("hello", [offers](const FakeHost::Request& r) {
            return offers ? FakeHost::hello(r, {"provider_settings_v1"})
                          : FakeHost::ok(r, FakeHost::helloFields());
        });
        Start start;
        start.commandID = Uuid::random();
        start.provider = "codex";
        row.edit(start);
        const std::size_t starts = host_.requestCount("session.start");
        const std::size_t hellos = plainHellos();
        EXPECT_EQ(failureOf([&] { run([&] { return client_->startSession(start); }); }),
                  row.expected)
            << row.why;
        EXPECT_EQ(plainHellos() - hellos, row.asksHello ? 1u : 0u) << row.why;
        const bool sent = std::string(row.expected) == "ok";
        EXPECT_EQ(host_.requestCount("session.start") - starts, sent ? 1u : 0u) << row.why;
        EXPECT_EQ(stored(start.commandID).has_value(), sent) << row.why;
        if (!sent)
            continue;
        auto request = host_.last("session.start");
        EXPECT_EQ(request.id, start.commandID.string()) << row.why;
        for (const auto& key : row.present)
            EXPECT_TRUE(request.body.contains(key)) << row.why << " " << key;
        for (const auto& key : row.absent)
            EXPECT_FALSE(request.body.contains(key)) << row.why << " " << key;
    }
}

TEST_F(SessionOperationsTest, StartTotalsItsDataInBytes) {
    acceptStarts();
    LocalCoreClient::SessionStart start;
    start.commandID = Uuid::random();
    start.provider = "codex";
    start.data = "é!";
    start.target = target();
    auto command = run([&] { return client_->startSession(start); });
    EXPECT_EQ(command.lifecycle.total, 3u);
    EXPECT_EQ(host_.last("session.start").body.at("target"),
              boost::json::value(FakeHost::target("b", "c")));
}

TEST_F(SessionOperationsTest, InputAndControlRequests) {
    for (const char* op :
         {"session.input", "session.stop", "session.resize", "session.kill", "session.interrupt"})
        host_.on(op, [](const FakeHost::Request& r) {
            return receipt(r, "dispatched", r.body.contains("data") ? 3 : 0);
        });
    auto input = run([&] {
        return client_->sessionInput(Uuid::random(), target(), "ls\n", std::string("sure"));
    });
    EXPECT_EQ(input.lifecycle.total, 3u);
    auto sent = host_.last("session.input");
    EXPECT_EQ(sent.body.at("data"), "ls\n");
    EXPECT_EQ(sent.body.at("confirm"), "sure");

    using Control = LocalCoreClient::Control;
    run([&] { return client_->sendControl(Uuid::random(), target(), Control::stop, 120, 40); });
    EXPECT_FALSE(host_.last("session.stop").body.contains("columns"));
    EXPECT_FALSE(host_.last("session.stop").body.contains("rows"));
    auto resized = run(
        [&] { return client_->sendControl(Uuid::random(), target(), Control::resize, 120, 40); });
    EXPECT_EQ(resized.operation, "session.resize");
    EXPECT_EQ(host_.last("session.resize").body.at("columns"), 120);
    EXPECT_EQ(host_.last("session.resize").body.at("rows"), 40);
    run([&] { return client_->sendControl(Uuid::random(), target(), Control::kill); });
    run([&] { return client_->sendControl(Uuid::random(), target(), Control::interrupt); });
    EXPECT_EQ(host_.requestCount("session.kill") + host_.requestCount("session.interrupt"), 2u);
}

TEST_F(SessionOperationsTest, ReceiptLookups) {
    host_.on("session.input", [](const FakeHost::Request& r) { return receipt(r, "pending", 0); });
    auto command = run([&] { return client_->sessionInput(Uuid::random(), target(), "ls\n"); });
    ASSERT_NE(command.lifecycle.state, CoreCommand::State::dispatched);
    ASSERT_NE(command.lifecycle.state, CoreCommand::State::failed);
    clearEvents();

    // The host's receipt names the command's session.
    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return receipt(r, "dispatched", 3, {{"target", FakeHost::target("b", "c")}});
    });
    auto found = run([&] { return client_->commandReceipt(command, 10'000); });
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.command.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(host_.last("command.receipt").body.at("wait_ms"), 3000);
    EXPECT_EQ(host_.last("command.receipt").body.at("command_id"),
              boost::json::value(command.id.string()));
    EXPECT_EQ(events(analytics::Event::receiptResolved), 1u);
    EXPECT_EQ(stored(command.id)->lifecycle.state, CoreCommand::State::dispatched);

    // Looking it up again resolves nothing new.
    run([&] { return client_->lookUpReceipt(found.command, 0); });
    EXPECT_EQ(host_.last("command.receipt").body.at("wait_ms"), 0);
    EXPECT_EQ(events(analytics::Event::receiptResolved), 1u);

    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "not_found"}});
    });
    auto missing = run([&] { return client_->commandReceipt(command, 5); });
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.command.lifecycle.state, command.lifecycle.state);

    // A command of another host is refused before anything is sent.
    CorePendingCommand foreign = command;
    foreign.host = identity('e');
    const std::size_t sent = host_.requestCount("command.receipt");
    EXPECT_EQ(failureOf([&] { run([&] { return client_->commandReceipt(foreign, 5); }); }),
              "wrongResponse");
    EXPECT_EQ(host_.requestCount("command.receipt"), sent);
}

TEST_F(SessionOperationsTest, StoredCommandLists) {
    EXPECT_TRUE(run([&] { return client_->hostPendingCommands(); }).empty());
    host_.on("session.input",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 3); });
    auto first = run([&] { return client_->sessionInput(Uuid::random(), target(), "ls\n"); });
    auto second = run([&] { return client_->sessionInput(Uuid::random(), target(), "pw\n"); });
    auto mine = run([&] { return client_->hostPendingCommands(); });
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0].id, first.id);
    EXPECT_EQ(mine[1].id, second.id);
    EXPECT_EQ(run([&] { return client_->allPendingCommands(); }).size(), 2u);
}

} // namespace
} // namespace pelko
