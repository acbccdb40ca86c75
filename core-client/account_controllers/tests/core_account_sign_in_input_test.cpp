// The sign-in input against a scripted service: one command per prompt, refusals, lost replies
// settled from the saved receipt, and answers that arrive after the input moved on.
#include "core-client/account_controllers/core_account_sign_in_input.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/testing/run_coroutine.h"
#include "core/errors/noise_error.h"

#include <gtest/gtest.h>
#include <vector>

namespace pelko {
namespace {

using async::Awaitable;
using State = CoreCommand::State;

// The input's clock in these tests returns this fixed moment, so whether a prompt has expired
// depends only on the offset given to prompt(): 60 expires at 800000060, 0 at exactly 800000000.
const json::Date kCoreAccountSignInInputNow{800000000.0};

// Builds the answer the service gives for a sent code. The operation has to be
// "host.accounts.code": the table row whose saved command carries another operation ends in
// wrongResponse, although its id matches.
CorePendingCommand command(const Uuid& id, State state) {
    CorePendingCommand c;
    c.id = id;
    c.operation = "host.accounts.code";
    c.lifecycle.state = state;
    return c;
}

// Implements both the accounts contract and the saved-receipt lookup, so an input given this
// service can settle a lost reply. `send` picks how the code submission ends, `saved` what the
// lookup finds afterwards, and `answered` the state a receipt query reports. `sent` and
// `receiptQueries` record what the input asked for. The overrides for reading, configuring, login
// and the like return empty values and leave no trace in these records.
class ScriptedService final : public CoreProviderAccountsService,
                              public CoreAccountInputReceiptLookup {
  public:
    // The first two values come back as a command in that state; the other three leave
    // submitAttemptCode as exceptions, so the input gets no command to hold.
    enum class Send { dispatched, pending, refused, lost, malformed };
    enum class Saved { none, dispatched, otherOperation };
    Send send = Send::dispatched;
    Saved saved = Saved::none;
    // Runs inside inputReceipt before its answer is returned, which lets a test change the input
    // while that input is still awaiting the lookup.
    std::function<void()> whileLookingUp;
    std::vector<Uuid> sent;
    int receiptQueries = 0;
    // With this default a pending submission is settled by the first receipt query. A test that
    // wants the command to stay open sets another state.
    State answered = State::dispatched;

    Awaitable<CoreProviderAccountsSnapshot> readAccounts() override {
        co_return CoreProviderAccountsSnapshot{};
    }
    Awaitable<CoreProviderAccountsSnapshot> refreshAccount(std::string) override {
        co_return CoreProviderAccountsSnapshot{};
    }
    Awaitable<CorePendingCommand> configureAccounts(CoreProviderAccountConfiguration,
                                                    Uuid) override {
        co_return CorePendingCommand{};
    }
    Awaitable<CorePendingCommand> login(std::string, Uuid) override {
        co_return CorePendingCommand{};
    }
    Awaitable<CorePendingCommand> disconnectAccount(std::string, Uuid) override {
        co_return CorePendingCommand{};
    }
    Awaitable<CorePendingCommand> cancelLogin(std::string, Uuid) override {
        co_return CorePendingCommand{};
    }
    Awaitable<CorePendingCommand> submitCode(std::string, std::string, Uuid) override {
        co_return CorePendingCommand{};
    }
    Awaitable<CorePendingCommand> submitAttemptCode(std::string, std::string,
                                                    std::optional<std::string>, Uuid id) override {
        // Recorded before the outcome is chosen, so refused, lost and malformed submissions count
        // as sends too. The "lost, nothing saved" row expects 1 send for this reason.
        sent.push_back(id);
        switch (send) {
        case Send::dispatched:
            co_return command(id, State::dispatched);
        case Send::pending:
            co_return command(id, State::pending);
        case Send::refused:
            throw LocalCoreError::refused("AccountLoginCodeRejected");
        case Send::lost:
            throw LocalCoreError::disconnected();
        case Send::malformed:
            // This is not a LocalCoreError, and outcome() catches nothing else. The input itself
            // has to turn it into a refusal, which the last table row expects as
            // "refused:InvalidAccountLoginCode".
            throw NoiseError(NoiseError::Case::malformed);
        }
        co_return CorePendingCommand{};
    }
    Awaitable<CorePendingCommand> commandReceipt(CorePendingCommand c,
                                                 std::uint32_t wait) override {
        ++receiptQueries;
        // A wrong wait marks the test as failed but still gets its answer, so the remaining checks
        // run as well.
        EXPECT_EQ(wait, CoreAccountSignInInput::kReceiptWait);
        // The command keeps the id and operation it was asked with; only its state is replaced by
        // the scripted one.
        c.lifecycle.state = answered;
        co_return c;
    }
    Awaitable<std::optional<CorePendingCommand>> inputReceipt(Uuid id) override {
        if (whileLookingUp)
            whileLookingUp();
        switch (saved) {
        case Saved::none:
            co_return std::nullopt;
        case Saved::dispatched:
            co_return command(id, State::dispatched);
        case Saved::otherOperation: {
            auto c = command(id, State::dispatched);
            // The id still matches the lost submission, so the operation is the one thing that
            // tells this command apart from a usable receipt.
            c.operation = "host.accounts.login";
            co_return c;
        }
        }
        co_return std::nullopt;
    }
};

// The defaults make a prompt that accepts a code for the account outcome() submits to. Tests spoil
// one condition at a time, so a submission that sends nothing can be traced to that condition.
CoreAccountLoginPrompt prompt(double expiresIn = 60) {
    CoreAccountLoginPrompt p;
    p.account = "acct-1";
    p.expectsCode = true;
    p.expiresAt = json::Date{kCoreAccountSignInInputNow.secondsSinceReference + expiresIn};
    p.attemptID = "att-7";
    return p;
}

// Runs one submission and folds its end into a string: "refused:AccountLoginCodeRejected" when
// there is a refusal code, "disconnected" when there is none. A submission that sent nothing also
// gives "ok", so callers have to check `sent` to tell the two apart. Exceptions of other types
// pass through and fail the test.
std::string outcome(boost::asio::io_context& io, CoreAccountSignInInput& input,
                    ScriptedService& service, std::optional<CoreAccountLoginPrompt> p) {
    try {
        test_support::runCoroutine(io,
                                   [&] { return input.submit("123456", "acct-1", p, service); });
    } catch (const LocalCoreError& e) {
        return std::string(rawValue(e.kind())) +
               (e.refusalCode().empty() ? "" : ":" + e.refusalCode());
    }
    return "ok";
}

TEST(CoreAccountSignInInput, SubmissionStates) {
    using Send = ScriptedService::Send;
    using Saved = ScriptedService::Saved;
    // `sends` counts the ids that reached the service. `attempted` and `hasReceipt` describe the
    // input after the submission has ended, and they can differ: a saved command of another
    // operation leaves the prompt attempted but without a receipt.
    struct Row {
        const char* name;
        Send send;
        Saved saved;
        std::optional<CoreAccountLoginPrompt> prompt;
        std::string expected;
        std::size_t sends;
        bool attempted;
        bool hasReceipt;
    };
    auto foreign = prompt();
    foreign.account = "acct-2";
    auto codeless = prompt();
    codeless.expectsCode = false;
    // The four rows with 0 sends end in "ok" and leave the input untouched, so an unusable prompt
    // is ignored rather than reported. The row with prompt(0) fixes the boundary: a prompt whose
    // expiry equals now no longer counts. A refusal, a malformed code and a lost reply with
    // nothing saved all end with `attempted` false, whereas the lost replies that do find a saved
    // command keep it true.
    const std::vector<Row> rows = {
        {"dispatched", Send::dispatched, Saved::none, prompt(), "ok", 1, true, true},
        {"pending, then dispatched by the receipt", Send::pending, Saved::none, prompt(), "ok", 1,
         true, true},
        {"no prompt", Send::dispatched, Saved::none, std::nullopt, "ok", 0, false, false},
        {"another account's prompt", Send::dispatched, Saved::none, foreign, "ok", 0, false, false},
        {"a prompt without code", Send::dispatched, Saved::none, codeless, "ok", 0, false, false},
        {"a prompt expiring exactly now", Send::dispatched, Saved::none, prompt(0), "ok", 0, false,
         false},
        {"refused", Send::refused, Saved::none, prompt(), "refused:AccountLoginCodeRejected", 1,
         false, false},
        {"lost, nothing saved", Send::lost, Saved::none, prompt(), "disconnected", 1, false, false},
        {"lost, saved and dispatched", Send::lost, Saved::dispatched, prompt(), "ok", 1, true,
         true},
        {"lost, saved under another operation", Send::lost, Saved::otherOperation, prompt(),
         "wrongResponse", 1, true, false},
        {"malformed code", Send::malformed, Saved::none, prompt(),
         "refused:InvalidAccountLoginCode", 1, false, false},
    };
    boost::asio::io_context io;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Service and input are new for each row, since an attempted prompt or a kept receipt
        // would otherwise change what the next row sends. Only the io_context is shared.
        ScriptedService service;
        service.send = row.send;
        service.saved = row.saved;
        CoreAccountSignInInput input([] { return kCoreAccountSignInInputNow; });
        EXPECT_EQ(outcome(io, input, service, row.prompt), row.expected);
        EXPECT_EQ(service.sent.size(), row.sends);
        EXPECT_EQ(input.attempted(), row.attempted);
        EXPECT_EQ(input.receipt().has_value(), row.hasReceipt);
        if (row.hasReceipt) {
            // This holds for the pending row too, so the kept receipt is the later answer of the
            // query and not the pending command first returned.
            EXPECT_EQ(input.receipt()->lifecycle.state, State::dispatched);
        }
    }
}

TEST(CoreAccountSignInInput, OneCommandPerPromptUntilARefusalOrAClear) {
    boost::asio::io_context io;
    ScriptedService service;
    CoreAccountSignInInput input([] { return kCoreAccountSignInInputNow; });
    int changes = 0;
    input.onChange([&] { ++changes; });
    EXPECT_EQ(outcome(io, input, service, prompt()), "ok");
    // prompt() builds a new object with equal values. The input still takes it for the prompt
    // already answered and ends without an error or a second send.
    EXPECT_EQ(outcome(io, input, service, prompt()), "ok");
    EXPECT_EQ(service.sent.size(), 1u);
    EXPECT_EQ(service.receiptQueries, 0); // dispatched already: nothing to ask
    EXPECT_EQ(changes, 2);                // attempted, receipt

    // Clearing releases the prompt, so the same values can be sent again. The sends then go from 1
    // to 2 with the refused one and to 3 with the one after it.
    input.clear();
    service.send = ScriptedService::Send::refused;
    EXPECT_EQ(outcome(io, input, service, prompt()), "refused:AccountLoginCodeRejected");
    service.send = ScriptedService::Send::dispatched;
    EXPECT_EQ(outcome(io, input, service, prompt()), "ok");
    EXPECT_EQ(service.sent.size(), 3u);
    // A retry after a refusal goes out under a new command id; reusing the old one would name the
    // refused command.
    EXPECT_NE(service.sent[1], service.sent[2]);
}

TEST(CoreAccountSignInInput, AReceiptThatStaysOpenIsNoSuccess) {
    boost::asio::io_context io;
    ScriptedService service;
    service.send = ScriptedService::Send::pending;
    // The submission comes back pending and the single receipt query answers uncertain, which does
    // not settle it. The input then reports its incomplete refusal but keeps the prompt attempted
    // and the command pending, so the open command is not forgotten.
    service.answered = State::uncertain;
    CoreAccountSignInInput input([] { return kCoreAccountSignInInputNow; });
    EXPECT_EQ(outcome(io, input, service, prompt()),
              std::string("refused:") + CoreAccountSignInInput::kIncomplete);
    EXPECT_EQ(service.receiptQueries, 1);
    EXPECT_TRUE(input.isPending());
    EXPECT_TRUE(input.attempted());
}

TEST(CoreAccountSignInInput, AnswersForAStaleUnconfirmedIDChangeNothing) {
    boost::asio::io_context io;
    ScriptedService service;
    service.send = ScriptedService::Send::lost;
    service.saved = ScriptedService::Saved::dispatched;
    CoreAccountSignInInput input([] { return kCoreAccountSignInInputNow; });
    // The owner starts a new sign-in while the saved receipt is being read.
    service.whileLookingUp = [&] { input.clear(); };
    // The order is: the send is lost, the lookup starts, clear() runs, and only then does the
    // lookup return a dispatched command. Its id is no longer the one the input waits for, so the
    // caller gets the connection error. Without the clear, the same script ends in "ok", as the
    // table shows.
    EXPECT_EQ(outcome(io, input, service, prompt()), "disconnected");
    // Storing the late command here would give the new sign-in a receipt that belongs to the old
    // one, and marking it attempted would block its first code.
    EXPECT_FALSE(input.receipt());
    EXPECT_FALSE(input.unconfirmedID());
    EXPECT_FALSE(input.attempted());
}

TEST(CoreAccountSignInInput, WithoutAReceiptStoreALostReplyStaysUnconfirmed) {
    boost::asio::io_context io;
    ScriptedService service;
    service.send = ScriptedService::Send::lost;
    CoreAccountSignInInput input([] { return kCoreAccountSignInInputNow; });
    // A conformer of the accounts contract alone has no saved receipts to settle a lost reply.
    struct Bare final : CoreProviderAccountsService {
        ScriptedService& inner;
        explicit Bare(ScriptedService& s) : inner(s) {}
        Awaitable<CoreProviderAccountsSnapshot> readAccounts() override {
            co_return CoreProviderAccountsSnapshot{};
        }
        Awaitable<CoreProviderAccountsSnapshot> refreshAccount(std::string) override {
            co_return CoreProviderAccountsSnapshot{};
        }
        Awaitable<CorePendingCommand> configureAccounts(CoreProviderAccountConfiguration c,
                                                        Uuid id) override {
            // Not a coroutine itself: it hands over the inner awaitable. That is sound because the
            // inner coroutine takes its parameters by value and so owns them in its own frame.
            return inner.configureAccounts(std::move(c), id);
        }
        Awaitable<CorePendingCommand> login(std::string, Uuid) override {
            co_return CorePendingCommand{};
        }
        Awaitable<CorePendingCommand> disconnectAccount(std::string, Uuid) override {
            co_return CorePendingCommand{};
        }
        Awaitable<CorePendingCommand> cancelLogin(std::string, Uuid) override {
            co_return CorePendingCommand{};
        }
        // Forwards with no attempt, and `inner` throws the disconnect from there. The prompt used
        // below drops its attempt id to match this call, which has no place for one.
        Awaitable<CorePendingCommand> submitCode(std::string a, std::string c, Uuid id) override {
            return inner.submitAttemptCode(std::move(a), std::move(c), std::nullopt, id);
        }
        Awaitable<CorePendingCommand> commandReceipt(CorePendingCommand c,
                                                     std::uint32_t w) override {
            return inner.commandReceipt(std::move(c), w);
        }
    } bare(service);
    // outcome() accepts a ScriptedService, so its try and catch are repeated here for `bare`. Only
    // the kind of the error is kept.
    std::string result;
    try {
        test_support::runCoroutine(io, [&] {
            return input.submit(
                "123456", "acct-1",
                [] {
                    auto p = prompt();
                    p.attemptID.reset();
                    return p;
                }(),
                bare);
        });
    } catch (const LocalCoreError& e) {
        result = std::string(rawValue(e.kind()));
    }
    // With a lookup that finds nothing, the same lost reply gives "disconnected" and frees the
    // prompt. Without any lookup nobody can say whether the code arrived, so the input reports
    // "unavailable" and keeps the id as unconfirmed until clear().
    EXPECT_EQ(result, "unavailable");
    EXPECT_TRUE(input.unconfirmedID());
    EXPECT_TRUE(input.isPending());
    input.clear();
    EXPECT_FALSE(input.isPending());
}

} // namespace
} // namespace pelko
