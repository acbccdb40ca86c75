/*
 * Runs the calls that start a session, send it input or a control, and look up a receipt against a
 * scripted host, and checks them from both ends. A test first sets how the host answers an
 * operation, then makes the call, then compares the request the host recorded with the returned
 * command and, in places, the stored one. Expected failures are compared as text through
 * failureOf, where "ok" stands for no failure. The host's request counts grow for the whole test,
 * so checks that must single out one call compare a count from before it with one from after.
 */
#include "core-client/local_client/testing/reserved_command_fixture.h"

#include <algorithm>
#include <atomic>
#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
namespace analytics = analytics_contract;

// Adds to the fixture a ready answer for starts and two counters over what has been recorded so
// far. Both counters read the full record at each call, so a caller who wants the effect of one
// step subtracts an earlier value.
class SessionOperationsTest : public ReservedCommandFixture {
  protected:
    void acceptStarts() {
        // The receipt of a start names the started session.
        host_.on("session.start", [](const FakeHost::Request& r) {
            // A target is added to the receipt only when the request brought none, as in the
            // table's starts. StartTotalsItsDataInBytes sends its own target, and then nothing is
            // added here.
            boost::json::object more;
            if (!r.body.contains("target"))
                more["target"] = FakeHost::target("d", "e");
            return receipt(r, "dispatched", 0, more);
        });
    }
    // The hellos that ask what the host offers, not the greetings of a connection.
    std::size_t plainHellos() {
        // Both kinds arrive under the op "hello", so the "compatibility" key is what tells a
        // greeting from a question.
        auto all = host_.requests();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& r) {
            return r.op == "hello" && !r.body.contains("compatibility");
        }));
    }
    // Hides the fixture's events(), which returns the whole list, so the call inside has to be
    // qualified.
    std::size_t events(analytics::Event kind) {
        auto all = ReservedCommandFixture::events();
        return static_cast<std::size_t>(std::count_if(
            all.begin(), all.end(), [kind](const auto& e) { return e.kind == kind; }));
    }
};

