/*
 * Checks how a reserved command is settled by what the host answers, or fails to answer. The
 * sending tests pick an answer for the fake host, send a command through the fixture and then look
 * at the outcome, the stored lifecycle and the traces left behind: events, reply counts, log lines
 * and timed intervals. The rule behind them is that a refusal marked as before dispatch makes a
 * command failed, while a missing or unsound receipt leaves it uncertain, because it may have run.
 * ReceiptRulesTest skips the sending and hands decoded replies straight to awaitReceipt.
 */
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_trace.h"
#include "core/errors/sync_error.h"
#include "core/platform/logger.h"
#include "core/platform/signposter.h"

#include <map>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using namespace std::chrono_literals;
namespace analytics = analytics_contract;

using ReceiptTest = ReservedCommandFixture;
using State = CoreCommand::State;

// Matches the start of the message and only in the "host" category, so the same text logged
// elsewhere does not count.
bool logged(const platform::MemoryLogSink& sink, const std::string& start) {
    for (const auto& record : sink.records())
        if (record.category == "host" && record.message.starts_with(start))
            return true;
    return false;
}

// The command carries 12 bytes. "dispatched" must report all 12, so 5 is a contradiction, and 13
// is more than was sent. Both throw and leave the row uncertain with 0 bytes, dropping the number
// the host gave. "partial" with 5 and "pending" with 3 are believed and keep their counts.
TEST_F(ReceiptTest, TerminalInputOfTwelveBytes) {
    struct Row {
        std::string state;
        std::uint64_t written;
        std::string outcome;
        // State, bytes written and total bytes, in that order.
        CoreCommand stored;
        std::optional<analytics::Event> event;
    } rows[] = {
        {"dispatched", 12, "ok", {State::dispatched, 12, 12}, analytics::Event::commandAccepted},
        {"partial", 5, "ok", {State::partial, 5, 12}, analytics::Event::receiptAmbiguous},
        {"dispatched",
         5,
         "CoreSyncError",
         {State::uncertain, 0, 12},
         analytics::Event::receiptAmbiguous},
        {"failed", 0, "ok", {State::failed, 0, 12}, analytics::Event::commandRefused},
        {"pending", 3, "ok", {State::uncertain, 3, 12}, analytics::Event::receiptAmbiguous},
        {"uncertain",
         13,
         "CoreSyncError",
         {State::uncertain, 0, 12},
         analytics::Event::receiptAmbiguous},
    };
    // The counter runs on over the rows, so the expected value has to grow with it.
    std::int64_t replies = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.state + " " + std::to_string(row.written));
        // Captures `row` by reference; each round replaces the handler before anything is sent.
        host_.on("session.input",
                 [&](const FakeHost::Request& r) { return receipt(r, row.state, row.written); });
        // Dropping the events of the previous row lets the check below demand exactly one.
        clearEvents();
        auto request = command("session.input");
        request.provider = "codex";
        EXPECT_EQ(sendOutcome(request, 12), row.outcome);
        EXPECT_EQ(stored(*Uuid::parse(request.id))->lifecycle, row.stored);
        auto seen = events();
        // Stops the test here, because the lines below read seen[0].
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, *row.event);
        EXPECT_EQ(seen[0].connection, analytics::Connection::local);
        EXPECT_EQ(seen[0].value, 1u);
        // Every reply is counted, also one whose receipt does not hold.
        EXPECT_EQ(counted("direct"), ++replies);
    }
    // The local socket is counted under "direct", so nothing may end up under "relay".
    EXPECT_EQ(counted("relay"), 0);
}

TEST_F(ReceiptTest, TheOutcomeEventCarriesProviderBuildAndDuration) {
    // Has to be in place before the first send, which is what connects and fetches the greeting.
    // The build number in the event comes from there.
    host_.on("hello", [](const FakeHost::Request& r) {
        auto fields = FakeHost::helloFields();
        fields["host_build"] = 321;
        return FakeHost::ok(r, fields);
    });
    host_.on("session.input", [](const FakeHost::Request& r) {
        auto action = receipt(r, "dispatched", 2);
        // Holds the reply back, which gives the measured duration a known lower bound of 30 ms.
        action.delay = 30ms;
        return action;
    });
    auto request = command("session.input");
    request.provider = "codex";
    send(request, 2);
    auto seen = events();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].outcome, analytics::Outcome::succeeded);
    EXPECT_EQ(seen[0].provider, analytics::providerNamed("codex"));
    EXPECT_EQ(seen[0].hostBuild, 321u);
    EXPECT_GE(seen[0].durationMilliseconds, 30u);
    // Ten minutes leave room for a slow machine.
    EXPECT_LT(seen[0].durationMilliseconds, 600'000u);
}

