#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/privacy/core_privacy_error.h"
#include "core-storage/privacy/core_privacy_gate.h"
#include "core/base/testing/quiet_fork.h"
#include "core/bytes/byte_helpers.h"

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using namespace std::chrono_literals;

using ReservedCommandTest = ReservedCommandFixture;

LocalCoreClient::ReservedHook failingHook() {
    return [](const CorePendingCommand&) -> async::Awaitable<void> {
        throw LocalCoreError::refused("HookFailed");
        co_return;
    };
}

TEST_F(ReservedCommandTest, TheRowReadsUncertainBeforeTheHostSeesTheCommand) {
    std::optional<CorePendingCommand> atHost;
    host_.on("session.input",
             [&](const FakeHost::Request& r) { return receipt(r, "dispatched", 12); });
    auto request = command("session.input");
    const Uuid id = *Uuid::parse(request.id);
    // The hook runs after the reservation, just before the send.
    LocalCoreClient::ReservedHook look = [&](const CorePendingCommand&) -> async::Awaitable<void> {
        auto rows = co_await database_->run([](storage::CoreConversationDatabase& d) {
            return storage::commands::pendingCommands(d, std::nullopt);
        });
        atHost = rows.at(0);
        EXPECT_EQ(host_.requestCount("session.input"), 0u);
    };
    auto result = send(request, 12, std::nullopt, std::nullopt, look);
    ASSERT_TRUE(atHost.has_value());
    EXPECT_EQ(atHost->lifecycle, CoreCommand(CoreCommand::State::uncertain, 0, 12));
    EXPECT_EQ(atHost->target, target());
    EXPECT_EQ(atHost->operation, "session.input");
    EXPECT_EQ(atHost->host, CoreIdentity::fromHex(FakeHost::hostIdentity()));
    EXPECT_EQ(result.command.lifecycle, CoreCommand(CoreCommand::State::dispatched, 12, 12));
    EXPECT_EQ(stored(id)->lifecycle, result.command.lifecycle);
    // The host sees the command id in canonical upper-case form.
    auto seen = host_.requests().back();
    EXPECT_EQ(seen.body.at("command_id").as_string(), id.string());
}

TEST_F(ReservedCommandTest, TheSameIdTwiceIsRefusedAndSendsNothing) {
    host_.on("device.approve",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    auto request = command("device.approve", std::nullopt);
    send(request);
    EXPECT_EQ(sendOutcome(request), "alreadyReserved");
    EXPECT_EQ(host_.requestCount("device.approve"), 1u);

    // Also after the first call failed once the row existed.
    auto again = command("device.approve", std::nullopt);
    EXPECT_EQ(sendOutcome(again, 0, std::nullopt, failingHook()), "refused:HookFailed");
    EXPECT_EQ(sendOutcome(again), "alreadyReserved");
    EXPECT_EQ(host_.requestCount("device.approve"), 1u);
    EXPECT_EQ(stored(*Uuid::parse(again.id))->lifecycle,
              CoreCommand(CoreCommand::State::failed, 0, 0));
}

TEST_F(ReservedCommandTest, FailuresAfterTheReservationSettleTheRowFailedAndSendNothing) {
    host_.on("session.input",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 4); });
    struct Row {
        const char* why;
        std::function<LocalCoreClient::ReservedHook()> hook;
        bool withPreparation;
        std::string outcome;
    } rows[] = {
        {"a failing hook", failingHook, false, "refused:HookFailed"},
        {"a disconnect in the hook",
         [this] {
             return [this](const CorePendingCommand&) -> async::Awaitable<void> {
                 co_await client_->disconnect();
             };
         },
         false, "disconnected"},
        {"a disconnect in the hook with a preparation",
         [this] {
             return [this](const CorePendingCommand&) -> async::Awaitable<void> {
                 co_await client_->disconnect();
             };
         },
         true, "disconnected"},
    };
    for (auto& row : rows) {
        std::optional<LocalCoreDispatchPreparation> preparation;
        if (row.withPreparation)
            preparation = prepare();
        auto request = command("session.input");
        EXPECT_EQ(sendOutcome(request, 4, preparation, row.hook()), row.outcome) << row.why;
        EXPECT_EQ(stored(*Uuid::parse(request.id))->lifecycle,
                  CoreCommand(CoreCommand::State::failed, 0, 4))
            << row.why;
    }
    EXPECT_EQ(host_.requestCount("session.input"), 0u);
}

