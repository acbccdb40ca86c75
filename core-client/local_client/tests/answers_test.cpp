/*
 * Drives the calls that answer, approve, deny, queue, steer and withdraw against the fake host,
 * and checks three things about them: the body sent, the stored command and the counted approval
 * event. Most checks hang on the reserved hook, which runs after the command is stored and before
 * it is written, so a test can look at the database, the host's requests and the events at that
 * moment. A hook that throws stands for a failed authorization. The rows share a Send signature,
 * so one loop can run calls with different arguments.
 */
#include "core-client/local_client/local_core_answers.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/local_client/tests/device_admin_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"

#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
namespace answers = local_client::answers;
namespace analytics = analytics_contract;
using Send = std::function<async::Awaitable<CorePendingCommand>(LocalCoreClient&, const Uuid&,
                                                                local_client::ReservedHook)>;

// Adds to the device fixture what the cases here share: default receipts, filters for the approval
// events, and decisions wrapped as a Send.
class AnswersTest : public test_support::DeviceAdminFixture {
  protected:
    // The body the host received, without the keys every session command carries.
    static boost::json::object ownKeys(FakeHost::Request r) {
        // The request is passed by value, so erasing the common keys leaves the host's record as
        // it was.
        for (auto key : {"op", "id", "command_id", "target"})
            r.body.erase(key);
        return r.body;
    }
    void acceptAll() {
        for (auto op : {"session.answer", "session.approve", "session.deny", "session.message",
                        "session.unqueue"})
            host_.on(op, [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    }
    std::vector<CoreProductAnalytics::Event> approvals() {
        std::vector<CoreProductAnalytics::Event> found;
        for (const auto& e : events())
            if (e.kind == analytics::Event::approvalUsed)
                found.push_back(e);
        return found;
    }
    // Works on the copy events() makes under its lock, so a hook may call it while a send is under
    // way.
    std::size_t approvalsUsed() {
        std::size_t n = 0;
        for (const auto& e : events())
            n += e.kind == analytics::Event::approvalUsed;
        return n;
    }
    // A decision with every field set, whichever side reads them.
    static answers::Decision every(bool allow, std::optional<std::string> confirm, bool forSession,
                                   std::optional<std::string> reason, bool vetoOnly) {
        // Starts as an approval and then overwrites `allow`, so a denial also holds confirm and
        // forSession, and an approval a reason and vetoOnly. That lets a row show that the fields
        // of the other side are not sent.
        answers::Decision d = answers::Decision::approval(std::move(confirm), forSession);
        d.allow = allow;
        d.reason = std::move(reason);
        d.vetoOnly = vetoOnly;
        return d;
    }
    // Fixes the request id and the target, leaving the decision as what varies between rows.
    static Send decide(answers::Decision decision) {
        return [decision](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
            return answers::decision(c, decision, "req-1", target(), id, std::move(hook));
        };
    }
};

TEST_F(AnswersTest, EachCallSendsExactlyItsKeysAfterTheCommandIsStored) {
    acceptAll();
    // Made outside the table because the withdrawal row needs the same id twice: as the argument
    // and in the expected body.
    const Uuid queued = Uuid::random();
    using Answers = std::vector<LocalCoreAnswer>;
    // `keys` is compared whole, values included. A flag that is off is left out, not sent as
    // false: a plain approval has just its provider_request_id, and for_session appears when it is
    // true.
    struct Row {
        const char* why;
        Send send;
        std::string op;
        boost::json::object keys;
    } rows[] = {
        {"answers without selections",
         [](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
             // No selections and an empty list of selections are different answers: here the key
             // is absent, while the next row sends an empty array.
             return answers::answers(c, Answers{{"q", "t", std::nullopt}}, "req-1", target(), id,
                                     std::move(hook));
         },
         "session.answer",
         {{"provider_request_id", "req-1"},
          {"answers", boost::json::array{{{"question", "q"}, {"text", "t"}}}}}},
        {"answers with an empty selection",
         [](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
             return answers::answers(c, Answers{{"q", "t", std::vector<std::string>{}}}, "req-1",
                                     target(), id, std::move(hook));
         },
         "session.answer",
         {{"provider_request_id", "req-1"},
          {"answers",
           boost::json::array{
               {{"question", "q"}, {"text", "t"}, {"selections", boost::json::array{}}}}}}},
        {"no answers at all",
         [](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
             return answers::answers(c, Answers{}, "req-1", target(), id, std::move(hook));
         },
         "session.answer",
         {{"provider_request_id", "req-1"}, {"answers", boost::json::array{}}}},
        {"an empty free-text answer",
         [](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
             // An empty answer is still an answer, so `data` goes out as "" and is not dropped.
             return answers::answer(c, "", "req-1", target(), id, std::move(hook));
         },
         "session.answer",
         {{"provider_request_id", "req-1"}, {"data", ""}}},
        {"an approval ignores the denial's fields",
         decide(every(true, std::nullopt, false, "why", true)),
         "session.approve",
         {{"provider_request_id", "req-1"}}},
        {"an approval for the session, confirmed",
         decide(every(true, "yes", true, std::nullopt, false)),
         "session.approve",
         {{"provider_request_id", "req-1"}, {"for_session", true}, {"confirm", "yes"}}},
        {"a denial ignores the approval's fields",
         decide(every(false, "yes", true, std::nullopt, false)),
         "session.deny",
         {{"provider_request_id", "req-1"}}},
        {"a veto with a reason",
         decide(every(false, std::nullopt, false, "no", true)),
         "session.deny",
         {{"provider_request_id", "req-1"}, {"veto_only", true}, {"data", "no"}}},
        {"queued",
         [](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
             return answers::queue(c, "next", target(), id, std::move(hook));
         },
         "session.message",
         {{"data", "next"}, {"deliver", "after_turn"}}},
        {"steering",
         [](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
             // Queueing and steering use the same operation and differ in `deliver`: "after_turn"
             // against "steer".
             return answers::steer(c, "next", target(), id, std::move(hook));
         },
         "session.message",
         {{"data", "next"}, {"deliver", "steer"}}},
        {"withdrawn",
         [queued](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
             return answers::unqueue(c, queued, target(), id, std::move(hook));
         },
         "session.unqueue",
         {{"queued", queued.string()}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        const Uuid id = Uuid::random();
        const std::size_t before = host_.requestCount(row.op);
        // Both start with values the checks below reject, nothing here and 99 for the count, so a
        // hook that is not run fails the test.
        std::optional<CoreCommand::State> storedFirst;
        std::size_t writtenFirst = 99;
        local_client::ReservedHook check =
            [&](const CorePendingCommand&) -> async::Awaitable<void> {
            // Measured against `before`, since several rows share an operation; 0 means the host
            // has received nothing of this command yet.
            writtenFirst = host_.requestCount(row.op) - before;
            // Awaits the database directly. stored() would call run() again while the outer run()
            // is still driving this hook.
            co_await database_->run([&](storage::CoreConversationDatabase& d) {
                for (const auto& c : storage::commands::pendingCommands(d, std::nullopt))
                    if (c.id == id)
                        storedFirst = c.lifecycle.state;
            });
        };
        const CorePendingCommand sent = run([&] { return row.send(*client_, id, check); });
        // The row is stored as uncertain before the first byte goes out, so a crash during the
        // write cannot leave a command that may have arrived looking unsent. The receipt later
        // turns it into dispatched.
        EXPECT_EQ(storedFirst, CoreCommand::State::uncertain);
        EXPECT_EQ(writtenFirst, 0u);
        EXPECT_EQ(sent.id, id);
        EXPECT_EQ(sent.operation, row.op);
        EXPECT_EQ(sent.lifecycle.state, CoreCommand::State::dispatched);
        const auto request = host_.requestsOf(row.op).back();
        // One id serves as request id, command id and key of the stored row.
        EXPECT_EQ(request.id, id.string());
        EXPECT_EQ(request.body.at("target"), LocalCoreTarget(target()).toJSON());
        EXPECT_EQ(ownKeys(request), row.keys);
    }
}

TEST_F(AnswersTest, ADecisionIsCountedOnceBeforeItIsReservedAndStaysCountedWhenItFails) {
    // The approval is refused by the host and the denial goes through, so the count is seen with
    // both endings.
    host_.on("session.approve", [](const FakeHost::Request& r) { return refusal(r, "Gone"); });
    host_.on("session.deny",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    struct Row {
        const char* why;
        bool allow;
        std::string outcome;
    } rows[] = {{"a refused approval", true, "refused:Gone"}, {"a denial", false, "ok"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        clearEvents();
        std::size_t countedFirst = 0;
        local_client::ReservedHook check =
            [&](const CorePendingCommand&) -> async::Awaitable<void> {
            // Taken in the hook, before the host can have answered. A count that depended on the
            // reply would still be 0 here.
            countedFirst = approvalsUsed();
            co_return;
        };
        EXPECT_EQ(failureOf([&] {
                      run([&] {
                          return decide(every(row.allow, std::nullopt, false, std::nullopt, false))(
                              *client_, Uuid::random(), check);
                      });
                  }),
                  row.outcome);
        EXPECT_EQ(countedFirst, 1u);
        // Still 1 after the call has ended, so neither the refusal nor the receipt adds a second
        // event.
        ASSERT_EQ(approvalsUsed(), 1u);
        const auto e = approvals().back();
        // The outcome is `started` in both rows, as the event is made before the result is known.
        // Build and duration are 0 for the same reason or because nothing fills them in.
        EXPECT_EQ(e.outcome, analytics::Outcome::started);
        EXPECT_EQ(e.connection, analytics::Connection::local);
        EXPECT_EQ(e.provider, analytics::Provider::unknown);
        EXPECT_EQ(e.hostBuild, 0u);
        EXPECT_EQ(e.durationMilliseconds, 0u);
        EXPECT_EQ(e.value, 1);
    }
}

TEST_F(AnswersTest, TheCountedConnectionIsTheProfiles) {
    host_.on("hello", [](const FakeHost::Request& r) {
        auto fields = FakeHost::helloFields();
        fields["capabilities"] = {LocalCoreClient::kRelayReaderLiveness};
        return FakeHost::ok(r, fields);
    });
    host_.on("session.approve", [](const FakeHost::Request& r) { return refusal(r, "Gone"); });
    // The profiles name endpoints that are not contacted: the connector given to the client below
    // leads to the fake host in both rows.
    struct Row {
        const char* why;
        CoreConnectionProfile connection;
        analytics::Connection expected;
    } rows[] = {
        {"direct",
         CoreConnectionProfile::direct(
             CoreDirectHost(CoreNetworkEndpoint::validate("office.local", 7443), hostID(),
                            Bytes(32, 0x66), Uuid::random())),
         analytics::Connection::direct},
        {"relay",
         CoreConnectionProfile::relay(
             CoreRelayHost(CoreRelayEndpoint("https://relay.example/", Bytes(16, 0xab)), hostID(),
                           Bytes(32, 0x66), Uuid::random())),
         analytics::Connection::relay},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        // With the transport the same for both rows, the profile is the one thing that differs, so
        // a difference in the counted connection must come from it.
        auto client = LocalCoreClient::make(
            io_.get_executor(), CoreHostProfile{Uuid::random(), "Office", row.connection},
            database_, std::make_shared<CoreLocalConnector>(host_.path()));
        // SetUp attached the sink to client_ alone; without this the new client's events would not
        // reach the list.
        watch(client);
        clearEvents();
        // The result is ignored on purpose: the approval counts even though the host refuses it.
        failureOf([&] {
            run([&] {
                return decide(answers::Decision::approval(std::nullopt, false))(*client,
                                                                                Uuid::random(), {});
            });
        });
        // Closes the connection before the client goes out of scope and the next row makes its
        // own.
        run([&] { return client->disconnect(); });
        ASSERT_EQ(approvalsUsed(), 1u);
        EXPECT_EQ(approvals().back().connection, row.expected);
    }
}

TEST_F(AnswersTest, AFailedAuthorizationSendsNothingAndLeavesTheCommandFailed) {
    acceptAll();
    local_client::ReservedHook refuse = [](const CorePendingCommand&) -> async::Awaitable<void> {
        // The co_return after the throw is not reached, but it makes the lambda a coroutine, so
        // the error comes out when the hook is awaited and not while it is being called.
        throw LocalCoreError::refused("NotNow");
        co_return;
    };
    struct Row {
        const char* why;
        Send send;
        std::string op;
        // The expected number of approval events: 1 for a decision, 0 for a message, which is no
        // approval.
        std::size_t counted;
    } rows[] = {
        // A denial is counted although it never goes out.
        {"a denial", decide(answers::Decision::denial(std::nullopt, false)), "session.deny", 1},
        {"a queued message",
         [](LocalCoreClient& c, const Uuid& id, local_client::ReservedHook hook) {
             return answers::queue(c, "x", target(), id, std::move(hook));
         },
         "session.message", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        clearEvents();
        const Uuid id = Uuid::random();
        EXPECT_EQ(failureOf([&] { run([&] { return row.send(*client_, id, refuse); }); }),
                  "refused:NotNow");
        // The local variable hides the fixture's method of the same name, hence `this->`.
        const auto stored = this->stored(id);
        ASSERT_TRUE(stored);
        // The row is kept and marked failed with 0 bytes written, not deleted, so the command can
        // still be looked up by its id.
        EXPECT_EQ(stored->lifecycle.state, CoreCommand::State::failed);
        EXPECT_EQ(stored->lifecycle.written, 0u);
        EXPECT_EQ(host_.requestCount(row.op), 0u);
        EXPECT_EQ(approvalsUsed(), row.counted);
    }
}

} // namespace
} // namespace pelko