TEST_F(ReceiptTest, TheGreetingTheConfirmationAndEverySocketTransferAreTimed) {
    host_.on("device.approve",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    auto trace = std::make_shared<CoreTimingTrace>(256);
    auto collector = CoreTimingCollector::make(nullptr, trace);
    // The collector travels in the task context. The send must therefore run inside withContext,
    // or the client's stages would not reach this trace.
    auto context =
        async::emptyContext()->with([&](async::TaskContext& c) { c.collector = collector; });
    auto request = command("device.approve", std::nullopt);
    run([&] { return async::withContext(context, client_->sendReservedCommand(request, 0)); });

    std::map<runtime_timing::Stage, int> spans;
    for (const auto& record : trace->snapshot().records) {
        // Counts the records of each stage; a stage that never ran reads as 0 through the map's
        // default.
        ++spans[record.stage];
        EXPECT_EQ(record.outcome, runtime_timing::Outcome::success);
    }
    using Stage = runtime_timing::Stage;
    // The first command connects: its confirmation greets the host once.
    EXPECT_EQ(spans[Stage::preflight], 1);
    EXPECT_EQ(spans[Stage::bootstrap], 1);
    // Two frames out (hello, command), each read back as header and body.
    EXPECT_EQ(spans[Stage::socketWrite], 2);
    EXPECT_EQ(spans[Stage::socketRead], 4);
    const auto bytes = trace->snapshot().bytes;
    // Returns the count for one direction at the socket layer, or 0 if there is no such entry.
    // Inside this test it hides the fixture's function of the same name.
    auto counted = [&](CoreTimingTrace::Direction direction) {
        for (const auto& entry : bytes)
            if (entry.layer == CoreTimingTrace::Layer::socketAccepted &&
                entry.direction == direction)
                return entry.count;
        return std::uint64_t{0};
    };
    // Must equal what the host received, frame headers included, so a short or doubled count
    // shows.
    EXPECT_EQ(counted(CoreTimingTrace::Direction::sent), host_.bytesReceived());
    // Two replies came in. More than two headers' worth means that their bodies were counted too.
    EXPECT_GT(counted(CoreTimingTrace::Direction::received), 2u * LocalCoreFrame::kHeaderLength);
}

// Replies are counted in memory; the counts reach the defaults by themselves a moment later, in
// one write, and a disconnect writes whatever still waits.
TEST_F(ReceiptTest, RepliesAreWrittenToTheLedgerLaterAndAtDisconnect) {
    host_.on("device.approve",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sendOutcome(command("device.approve", std::nullopt)), "ok");
    // Nothing here asks for a write; the loop just runs until the client's own delayed write has
    // brought the count to 3.
    runUntil([] { return written("direct") == 3; });
    EXPECT_EQ(written("direct"), 3) << "written without being asked";

    // Two more replies, which need not be written yet when the disconnect comes.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(sendOutcome(command("device.approve", std::nullopt)), "ok");
    run([&] { return client_->disconnect(); });
    // The 3 written earlier plus the 2 the disconnect had to bring out.
    EXPECT_EQ(written("direct"), 5);
    EXPECT_EQ(written("relay"), 0);
}

// Here the host says that the command was not dispatched, so the row can settle as failed with 0
// bytes and need not stay uncertain.
TEST_F(ReceiptTest, ARefusalBeforeDispatchSettlesFailed) {
    auto sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink scoped(sink);
    struct Row {
        std::string code;
        // In the order they are expected: a permission refusal reports the denial first and then
        // the refused command, other refusals only the latter.
        std::vector<analytics::Event> events;
    } rows[] = {
        {"PermissionDenied",
         {analytics::Event::commandPermissionDenied, analytics::Event::commandRefused}},
        {"LocalAdminRequired",
         {analytics::Event::commandPermissionDenied, analytics::Event::commandRefused}},
        // Without an owner prompt this is a refusal like any other.
        {"OwnerProofRequired", {analytics::Event::commandRefused}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        // Log and events are emptied for each row, so a line or event of an earlier refusal cannot
        // satisfy a later check.
        sink->clear();
        clearEvents();
        host_.on("device.approve",
                 [&](const FakeHost::Request& r) { return refusal(r, row.code); });
        auto request = command("device.approve", std::nullopt);
        EXPECT_EQ(sendOutcome(request), "refused:" + row.code);
        EXPECT_EQ(stored(*Uuid::parse(request.id))->lifecycle, CoreCommand(State::failed, 0, 0));
        // Collected into a list so that order and number are compared along with the kinds.
        std::vector<analytics::Event> kinds;
        for (const auto& e : events()) {
            kinds.push_back(e.kind);
            EXPECT_EQ(e.outcome, analytics::Outcome::failed);
            EXPECT_EQ(e.durationMilliseconds, 0u);
        }
        EXPECT_EQ(kinds, row.events);
        // The line must name the request's id, which ties it to the stored row.
        EXPECT_TRUE(logged(*sink, "Local command refused before dispatch " + request.id));
    }
    // A refusal is a failed send, not a reply.
    EXPECT_EQ(counted("direct"), 0);
}

// client_reserve is recorded once on every path, even when reserving fails. request_to_receipt
// exists only if the command got as far as being sent: 1 for a receipt, a refusal or a dropped
// connection, 0 for a repeated id or a failing hook.
TEST_F(ReceiptTest, EveryWayOutEndsTheReservationAndReceiptIntervalsOnce) {
    auto recorder = std::make_shared<platform::MemorySignpostRecorder>();
    platform::ScopedSignpostRecorder scoped(recorder);
    // Shared by the first and the fourth row: the first reserves this id, which makes the fourth
    // fail with "alreadyReserved". Keep them in this order.
    const auto fixed = command("session.input");
    LocalCoreClient::ReservedHook failing =
        [](const CorePendingCommand&) -> async::Awaitable<void> {
        // The co_return below is not reached, but it makes the lambda a coroutine, so the error
        // arrives through the awaitable like that of a real hook.
        throw LocalCoreError::refused("HookRefused");
        co_return;
    };
    struct Row {
        const char* why;
        std::function<FakeHost::Action(const FakeHost::Request&)> answer;
        LocalCoreRequest request;
        LocalCoreClient::ReservedHook hook;
        std::string outcome;
        std::size_t receipts; // "request_to_receipt" intervals
    } rows[] = {
        {"a receipt",
         [](const FakeHost::Request& r) { return receipt(r, "dispatched", 1); },
         fixed,
         {},
         "ok",
         1},
        {"a refusal before dispatch",
         [](const FakeHost::Request& r) { return refusal(r, "PermissionDenied"); },
         command("session.input"),
         {},
         "refused:PermissionDenied",
         1},
        {"a dropped connection",
         [](const FakeHost::Request&) { return FakeHost::drop(); },
         command("session.input"),
         {},
         "disconnected",
         1},
        {"the same id again",
         [](const FakeHost::Request& r) { return receipt(r, "dispatched", 1); },
         fixed,
         {},
         "alreadyReserved",
         0},
        {"a failing hook", [](const FakeHost::Request& r) { return receipt(r, "dispatched", 1); },
         command("session.input"), failing, "refused:HookRefused", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        host_.on("session.input", row.answer);
        // The recorder keeps the records of all rows; this marks where those of the current row
        // begin.
        const auto before = recorder->records().size();
        EXPECT_EQ(sendOutcome(row.request, 1, std::nullopt, row.hook), row.outcome);
        auto records = recorder->records();
        std::size_t reserves = 0;
        std::size_t receipts = 0;
        for (std::size_t i = before; i < records.size(); ++i) {
            EXPECT_EQ(records[i].message, "") << records[i].name;
            // Other intervals may be recorded as well. Only these two are held to the client's
            // subsystem and category, and only they are counted.
            const bool command =
                records[i].name == "client_reserve" || records[i].name == "request_to_receipt";
            if (command) {
                // The client's own signposter, not the shared performance one.
                EXPECT_EQ(records[i].subsystem, "ai.vornhale.pelko") << records[i].name;
                EXPECT_EQ(records[i].category, "core-sync") << records[i].name;
            }
            // A comparison adds 1 or 0.
            reserves += records[i].name == "client_reserve";
            receipts += records[i].name == "request_to_receipt";
        }
        EXPECT_EQ(reserves, 1u);
        EXPECT_EQ(receipts, row.receipts);
    }
}

// In these cases the client cannot know whether the command ran. "host:Busy" belongs here because
// the refusal lacks the not-dispatched mark, and a receipt with another command's id says nothing
// about this one. "not_found" is a proper reply, so the send is "ok", yet the row stays uncertain
// all the same.
TEST_F(ReceiptTest, NoAnswerLeavesTheRowUncertain) {
    LocalCoreSocketOptions options;
    // Short, so that the row with the silent host ends soon.
    options.exchangeTimeout = 200ms;
    client_ = makeClient(options);
    watch(client_);
    struct Row {
        const char* why;
        // A plain function pointer is enough, as none of these answers captures anything.
        FakeHost::Action (*make)(const FakeHost::Request&);
        std::string outcome;
    } rows[] = {
        {"a timeout", [](const FakeHost::Request&) { return FakeHost::silent(); }, "timedOut"},
        {"a dropped connection", [](const FakeHost::Request&) { return FakeHost::drop(); },
         "disconnected"},
        {"a failure without the not-dispatched mark",
         [](const FakeHost::Request& r) { return FakeHost::refuse(r, "Busy"); }, "host:Busy"},
        {"another command id",
         [](const FakeHost::Request& r) {
             return receipt(r, "dispatched", 0, {{"command_id", Uuid::random().string()}});
         },
         "wrongResponse"},
        {"not found", [](const FakeHost::Request& r) { return receipt(r, "not_found", 0); }, "ok"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        clearEvents();
        host_.on("device.approve", row.make);
        auto request = command("device.approve", std::nullopt);
        EXPECT_EQ(sendOutcome(request), row.outcome);
        EXPECT_EQ(stored(*Uuid::parse(request.id))->lifecycle, CoreCommand(State::uncertain, 0, 0));
        auto seen = events();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].kind, analytics::Event::receiptAmbiguous);
        EXPECT_EQ(seen[0].outcome, analytics::Outcome::ambiguous);
    }
}

// Receipts checked against a stored command without sending anything.
class ReceiptRulesTest : public ReservedCommandFixture {
  protected:
    // Stores a command that looks as if the program had restarted after reserving it. The restart
    // observation makes it uncertain, the state from which a receipt can still settle it.
    CorePendingCommand reserve(const std::string& op, std::optional<CoreSessionTarget> at,
                               std::uint64_t total = 0) {
        CorePendingCommand c(Uuid::random(), CoreIdentity::fromHex(FakeHost::hostIdentity()), at,
                             op, Bytes(32, 1),
                             CoreCommand(total)
                                 .observe(CoreCommand::Observation::reserve)
                                 .observe(CoreCommand::Observation::restart));
        // The row must be in the database before awaitReceipt is called, since that updates it and
        // the tests read it back.
        turn([&](storage::CoreConversationDatabase& d) {
            return storage::commands::reserveCommand(d, c);
        });
        return c;
    }
    // Completes `fields` to a full reply for `c` and returns the outcome of checking it. The
    // object is taken by value, so the defaults filled in here do not reach the caller's row.
    std::string apply(const CorePendingCommand& c, boost::json::object fields) {
        if (!fields.contains("command_id"))
            fields["command_id"] = c.id.string();
        // Absent means 0; null leaves it out.
        if (!fields.contains("bytes_written"))
            fields["bytes_written"] = 0;
        else if (fields.at("bytes_written").is_null())
            fields.erase("bytes_written");
        fields["ok"] = true;
        // A fresh id that has nothing to do with the command: the receipt is tied to it by
        // command_id.
        fields["id"] = Uuid::random().string();
        // Goes through text and the real decoder, so the reply is read the way one from the socket
        // would be.
        std::string text = boost::json::serialize(fields);
        auto response = LocalCoreResponse::decode(Bytes(text.begin(), text.end()));
        return failureOf([&] { run([&] { return client_->awaitReceipt(response, c); }); });
    }
};

// A host-scoped command may do without a target, but one that is given must lie on its host. A
// session command needs its exact target, unless the state is "not_found". An executable belongs
// only to session.start and must be absolute and at most 4,096 bytes long. An account failure fits
// only a failed login, and a launch failure only a failed start.
TEST_F(ReceiptRulesTest, TargetsExecutablesAndFailures) {
    const auto here = encodeSessionTarget(target());
    // `there` differs in the host alone, `other` keeps the host but names another incarnation of
    // the session.
    auto elsewhere = target();
    elsewhere.host = identity('e');
    const auto there = encodeSessionTarget(elsewhere);
    const auto other = encodeSessionTarget(target('d'));
    const boost::json::object loginFailure{{"reason", "expired"}};
    const boost::json::object launchFailure{{"error", "spawn"}};
    struct Row {
        const char* why;
        std::string op;
        bool withTarget;
        boost::json::object fields;
        std::string outcome;
    } rows[] = {
        {"host-scoped, no target", "device.approve", false, {{"state", "dispatched"}}, "ok"},
        {"host-scoped, target on the host",
         "device.approve",
         false,
         {{"state", "dispatched"}, {"target", here}},
         "ok"},
        {"host-scoped, target on another host",
         "device.approve",
         false,
         {{"state", "dispatched"}, {"target", there}},
         "wrongResponse"},
        {"session, no target", "session.message", true, {{"state", "dispatched"}}, "wrongResponse"},
        {"session, same target",
         "session.message",
         true,
         {{"state", "dispatched"}, {"target", here}},
         "ok"},
        {"session, another incarnation",
         "session.message",
         true,
         {{"state", "dispatched"}, {"target", other}},
         "wrongResponse"},
        {"no state", "device.approve", false, {}, "wrongResponse"},
        {"an unknown state", "device.approve", false, {{"state", "done"}}, "wrongResponse"},
        {"no bytes written",
         "device.approve",
         false,
         {{"state", "dispatched"}, {"bytes_written", nullptr}},
         "wrongResponse"},
        {"not found", "session.message", true, {{"state", "not_found"}}, "ok"},
        {"absolute executable",
         "session.start",
         true,
         {{"state", "dispatched"}, {"target", here}, {"executable", "/usr/bin/agent"}},
         "ok"},
        {"executable of 4,096 bytes",
         "session.start",
         true,
         {{"state", "dispatched"}, {"target", here}, {"executable", "/" + std::string(4095, 'x')}},
         "ok"},
        {"executable of 4,097 bytes",
         "session.start",
         true,
         {{"state", "dispatched"}, {"target", here}, {"executable", "/" + std::string(4096, 'x')}},
         "wrongResponse"},
        {"relative executable",
         "session.start",
         true,
         {{"state", "dispatched"}, {"target", here}, {"executable", "bin/agent"}},
         "wrongResponse"},
        {"executable on a message",
         "session.message",
         true,
         {{"state", "dispatched"}, {"target", here}, {"executable", "/usr/bin/agent"}},
         "wrongResponse"},
        {"account failure on a failed login",
         "host.accounts.login",
         false,
         {{"state", "failed"}, {"account_failure", loginFailure}},
         "ok"},
        {"account failure on a device approval",
         "device.approve",
         false,
         {{"state", "failed"}, {"account_failure", loginFailure}},
         "wrongResponse"},
        {"account failure on a dispatched login",
         "host.accounts.login",
         false,
         {{"state", "dispatched"}, {"account_failure", loginFailure}},
         "wrongResponse"},
        {"launch failure on a failed start",
         "session.start",
         true,
         {{"state", "failed"}, {"target", here}, {"failure", launchFailure}},
         "ok"},
        {"launch failure on a message",
         "session.message",
         true,
         {{"state", "failed"}, {"target", here}, {"failure", launchFailure}},
         "wrongResponse"},
        {"an unknown operation",
         "session.nothing",
         true,
         {{"state", "dispatched"}, {"target", here}},
         "CoreSyncError"},
    };
    for (const auto& row : rows) {
        // Every row reserves a command of its own, so a settled one cannot affect the next.
        auto c = reserve(row.op, row.withTarget ? std::optional(target()) : std::nullopt);
        EXPECT_EQ(apply(c, row.fields), row.outcome) << row.why;
        // The outcome is tested first because the row without a state would make at("state")
        // throw.
        const bool changed = row.outcome == "ok" && row.fields.at("state") != "not_found";
        // Only an accepted receipt with a real state may move the row; a rejected one or
        // "not_found" must leave it uncertain.
        EXPECT_EQ(stored(c.id)->lifecycle.state != State::uncertain, changed) << row.why;
    }
}

// The prompt of a new session is 9 bytes long. The first receipt reports 0 written, the default of
// apply(), and the row still settles as 9 of 9, because a dispatched start includes its prompt.
TEST_F(ReceiptRulesTest, AStartedSessionCountsItsPromptAndSettledRowsOnlyRepeat) {
    auto start = reserve("session.start", target(), 9);
    const auto here = encodeSessionTarget(target());
    EXPECT_EQ(apply(start, {{"state", "dispatched"}, {"target", here}}), "ok");
    // Read back from the database, so that the next receipts are checked against the settled
    // command and not the uncertain one in `start`.
    auto settled = *stored(start.id);
    EXPECT_EQ(settled.lifecycle, CoreCommand(State::dispatched, 9, 9));
    // The same result once more is accepted and changes nothing.
    EXPECT_EQ(apply(settled, {{"state", "dispatched"}, {"target", here}, {"bytes_written", 9}}),
              "ok");
    // A receipt that contradicts the settled state is an error, and the row must keep its 9 of 9.
    EXPECT_EQ(apply(settled, {{"state", "failed"}, {"target", here}}), "CoreSyncError");
    EXPECT_EQ(stored(start.id)->lifecycle, CoreCommand(State::dispatched, 9, 9));
}

} // namespace
} // namespace pelko
