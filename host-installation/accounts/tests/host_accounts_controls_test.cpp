// The accounts controls on a scripted host: what holds the other actions back, following saved
// receipts, refreshing one account, the sign-out, the typed code and the cancellation of a login.
#include "core-client/host_facade/core_error_words.h"
#include "core-client/protocol_error/local_core_error.h"
#include "host-installation/accounts/host_account_failure_words.h"
#include "host-installation/accounts/tests/accounts_fixture.h"

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using State = CoreCommand::State;
using test_support::accountOf;
using test_support::AccountsFixture;
using test_support::snapshotOf;

// Drives the accounts controller against a scripted service: a test sets the states to answer or
// the failures to throw, runs one or more actions through the fixture, then compares the service's
// call log with the controller's error, receipts and flags. Logs are mostly compared as whole
// vectors, so an extra call, a missing one or a changed order fails. The table tests build a new
// fixture for each row, so no receipt or error carries over. The script has to be in place before
// the action runs, because the service answers from it during the run.
const char* kCancellationUnconfirmed =
    "Cancellation is unconfirmed. Check saved commands before trying again.";

// Pending, partial and uncertain count as open, whichever slot holds the command. The cancellation
// slot additionally drives cancellationUnresolved, which stays false for an open login receipt.
TEST(HostAccountsControls, WhatHoldsTheOtherActionsBack) {
    struct Row {
        std::optional<State> state;
        bool open;
    };
    const std::vector<Row> rows = {
        {std::nullopt, false},      {State::draft, false},  {State::failed, false},
        {State::dispatched, false}, {State::pending, true}, {State::partial, true},
        {State::uncertain, true},
    };
    for (const Row& row : rows) {
        // Each state is tried in both slots, so an uncertain command gives pendingControls true
        // twice but cancellationUnresolved true only on the second pass. The row without a command
        // hands nullopt to both setters.
        for (bool cancellation : {false, true}) {
            SCOPED_TRACE(testing::Message() << (row.state ? static_cast<int>(*row.state) : -1)
                                            << (cancellation ? " cancellation" : " receipt"));
            AccountsFixture f;
            std::optional<CorePendingCommand> command;
            if (row.state)
                command = AccountsFixture::command("host.accounts.login", *row.state);
            if (cancellation)
                f.controller.setCancellationReceipt(command);
            else
                f.controller.setReceipt(command);
            EXPECT_EQ(f.controller.pendingControls(), row.open);
            EXPECT_EQ(f.controller.cancellationUnresolved(), cancellation && row.open);
        }
    }
}