TEST_F(ReservedCommandTest, AStepInTheReservationsTurnRunsAfterTheRowAndItsFailureSendsNothing) {
    host_.on("session.input",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 4); });
    auto sendWith = [&](const LocalCoreRequest& request, LocalCoreClient::ReservedHook hook,
                        LocalCoreClient::ReservedStep step) {
        return failureOf([&] {
            run([&] {
                auto body = [&] {
                    return client_->sendReservedOnStrand(request, 4, std::nullopt, std::nullopt,
                                                         hook, step);
                };
                return client_->onStrand(body);
            });
        });
    };
    std::vector<std::string> order;
    LocalCoreClient::ReservedHook hook = [&](const CorePendingCommand&) -> async::Awaitable<void> {
        order.push_back("hook");
        co_return;
    };
    // The step sees its own row as reserved, before the hook runs.
    std::optional<CoreCommand> seen;
    auto look = [&](storage::CoreConversationDatabase& d, const CorePendingCommand& command) {
        order.push_back("step");
        for (const auto& row : storage::commands::pendingCommands(d, std::nullopt))
            if (row.id == command.id)
                seen = row.lifecycle;
    };
    auto request = command("session.input");
    EXPECT_EQ(sendWith(request, hook, look), "ok");
    EXPECT_EQ(seen, CoreCommand(CoreCommand::State::uncertain, 0, 4));
    EXPECT_EQ(order, (std::vector<std::string>{"step", "hook"}));
    EXPECT_EQ(host_.requestCount("session.input"), 1u);

    // A failing step settles the row as failed; neither the hook nor the host sees anything.
    order.clear();
    auto fail = [](storage::CoreConversationDatabase&, const CorePendingCommand&) {
        throw LocalCoreError::refused("StepFailed");
    };
    auto failing = command("session.input");
    EXPECT_EQ(sendWith(failing, hook, fail), "refused:StepFailed");
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(stored(*Uuid::parse(failing.id))->lifecycle,
              CoreCommand(CoreCommand::State::failed, 0, 4));
    EXPECT_EQ(host_.requestCount("session.input"), 1u);
    // A second reservation of an id runs no step.
    EXPECT_EQ(sendWith(failing, hook, look), "alreadyReserved");
    EXPECT_TRUE(order.empty());
}

TEST_F(ReservedCommandTest, NoErasureCanBeginWhileTheCommandIsSent) {
    // What an erasure's first step meets: the database's own lease taken exclusively, which any
    // other owner's lease prevents. Given back at once when it succeeds.
    auto erasureLock = [](storage::CoreConversationDatabase& d) -> std::string {
        storage::CorePrivacyLease& own = d.database().privacyLease();
        try {
            own.upgradeForErasure();
        } catch (const storage::CorePrivacyError& e) {
            return e.errorCase() == storage::CorePrivacyErrorCase::busy ? "busy" : "other";
        }
        own.downgrade();
        return "free";
    };
    std::string whileSent;
    host_.on("device.approve", [&](const FakeHost::Request& r) {
        boost::asio::io_context io;
        whileSent = test_support::runCoroutine(io, [&] { return database_->run(erasureLock); });
        return receipt(r, "dispatched", 0);
    });
    send(command("device.approve", std::nullopt));
    EXPECT_EQ(whileSent, "busy");
    EXPECT_EQ(run([&] { return database_->run(erasureLock); }), "free");
}