TEST_F(SessionOperationsTest, StartRequestsTable) {
    using Start = local_client::sessions::SessionStart;
    // One start and what must follow from it. The rows run in order on the same connected client,
    // so a row also shows that nothing from the rows before it leaks into its request.
    struct Row {
        const char* why;
        // Applied to a start that already has a random command ID and the provider "codex". A row
        // changes just what it is about.
        std::function<void(Start&)> edit;
        // Whether the host's hello lists provider_settings_v1 while this row runs.
        bool offersSettings;
        // The text from failureOf. "ok" also means that one request is sent and the command is
        // stored; other values mean neither happens.
        const char* expected;
        // Keys the request must have and, below, keys it must not have. They are looked at for
        // "ok" rows only, so refused rows leave both empty.
        std::vector<std::string> present;
        std::vector<std::string> absent;
        // Whether the start must ask the host what it offers first. Settings that hold a value
        // need this; a refusal of the settings themselves comes before it.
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
             // The host would accept settings here, yet no hello is expected: the length is
             // checked locally, so an invalid model costs no round trip.
             s.settings = CoreProviderSettings{std::string(257, 'm'), {}, {}, {}, {}};
         },
         true,
         "refused:InvalidProviderSettings",
         {},
         {},
         false},
        {"settings on a host without them",
         [](Start& s) {
             // The refusal follows a hello that lacks the capability, and the start itself is
             // never sent.
             s.settings = CoreProviderSettings{"m1", {}, {}, {}, {}};
         },
         false,
         "refused:ProviderSettingsUpgradeRequired",
         {},
         {},
         true},
        {"settings on a host that takes them",
         [](Start& s) {
             // The previous row has just asked the same question and got a no. This row expects a
             // hello of its own, so that earlier answer must not be reused.
             s.settings = CoreProviderSettings{"m1", {}, {}, {}, {}};
         },
         true,
         "ok",
         {"settings"},
         {},
         true},
        {"a challenge answer without text sends neither key",
         [](Start& s) {
             // The confirmation "yes" is set but must not travel alone: without the challenge text
             // both keys stay out.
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
             // The missing pool must be left out as a key, while the other parts of the choice are
             // still sent. The two flags appear because they are true; the next row covers them
             // when false.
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
    // Connecting before the loop lets the connection's greeting be answered before a row replaces
    // the host's hello handler.
    run([&] { return client_->connect(); });
    for (const auto& row : rows) {
        // Copied into the handler by value, because the host keeps the handler after this
        // iteration until another one replaces it.
        const bool offers = row.offersSettings;
        host_.on("hello", [offers](const FakeHost::Request& r) {
            return offers ? FakeHost::hello(r, {"provider_settings_v1"})
                          : FakeHost::ok(r, FakeHost::helloFields());
        });
        Start start;
        start.commandID = Uuid::random();
        start.provider = "codex";
        row.edit(start);
        // Counts from before this row. With five starts sent so far, for example, an "ok" row must
        // leave six and a refused one five.
        const std::size_t starts = host_.requestCount("session.start");
        const std::size_t hellos = plainHellos();
        EXPECT_EQ(failureOf([&] {
                      run([&] { return local_client::sessions::startSession(*client_, start); });
                  }),
                  row.expected)
            << row.why;
        EXPECT_EQ(plainHellos() - hellos, row.asksHello ? 1u : 0u) << row.why;
        // Sending and storing go together: a refused start must leave no stored command behind.
        const bool sent = std::string(row.expected) == "ok";
        EXPECT_EQ(host_.requestCount("session.start") - starts, sent ? 1u : 0u) << row.why;
        EXPECT_EQ(stored(start.commandID).has_value(), sent) << row.why;
        // Without this, last() would return the start of an earlier row and the key checks would
        // judge the wrong request.
        if (!sent)
            continue;
        auto request = host_.last("session.start");
        // The command ID doubles as the request ID, which ties the host's record to the stored
        // command.
        EXPECT_EQ(request.id, start.commandID.string()) << row.why;
        for (const auto& key : row.present)
            EXPECT_TRUE(request.body.contains(key)) << row.why << " " << key;
        for (const auto& key : row.absent)
            EXPECT_FALSE(request.body.contains(key)) << row.why << " " << key;
    }
}

// "é" takes two bytes in UTF-8 and "!" one, so the total is 3 although the text has two
// characters.
TEST_F(SessionOperationsTest, StartTotalsItsDataInBytes) {
    acceptStarts();
    local_client::sessions::SessionStart start;
    start.commandID = Uuid::random();
    start.provider = "codex";
    start.data = "é!";
    start.target = target();
    auto command = run([&] { return local_client::sessions::startSession(*client_, start); });
    EXPECT_EQ(command.lifecycle.total, 3u);
    EXPECT_EQ(host_.last("session.start").body.at("target"),
              boost::json::value(FakeHost::target("b", "c")));
}

TEST_F(SessionOperationsTest, InputAndControlRequests) {
    for (const char* op :
         {"session.input", "session.stop", "session.resize", "session.kill", "session.interrupt"})
        host_.on(op, [](const FakeHost::Request& r) {
            // Requests with data get 3, the byte length of "ls\n", which is the only data this
            // test sends. The controls carry none and get 0.
            return receipt(r, "dispatched", r.body.contains("data") ? 3 : 0);
        });
    auto input = run([&] {
        return local_client::sessions::sessionInput(*client_, Uuid::random(), target(), "ls\n",
                                                    std::string("sure"));
    });
    EXPECT_EQ(input.lifecycle.total, 3u);
    auto sent = host_.last("session.input");
    EXPECT_EQ(sent.body.at("data"), "ls\n");
    EXPECT_EQ(sent.body.at("confirm"), "sure");

    using Control = local_client::sessions::Control;
    // The size is passed to a stop on purpose: 120 and 40 must be dropped for this control and
    // sent only for a resize.
    run([&] {
        return local_client::sessions::sendControl(*client_, Uuid::random(), target(),
                                                   Control::stop, 120, 40);
    });
    EXPECT_FALSE(host_.last("session.stop").body.contains("columns"));
    EXPECT_FALSE(host_.last("session.stop").body.contains("rows"));
    auto resized = run([&] {
        return local_client::sessions::sendControl(*client_, Uuid::random(), target(),
                                                   Control::resize, 120, 40);
    });
    EXPECT_EQ(resized.operation, "session.resize");
    EXPECT_EQ(host_.last("session.resize").body.at("columns"), 120);
    EXPECT_EQ(host_.last("session.resize").body.at("rows"), 40);
    run([&] {
        return local_client::sessions::sendControl(*client_, Uuid::random(), target(),
                                                   Control::kill);
    });
    run([&] {
        return local_client::sessions::sendControl(*client_, Uuid::random(), target(),
                                                   Control::interrupt);
    });
    // Neither operation was sent earlier in this test, so the two calls above bring the sum to 2.
    EXPECT_EQ(host_.requestCount("session.kill") + host_.requestCount("session.interrupt"), 2u);
}

TEST_F(SessionOperationsTest, ReceiptLookups) {
    // A pending receipt leaves the command unresolved. The lookup below needs that, since a
    // command that was already dispatched would give it nothing to resolve.
    host_.on("session.input", [](const FakeHost::Request& r) { return receipt(r, "pending", 0); });
    auto command = run([&] {
        return local_client::sessions::sessionInput(*client_, Uuid::random(), target(), "ls\n");
    });
    ASSERT_NE(command.lifecycle.state, CoreCommand::State::dispatched);
    ASSERT_NE(command.lifecycle.state, CoreCommand::State::failed);
    // Drops what the input itself recorded, so the counts below belong to the lookups.
    clearEvents();

    // The host's receipt names the command's session.
    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return receipt(r, "dispatched", 3, {{"target", FakeHost::target("b", "c")}});
    });
    auto found =
        run([&] { return local_client::sessions::commandReceipt(*client_, command, 10'000); });
    EXPECT_TRUE(found.found);
    EXPECT_EQ(found.command.lifecycle.state, CoreCommand::State::dispatched);
    // The caller asked for 10'000 ms and 3000 is sent, so a long wait is cut down before it
    // reaches the host.
    EXPECT_EQ(host_.last("command.receipt").body.at("wait_ms"), 3000);
    EXPECT_EQ(host_.last("command.receipt").body.at("command_id"),
              boost::json::value(command.id.string()));
    // The move from unresolved to dispatched is reported once, and the stored copy changes along
    // with the returned one.
    EXPECT_EQ(events(analytics::Event::receiptResolved), 1u);
    EXPECT_EQ(stored(command.id)->lifecycle.state, CoreCommand::State::dispatched);

    // Looking it up again resolves nothing new.
    run([&] { return local_client::sessions::lookUpReceipt(*client_, found.command, 0); });
    // A wait of zero is sent as 0 and not left out.
    EXPECT_EQ(host_.last("command.receipt").body.at("wait_ms"), 0);
    EXPECT_EQ(events(analytics::Event::receiptResolved), 1u);

    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "not_found"}});
    });
    // Uses the command as it was before the first lookup. A receipt the host doesn't know is no
    // error: the call returns found as false and leaves the state it was given.
    auto missing =
        run([&] { return local_client::sessions::commandReceipt(*client_, command, 5); });
    EXPECT_FALSE(missing.found);
    EXPECT_EQ(missing.command.lifecycle.state, command.lifecycle.state);

    // A command of another host is refused before anything is sent.
    CorePendingCommand foreign = command;
    foreign.host = identity('e');
    // Taken after the three earlier lookups, so an equal count afterwards shows that the foreign
    // command sent nothing.
    const std::size_t sent = host_.requestCount("command.receipt");
    EXPECT_EQ(failureOf([&] {
                  run([&] { return local_client::sessions::commandReceipt(*client_, foreign, 5); });
              }),
              "wrongResponse");
    EXPECT_EQ(host_.requestCount("command.receipt"), sent);
}

} // namespace
} // namespace pelko