// The cancellation is looked up before the login receipt, and the accounts are read only when a
// login receipt was there to follow. An uncertain answer still leads to the read, but leaves the
// unconfirmed words as the error.
TEST(HostAccountsControls, FollowReceipts) {
    struct Row {
        const char* name;
        std::optional<State> cancellation;
        std::optional<State> receipt;
        // One answer serves every lookup in the row, whichever command is asked about and however
        // often.
        State answer;
        std::vector<std::string> calls;
        std::optional<std::string> error;
    };
    const std::vector<Row> rows = {
        {"only a cancellation: looked up, no read",
         State::dispatched,
         std::nullopt,
         State::dispatched,
         {"receipt host.accounts.cancel"},
         std::nullopt},
        {"a settled receipt is looked up again too",
         std::nullopt,
         State::failed,
         State::failed,
         {"receipt host.accounts.login", "read"},
         std::nullopt},
        {"still uncertain after the lookup",
         std::nullopt,
         State::uncertain,
         State::uncertain,
         {"receipt host.accounts.login", "read"},
         HostAccountFailureWords::saveUnconfirmed()},
        {"both, and settled",
         State::pending,
         State::pending,
         State::dispatched,
         {"receipt host.accounts.cancel", "receipt host.accounts.login", "read"},
         std::nullopt},
        {"nothing saved", std::nullopt, std::nullopt, State::dispatched, {}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        if (row.cancellation)
            f.controller.setCancellationReceipt(
                AccountsFixture::command("host.accounts.cancel", *row.cancellation));
        if (row.receipt)
            f.controller.setReceipt(AccountsFixture::command("host.accounts.login", *row.receipt));
        f.service->receiptAnswer = [&](const CorePendingCommand&, int) { return row.answer; };
        f.run([&] { return f.controller.run(f.controller.followReceipts()); });
        EXPECT_EQ(f.service->calls, row.calls);
        EXPECT_EQ(f.controller.error(), row.error);
        // Whichever slot still holds a command must carry the looked-up state, not the stored one:
        // in the row with both, pending has become dispatched in each. Empty slots are skipped.
        for (const auto* kept : {&f.controller.receipt(), &f.controller.cancellationReceipt()})
            if (*kept) {
                EXPECT_EQ((*kept)->lifecycle.state, row.answer);
            }
        // Every lookup has to ask for the same wait. The loop checks nothing in the row that makes
        // no lookup.
        for (std::uint32_t wait : f.service->pollWaits) {
            EXPECT_EQ(wait, 1000u);
        }
    }
}

// The cancellation comes first, so its failure ends the run before the login lookup and the read.
// The timeout is shown as an unconfirmed save, the login receipt stays pending and busy is
// released.
TEST(HostAccountsControls, AFailedLookupStopsFollowingAndKeepsWhatWasStored) {
    AccountsFixture f;
    f.controller.setCancellationReceipt(
        AccountsFixture::command("host.accounts.cancel", State::pending));
    f.controller.setReceipt(AccountsFixture::command("host.accounts.login", State::pending));
    f.service->receiptFailure = std::make_exception_ptr(LocalCoreError::timedOut());
    f.run([&] { return f.controller.run(f.controller.followReceipts()); });
    EXPECT_EQ(f.controller.error(), HostAccountFailureWords::saveUnconfirmed());
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"receipt host.accounts.cancel"}));
    EXPECT_EQ(f.controller.receipt()->lifecycle.state, State::pending);
    EXPECT_FALSE(f.controller.busy());
}

// The log has a refresh and no read, yet a snapshot is there afterwards, so it comes from the
// refresh's own answer. Nothing is stored as a receipt, and completedActions does not count a
// refresh.
TEST(HostAccountsControls, RefreshAccountSendsNoCommand) {
    AccountsFixture f;
    f.run([&] { return f.controller.run(f.controller.refreshAccount("claude-a")); });
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"refresh claude-a"}));
    ASSERT_TRUE(f.controller.snapshot());
    EXPECT_FALSE(f.controller.receipt());
    EXPECT_EQ(f.controller.completedActions(), 0);
}