TEST_F(ReservedCommandTest, TheGreetingGoesOutWhileTheLeaseWaitsAndARefusedLeaseSendsNothingMore) {
    host_.on("device.approve",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    EXPECT_EQ(sendOutcome(command("device.approve", std::nullopt)), "ok");
    const std::size_t greeted = host_.requestCount("hello");

    // With the database's executor held, the greeting is on the wire; the command waits.
    closeDatabase();
    auto first = command("device.approve", std::nullopt);
    auto pending = start([&] { return client_->sendReservedCommand(first, 0); });
    runUntil([&] { return host_.requestCount("hello") > greeted; });
    EXPECT_EQ(host_.requestCount("hello"), greeted + 1);
    runFor(std::chrono::milliseconds(50));
    EXPECT_FALSE(pending->done());
    EXPECT_EQ(host_.requestCount("device.approve"), 1u);
    openDatabase();
    runUntil([&] { return pending->done(); });
    EXPECT_EQ(pending->value, "ok");
    EXPECT_EQ(host_.requestCount("device.approve"), 2u);

    // An erasure holding the gate refuses the lease: its error stands, nothing is reserved or
    // sent after the greeting, and the connection serves the next command.
    auto hold = [](storage::CoreConversationDatabase& d) {
        d.database().privacyLease().upgradeForErasure();
    };
    auto release = [](storage::CoreConversationDatabase& d) {
        d.database().privacyLease().downgrade();
    };
    run([&] { return database_->run(hold); });
    auto refused = command("device.approve", std::nullopt);
    EXPECT_EQ(sendOutcome(refused), "CorePrivacyError");
    run([&] { return database_->run(release); });
    EXPECT_FALSE(stored(*Uuid::parse(refused.id)));
    EXPECT_EQ(host_.requestCount("hello"), greeted + 2);
    EXPECT_EQ(host_.requestCount("device.approve"), 2u);
    EXPECT_EQ(sendOutcome(command("device.approve", std::nullopt)), "ok");
    EXPECT_EQ(host_.requestCount("device.approve"), 3u);
}

// The confirming greeting that goes out ahead of a command's lease is recorded in the request
// trace as the command is, each under its own id.
TEST_F(ReservedCommandTest, TheConfirmingGreetingIsInTheRequestTraceWithTheCommand) {
    host_.on("device.approve",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    run([&] { return client_->connect(); });
    test_support::traceRequests();
    const std::size_t before = host_.requests().size();
    EXPECT_EQ(sendOutcome(command("device.approve", std::nullopt)), "ok");
    const auto all = host_.requests();
    const std::vector<FakeHost::Request> sent(all.begin() + static_cast<std::ptrdiff_t>(before),
                                              all.end());
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].op, "hello");
    EXPECT_EQ(test_support::untraced(sent), std::vector<std::string>{});
}