// The state that comes back from sending decides what follows: pending and uncertain get one
// lookup, while dispatched, partial and failed are taken as they are. The read follows in every
// case, so the list is current even when the sign-out is unconfirmed.
TEST(HostAccountsControls, Disconnect) {
    struct Row {
        const char* name;
        State sent;
        // What a later lookup would say. In rows that expect no lookup it differs from the sent
        // state where a stray lookup would turn a failure into a success.
        State answer;
        bool lookedUp;
        bool confirmed;
    };
    const std::vector<Row> rows = {
        {"dispatched at once", State::dispatched, State::dispatched, false, true},
        {"pending, then dispatched", State::pending, State::dispatched, true, true},
        {"uncertain, then still uncertain", State::uncertain, State::uncertain, true, false},
        {"partial is not looked up again", State::partial, State::dispatched, false, false},
        {"failed", State::failed, State::dispatched, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        f.service->sentState = row.sent;
        f.service->receiptState = [&](int) { return row.answer; };
        f.run([&] { return f.controller.disconnect("claude-a"); });
        // Builds the expected log in order. The pending row gives disconnect, receipt, read; the
        // partial row gives disconnect, read.
        std::vector<std::string> calls = {"disconnect claude-a"};
        if (row.lookedUp)
            calls.push_back("receipt host.accounts.disconnect");
        calls.push_back("read");
        EXPECT_EQ(f.service->calls, calls);
        EXPECT_EQ(f.controller.completedActions(), row.confirmed ? 1 : 0);
        EXPECT_EQ(f.controller.error(),
                  row.confirmed
                      ? std::nullopt
                      : std::optional<std::string>(HostAccountFailureWords::saveUnconfirmed()));
        // The receipt is kept after an unconfirmed sign-out too, so it can still be followed
        // later.
        EXPECT_EQ(f.controller.receipt()->operation, "host.accounts.disconnect");
        EXPECT_TRUE(f.controller.snapshot());
    }
}

TEST(HostAccountsControls, DisconnectWaitsForASignInAndOpenCommands) {
    AccountsFixture f;
    f.controller.setSigningIn("claude-a");
    f.run([&] { return f.controller.disconnect("claude-a"); });
    // The sign-in is cleared so that the second attempt is held back by the uncertain cancellation
    // alone. The empty log at the end covers both attempts.
    f.controller.setSigningIn(std::nullopt);
    f.controller.setCancellationReceipt(
        AccountsFixture::command("host.accounts.cancel", State::uncertain));
    f.run([&] { return f.controller.disconnect("claude-a"); });
    EXPECT_TRUE(f.service->calls.empty());
}

// A snapshot in the middle of a login: claude-a is signing in and its prompt expects a typed code.
// Passing nullopt gives a prompt that names no attempt.
CoreProviderAccountsSnapshot prompting(async::VirtualClock& clock,
                                       std::optional<std::string> attempt) {
    auto s = snapshotOf({accountOf("claude-a", "claude-native")});
    CoreAccountLoginPrompt prompt;
    prompt.account = "claude-a";
    prompt.url = boost::urls::url("https://claude.ai/oauth/authorize");
    prompt.expectsCode = true;
    // Counted from the fixture's virtual clock, so the ten minutes do not depend on how long the
    // test really takes.
    prompt.expiresAt = json::Date::fromTimePoint(clock.wallNow() + std::chrono::minutes(10));
    prompt.attemptID = std::move(attempt);
    s.loginAccount = "claude-a";
    s.loginPrompt = prompt;
    return s;
}

// A code is sent only when the attempt it was typed for equals the one the prompt shows now. Two
// missing attempts count as equal, but a missing snapshot does not match a missing attempt.
TEST(HostAccountsControls, SubmitInput) {
    struct Row {
        const char* name;
        bool snapshot;
        std::optional<std::string> shown; // the prompt's attempt
        std::optional<std::string> typedFor;
        bool sent;
    };
    const std::vector<Row> rows = {
        {"the attempt shown", true, "attempt-1", "attempt-1", true},
        {"both without an attempt", true, std::nullopt, std::nullopt, true},
        {"the attempt changed", true, "attempt-2", "attempt-1", false},
        {"the prompt gained an attempt", true, "attempt-1", std::nullopt, false},
        {"no snapshot", false, std::nullopt, std::nullopt, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        if (row.snapshot)
            f.start(prompting(f.clock, row.shown));
        // Tells the two outcomes apart: a code that is sent clears this error, while one that is
        // dropped leaves it untouched and reports nothing of its own.
        f.controller.setError("earlier");
        f.run([&] { return f.controller.submitInput("code-1", "claude-a", row.typedFor); });
        if (row.sent) {
            EXPECT_EQ(f.service->calls, (std::vector<std::string>{"code claude-a", "read"}));
            EXPECT_EQ(f.service->codes, (std::vector<std::string>{"code-1"}));
            // The service gets the attempt exactly as the prompt showed it, including none at all.
            EXPECT_EQ(f.service->codeAttempts,
                      (std::vector<std::optional<std::string>>{row.shown}));
            EXPECT_FALSE(f.controller.error());
            EXPECT_TRUE(f.controller.signInInput().attempted());
        } else {
            EXPECT_TRUE(f.service->calls.empty());
            EXPECT_EQ(f.controller.error(), "earlier");
        }
    }
}

TEST(HostAccountsControls, ACodeGoesOnceAndAFailureIsWordedWithoutBusy) {
    AccountsFixture f;
    f.start(prompting(f.clock, "attempt-1"));
    f.run([&] { return f.controller.submitInput("code-1", "claude-a", "attempt-1"); });
    // The text differs but the attempt is the same, so this shows that the guard is on the attempt
    // and not on the code.
    f.run([&] { return f.controller.submitInput("code-2", "claude-a", "attempt-1"); });
    EXPECT_EQ(f.service->codes, (std::vector<std::string>{"code-1"})) << "attempted already";

    AccountsFixture g;
    g.start(prompting(g.clock, "attempt-1"));
    g.service->readFailure = [](int) {
        return std::make_exception_ptr(LocalCoreError::refused("AccountBusy"));
    };
    std::vector<HostAccountsController::Field> seen;
    // Subscribed after start, so only changes made by the submission are recorded. A failed
    // submission must word its error without ever announcing busy.
    auto subscription = g.controller.observe([&](const auto& field) { seen.push_back(field); });
    g.run([&] { return g.controller.submitInput("code-1", "claude-a", "attempt-1"); });
    EXPECT_EQ(g.controller.error(), CoreErrorWords::words(std::make_exception_ptr(
                                        LocalCoreError::refused("AccountBusy"))));
    EXPECT_EQ(std::count(seen.begin(), seen.end(), HostAccountsController::Field::busy), 0);
}

// The id comes from the first source that has one: the host's login attempt, then the prompt's
// attempt, then the id of the saved receipt. With none of them the cancellation still goes out,
// naming no attempt.
TEST(HostAccountsControls, TheAttemptACancellationNames) {
    struct Row {
        const char* name;
        bool snapshot;
        std::optional<std::string> loginAttempt;
        std::optional<std::string> promptAttempt;
        std::optional<std::string> receiptOperation;
        // A command's id is not known when the table is written, so this flag asks for the
        // expected value to be taken from the receipt built below.
        bool namesReceipt;
        std::optional<std::string> named;
    };
    const std::vector<Row> rows = {
        {"the host's attempt", true, "host-attempt", "prompt-attempt", "host.accounts.login", false,
         "host-attempt"},
        {"the prompt's attempt", true, std::nullopt, "prompt-attempt", "host.accounts.login", false,
         "prompt-attempt"},
        {"the login's command id", true, std::nullopt, std::nullopt, "host.accounts.login", true,
         std::nullopt},
        {"a configure command's id, whatever its operation", true, std::nullopt, std::nullopt,
         "host.accounts.configure", true, std::nullopt},
        {"a sign-out command's id, with no snapshot", false, std::nullopt, std::nullopt,
         "host.accounts.disconnect", true, std::nullopt},
        {"no snapshot and no receipt", false, std::nullopt, std::nullopt, std::nullopt, false,
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        if (row.snapshot) {
            auto s = prompting(f.clock, row.promptAttempt);
            s.loginAttempt = row.loginAttempt;
            f.controller.setSnapshot(s);
        }
        std::optional<std::string> expected = row.named;
        if (row.receiptOperation) {
            // A dispatched receipt holds nothing back, yet its id still serves as the name. Rows
            // where an attempt is known carry one too, to show that the attempt wins.
            auto receipt = AccountsFixture::command(*row.receiptOperation, State::dispatched);
            if (row.namesReceipt)
                expected = receipt.id.string();
            f.controller.setReceipt(receipt);
        }
        f.run([&] { return f.controller.cancelSignIn("claude-a"); });
        // Comparing the whole vector also proves that exactly one cancellation was sent. The last
        // row expects one entry that is empty, not an empty vector.
        EXPECT_EQ(f.service->cancelledAttempts,
                  (std::vector<std::optional<std::string>>{expected}));
    }
}

// Only a cancellation that ends up dispatched leads to a read. Pending and uncertain get one
// lookup first; partial, failed and draft go straight to the unconfirmed words.
TEST(HostAccountsControls, CancelSignInOutcomes) {
    struct Row {
        const char* name;
        State sent;
        State answer;
        bool lookedUp;
        bool read;
    };
    const std::vector<Row> rows = {
        {"dispatched", State::dispatched, State::dispatched, false, true},
        {"pending, then dispatched", State::pending, State::dispatched, true, true},
        {"uncertain, then still pending", State::uncertain, State::pending, true, false},
        {"partial", State::partial, State::dispatched, false, false},
        {"failed", State::failed, State::dispatched, false, false},
        {"draft", State::draft, State::dispatched, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        // The first is the answer to the cancellation itself, the second the answer when its
        // receipt is looked up.
        f.service->cancelState = row.sent;
        f.service->cancelAnswer = row.answer;
        f.controller.setError("earlier");
        std::vector<bool> cancelling;
        // Records the flag's value at each notice, so the expected true, false means it went up
        // once and came down once, whatever the outcome.
        auto subscription = f.controller.observe([&](const auto& field) {
            if (field == HostAccountsController::Field::cancelling)
                cancelling.push_back(f.controller.cancelling());
        });
        f.run([&] { return f.controller.cancelSignIn("claude-a"); });
        std::vector<std::string> calls = {"cancel claude-a"};
        if (row.lookedUp)
            calls.push_back("receipt host.accounts.cancel");
        if (row.read)
            calls.push_back("read");
        EXPECT_EQ(f.service->calls, calls);
        // A confirmed cancellation leaves an earlier error standing, unlike a code that was sent.
        // In the uncertain, then pending row the log ends at the lookup and the error is replaced.
        EXPECT_EQ(f.controller.error(), row.read ? "earlier" : kCancellationUnconfirmed);
        EXPECT_EQ(cancelling, (std::vector<bool>{true, false}));
        EXPECT_FALSE(f.controller.busy());
    }
}

// A thrown refusal is worded by the error itself and not by the unconfirmed text used for
// unsettled states. The cancelling flag has to come down on this path too.
TEST(HostAccountsControls, ACancellationFailureShowsTheErrorsOwnDescription) {
    const auto refusal = LocalCoreError::refused("NoAccountLogin");
    AccountsFixture f;
    f.service->cancelFailure = std::make_exception_ptr(refusal);
    f.run([&] { return f.controller.cancelSignIn("claude-a"); });
    EXPECT_EQ(f.controller.error(), refusal.errorDescription());
    EXPECT_FALSE(f.controller.cancelling());
}

TEST(HostAccountsControls, ASecondCancellationWhileTheFirstIsOutDoesNothing) {
    AccountsFixture f;
    f.service->cancelState = State::pending;
    // Together with the pending state this keeps the first cancellation suspended in its lookup
    // until the virtual clock moves.
    f.service->hostWaits = true;
    bool first = false;
    // Spawned directly because the test has to go on while this call is still out. The handler
    // writes to a local, so the loop below sees the call through before the test ends.
    boost::asio::co_spawn(f.io, f.controller.cancelSignIn("claude-a"),
                          [&](std::exception_ptr) { first = true; });
    // An io_context that ran out of work stays stopped until restart. Here poll runs what is ready
    // and returns without waiting for the lookup.
    f.io.restart();
    f.io.poll();
    // Without this check the second call might start after the first had ended, and the test would
    // show nothing about overlap.
    ASSERT_TRUE(f.controller.cancelling());
    f.run([&] { return f.controller.cancelSignIn("claude-a"); });
    while (!first) {
        f.clock.advance(100ms);
        f.io.restart();
        f.io.poll();
    }
    EXPECT_EQ(std::count(f.service->calls.begin(), f.service->calls.end(), "cancel claude-a"), 1);

    // An open cancellation receipt holds back another one as well.
    f.controller.setCancellationReceipt(
        AccountsFixture::command("host.accounts.cancel", State::uncertain));
    f.run([&] { return f.controller.cancelSignIn("claude-a"); });
    EXPECT_EQ(std::count(f.service->calls.begin(), f.service->calls.end(), "cancel claude-a"), 1);
}

// An error names the account it is about, so the views show it in that account's row: a
// refused code in the row the code was typed into, not under the last provider.
TEST(HostAccountsControls, AnErrorNamesTheListedAccountItIsAbout) {
    const auto refused = [](const char* code) {
        return std::make_exception_ptr(LocalCoreError::refused(code));
    };
    struct Row {
        const char* name;
        // Scripts the failure, while act makes the call that meets it. The expected account is
        // empty when the error concerns the whole list or an account the list does not hold.
        std::function<void(AccountsFixture&)> arrange;
        std::function<async::Awaitable<void>(HostAccountsController&)> act;
        std::optional<std::string> about;
    };
    const std::vector<Row> rows = {
        {"a refused code",
         [&](AccountsFixture& f) {
             // The stored lambda runs after arrange has returned. It refers only to the refused
             // helper, which lives until the end of the test.
             f.service->readFailure = [&](int) { return refused("InvalidAccountLoginCode"); };
         },
         [](HostAccountsController& c) {
             return c.submitInput("bad code", "codex-b", "attempt-1");
         },
         "codex-b"},
        {"a sign-in the host refuses",
         [&](AccountsFixture& f) {
             // Keyed by operation, so only the login command is refused.
             f.service->sendFailures["host.accounts.login"] = refused("AccountUnavailable");
         },
         [](HostAccountsController& c) { return c.signIn("codex-b"); }, "codex-b"},
        {"a refused cancellation",
         [&](AccountsFixture& f) { f.service->cancelFailure = refused("NoAccountLogin"); },
         [](HostAccountsController& c) { return c.cancelSignIn("codex-b"); }, "codex-b"},
        {"a refused refresh of one account",
         [&](AccountsFixture& f) { f.service->refreshFailure = refused("AccountBusy"); },
         [](HostAccountsController& c) { return c.run(c.refreshAccount("claude-a"), "claude-a"); },
         "claude-a"},
        {"a reload, about the whole list",
         [&](AccountsFixture& f) {
             f.service->readFailure = [&](int) { return refused("AccountBusy"); };
         },
         [](HostAccountsController& c) { return c.refresh(); }, std::nullopt},
        {"an account no longer listed",
         [&](AccountsFixture& f) {
             f.service->readFailure = [&](int) { return refused("InvalidAccountLoginCode"); };
         },
         [](HostAccountsController& c) { return c.submitInput("bad code", "gone", "attempt-1"); },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        auto listed = snapshotOf(
            {accountOf("claude-a", "claude-native"), accountOf("codex-b", "codex-native")});
        // The prompt belongs to the second of two listed accounts, so naming the first account by
        // default would fail the rows about codex-b.
        CoreAccountLoginPrompt prompt;
        prompt.account = "codex-b";
        prompt.url = boost::urls::url("https://auth.openai.com/codex/device");
        prompt.expectsCode = true;
        prompt.expiresAt = json::Date::fromTimePoint(f.clock.wallNow() + std::chrono::minutes(10));
        prompt.attemptID = "attempt-1";
        listed.loginPrompt = prompt;
        f.start(listed);
        // Arranged once the listing is in place, so the scripted failure can only meet the call
        // made by act.
        row.arrange(f);
        f.run([&] { return row.act(f.controller); });
        // Rows that expect no account would also pass if nothing had failed, so an error is
        // required first.
        ASSERT_TRUE(f.controller.error());
        EXPECT_EQ(f.controller.errorAccount(), row.about);
    }

    // Cleared with its error.
    AccountsFixture f;
    f.start(snapshotOf({accountOf("claude-a", "claude-native")}));
    f.controller.setError("refused", "claude-a");
    EXPECT_EQ(f.controller.errorAccount(), "claude-a");
    f.controller.setError(std::nullopt);
    EXPECT_FALSE(f.controller.errorAccount());
    // An error set without an account names none, so it is shown as being about the list.
    f.controller.setError("about the list");
    EXPECT_FALSE(f.controller.errorAccount());
}

} // namespace
} // namespace pelko