TEST_F(ReservedCommandTest, TheConfirmingGreetingChecksTheEndpointsBindingEveryTime) {
    host_.on("device.approve",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    const std::string endpoint = client_->endpoint();
    auto bindTo = [&](CoreIdentity host) {
        run([&] {
            return database_->run([&](storage::CoreConversationDatabase& d) {
                storage::commands::bindHost(d, host, endpoint, true);
            });
        });
    };
    EXPECT_EQ(sendOutcome(command("device.approve", std::nullopt)), "ok");
    // Another client moved the endpoint to another host meanwhile: nothing is reserved or sent
    // over the connection greeted before.
    bindTo(identity('e'));
    EXPECT_EQ(sendOutcome(command("device.approve", std::nullopt)), "replaced");
    EXPECT_EQ(storedCount(), 1u);
    EXPECT_EQ(host_.requestCount("device.approve"), 1u);
    bindTo(CoreIdentity::fromHex(FakeHost::hostIdentity()));
    EXPECT_EQ(sendOutcome(command("device.approve", std::nullopt)), "ok");
    EXPECT_EQ(host_.requestCount("device.approve"), 2u);
}

TEST_F(ReservedCommandTest, RequestsRefusedBeforeTheReservationStoreNothing) {
    host_.on("session.input",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    auto otherHost = target();
    otherHost.host = identity('e');
    auto notUuid = command("session.input");
    notUuid.id = "not-a-uuid";
    auto stale = command("session.input");
    struct Row {
        const char* why;
        LocalCoreRequest request;
        std::string outcome;
    } rows[] = {
        {"another host's target", command("session.input", otherHost), "wrongResponse"},
        {"an id that is no UUID", notUuid, "wrongResponse"},
    };
    for (auto& row : rows)
        EXPECT_EQ(sendOutcome(row.request), row.outcome) << row.why;

    auto preparation = prepare();
    run([&] { return client_->disconnect(); });
    EXPECT_EQ(sendOutcome(stale, 0, preparation), "refused:DispatchConnectionChanged");
    EXPECT_EQ(storedCount(), 0u);
    EXPECT_EQ(host_.requestCount("session.input"), 0u);
}

TEST_F(ReservedCommandTest, DigestsTheBodyAsSent) {
    std::vector<Bytes> bodies;
    host_.on("device.approve", [&](const FakeHost::Request& r) {
        bodies.push_back(r.frame.body);
        return receipt(r, "dispatched", 0);
    });
    // Without a digest: the encoded body with its "command_id"; two ids, two digests.
    auto first = command("device.approve", std::nullopt);
    auto second = command("device.approve", std::nullopt);
    auto a = send(first).command;
    auto b = send(second).command;
    EXPECT_EQ(a.digest, CoreDigest::sha256(bodies[0]));
    EXPECT_NE(a.digest, b.digest);

    // A body the core encoded is sent and digested as given, without a "command_id".
    auto encoded = command("device.approve", std::nullopt);
    std::string text = "{\"op\":\"device.approve\",\"id\":\"" + encoded.id + "\"}";
    encoded.coreEncodedBody = Bytes(text.begin(), text.end());
    auto c = send(encoded).command;
    EXPECT_EQ(bodies.back(), *encoded.coreEncodedBody);
    EXPECT_EQ(c.digest, CoreDigest::sha256(*encoded.coreEncodedBody));

    // A given digest is kept; one that is not 32 bytes stores nothing.
    Bytes given(32, 7);
    EXPECT_EQ(send(command("device.approve", std::nullopt), 0, given).command.digest, given);
    const auto before = storedCount();
    EXPECT_EQ(failureOf([&] { send(command("device.approve", std::nullopt), 0, Bytes(31, 7)); }),
              "wrongResponse");
    EXPECT_EQ(storedCount(), before);
}

TEST_F(ReservedCommandTest, AProcessKilledBetweenReservationAndSendLeavesTheRowUncertain) {
    auto request = command("session.input");
    const Uuid id = *Uuid::parse(request.id);
    const auto file = folder_.path() / "client.sqlite";
    const std::string socket = host_.path();
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        boost::asio::io_context io;
        boost::asio::thread_pool pool(1);
        auto database = test_support::runCoroutine(
            io, [&] { return storage::CoreConversationDatabase::open(pool.get_executor(), file); });
        auto client = LocalCoreClient::forSocketPath(io.get_executor(), socket, database);
        LocalCoreClient::ReservedHook die =
            [](const CorePendingCommand&) -> async::Awaitable<void> {
            ::kill(::getpid(), SIGKILL);
            co_return;
        };
        test_support::runCoroutine(
            io, [&] { return client->sendReservedCommand(request, 12, {}, {}, die); });
        ::_exit(3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(host_.requestCount("session.input"), 0u);
    auto row = stored(id);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->lifecycle, CoreCommand(CoreCommand::State::uncertain, 0, 12));

    // A later receipt lookup settles it.
    host_.on("command.receipt", [](const FakeHost::Request& r) {
        auto action = receipt(r, "dispatched", 12);
        return action;
    });
    LocalCoreRequest lookup("command.receipt", Uuid::random());
    lookup.commandID = id.string();
    lookup.target = LocalCoreTarget(target());
    auto reply = run([&] { return client_->sendRequest(lookup); });
    auto settled = run([&] { return client_->awaitReceipt(reply.response, *row); });
    EXPECT_EQ(settled.lifecycle, CoreCommand(CoreCommand::State::dispatched, 12, 12));
    EXPECT_EQ(stored(id)->lifecycle, settled.lifecycle);
}

} // namespace
} // namespace pelko
