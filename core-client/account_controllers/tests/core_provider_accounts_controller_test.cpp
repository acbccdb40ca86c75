// The engine's accounts controller on a scripted host and a virtual clock: every sign-in outcome,
// the busy frame, configure and sign-out receipts, the attempt a cancellation names, adding and
// changing accounts, codes and saved receipts.
#include "core-client/account_controllers/core_provider_accounts_controller.h"
#include "core-client/account_controllers/testing/scripted_accounts_service.h"
#include "core-client/host_facade/core_error_words.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/testing/run_coroutine.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using State = CoreCommand::State;
using Authentication = CoreProviderAccountStatus::Authentication;
using test_support::ScriptedAccountsService;

// Expected texts go through the same wording function as the product's errors, so the tests pin
// which error is shown and not how it is phrased. The function takes an exception pointer, hence
// the wrapping.
std::string wordsFor(const LocalCoreError& error) {
    return CoreErrorWords::words(std::make_exception_ptr(error));
}

// The text is built once and kept in a static, so the returned reference stays valid for the whole
// run.
const std::string& incomplete() {
    static const std::string words = wordsFor(LocalCoreError::refused(
        "Account action did not complete. Check its saved receipt before another attempt."));
    return words;
}

// The accounts are enabled and listed in the order of `ids`; repeated ids are kept, which the
// update test relies on. No login, prompt or status is set, so tests add what they need. Revision
// 7 is what an edit of this configuration has to send back.
CoreProviderAccountsSnapshot configured(std::vector<std::string> ids) {
    CoreProviderAccountsSnapshot s;
    s.configuration.revision = 7;
    for (auto& id : ids)
        s.configuration.accounts.push_back({id, "claude-native", "Personal", true, false});
    return s;
}

// The order of the members matters. The service is built from the clock, and the controller from
// both, so the clock has to be constructed first and destroyed last.
struct Fixture {
    boost::asio::io_context io;
    async::VirtualClock clock;
    std::shared_ptr<ScriptedAccountsService> service =
        std::make_shared<ScriptedAccountsService>(clock);
    CoreProviderAccountsController controller{service, clock};

    // Drives the action on the virtual clock, so a sign-in that is given up after 310 seconds does
    // not hold the test up for that long.
    void run(std::function<async::Awaitable<void>()> action) {
        test_support::runOnClock(io, clock, action);
    }
    const CoreProviderAccountsController::State& state() const { return controller.state(); }
};

TEST(CoreProviderAccountsController, SignInOutcomes) {
    // `sent` is the answer to the login itself, and the poll fields describe the receipt queries
    // after it. `namedForReads` says for how many reads the host still reports acct-1 as signing
    // in. With 1, the first read names it and the second does not.
    struct Row {
        const char* name;
        State sent;        // the login's first receipt
        int settlesAtPoll; // 0: never
        State settlesTo;
        int namedForReads; // -1: always
        Authentication refreshed;
        bool refreshFails;
        std::optional<std::string> error; // empty text: the "did not complete" words
        std::int64_t completed;
        int polls;
    };
    const std::string unverified = "Sign-in finished, but this account is not verified yet. "
                                   "Refresh the account or sign in again.";
    // A login dispatched at once needs no poll; one settled at poll 2 needs exactly 2. Completion
    // takes more than a dispatched login: "confirmed, not verified" and "refresh fails" both get
    // one and still end with 0 completed actions. When the host stops naming the account, the
    // controller does not wait for the long limit: the unsettled login ends after 3 polls instead
    // of 104.
    const std::vector<Row> rows = {
        {"dispatched at once", State::dispatched, 0, State::dispatched, -1,
         Authentication::signedIn, false, std::nullopt, 1, 0},
        {"verified after two polls", State::pending, 2, State::dispatched, -1,
         Authentication::signedIn, false, std::nullopt, 1, 2},
        {"confirmed, not verified", State::pending, 1, State::dispatched, -1,
         Authentication::reconnectRequired, false, unverified, 0, 1},
        {"failed", State::pending, 1, State::failed, -1, Authentication::signedIn, false, "", 0, 1},
        {"unconfirmed at 310 s", State::uncertain, 0, State::pending, -1, Authentication::signedIn,
         false, "", 0, 104},
        {"host lets go, settled by one more poll", State::pending, 3, State::dispatched, 1,
         Authentication::signedIn, false, std::nullopt, 1, 3},
        {"host lets go, never settled", State::pending, 0, State::pending, 1,
         Authentication::signedIn, false, "", 0, 3},
        {"refresh fails", State::dispatched, 0, State::dispatched, -1, Authentication::signedIn,
         true, wordsFor(LocalCoreError::refused("AccountRefreshFailed")), 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.service->sentState = row.sent;
        // The comparison is "at or after", so a settled receipt stays settled if it is asked for
        // again. With settlesAtPoll 2, poll 1 answers pending and poll 2 the final state; with 0
        // the answer is pending for good.
        f.service->receiptState = [&](int poll) {
            return row.settlesAtPoll > 0 && poll >= row.settlesAtPoll ? row.settlesTo
                                                                      : State::pending;
        };
        f.service->snapshot = [&](int read) {
            CoreProviderAccountsSnapshot s = configured({"acct-1"});
            if (row.namedForReads < 0 || read <= row.namedForReads)
                s.loginAccount = "acct-1";
            return s;
        };
        f.service->refreshed = row.refreshed;
        if (row.refreshFails)
            f.service->refreshFailure =
                std::make_exception_ptr(LocalCoreError::refused("AccountRefreshFailed"));
        // Holds the successive values of the signing-in account. The observer adds an entry only
        // when the value changes, so repeated notifications do not matter and a whole run reads:
        // none, acct-1, none.
        std::vector<std::optional<std::string>> signingIn{std::nullopt}; // as it starts
        // The sign-in runs inside the busy frame: the account is named only once busy is set,
        // and no longer once it is cleared.
        bool namedOutsideBusy = false;
        auto seen = f.controller.observe([&](const auto& s) {
            if (signingIn.empty() || signingIn.back() != s.signingInAccount)
                signingIn.push_back(s.signingInAccount);
            // Accumulates over the notifications, so a single one that names the account while
            // busy is unset fails the row, even if the state is right again at the end.
            namedOutsideBusy = namedOutsideBusy || (s.signingInAccount && !s.busy);
        });
        f.run([&] { return f.controller.signIn("acct-1"); });
        // An empty text in the row stands for the incomplete words, and a missing one means that
        // no error may be shown.
        EXPECT_EQ(f.state().error, row.error && row.error->empty() ? incomplete() : row.error);
        EXPECT_EQ(f.state().completedActions, row.completed);
        EXPECT_EQ(static_cast<int>(f.service->pollStarts.size()), row.polls);
        EXPECT_FALSE(f.state().busy);
        EXPECT_FALSE(f.state().signingInAccount);
        EXPECT_EQ(signingIn,
                  (std::vector<std::optional<std::string>>{std::nullopt, "acct-1", std::nullopt}));
        EXPECT_FALSE(namedOutsideBusy);
        EXPECT_TRUE(f.state().snapshot); // re-read after a failure too
        // The login must go out before anything is read or refreshed.
        EXPECT_EQ(f.service->calls.front(), "login acct-1");
    }
}

TEST(CoreProviderAccountsController, AFailedLoginIsWordedAndTheAccountsReRead) {
    Fixture f;
    f.service->snapshot = [](int) { return configured({"acct-1"}); };
    f.service->sendFailure = std::make_exception_ptr(LocalCoreError::refused("AccountBusy"));
    f.run([&] { return f.controller.signIn("acct-1"); });
    EXPECT_EQ(f.state().error, wordsFor(LocalCoreError::refused("AccountBusy")));
    // The comparison is exact: after a login that could not be sent there is no account refresh,
    // just one read to show the host's current view.
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"login acct-1", "read"}));
    EXPECT_FALSE(f.state().signingInAccount);
}

TEST(CoreProviderAccountsController, ConfigureAndSignOutReceipts) {
    // `sent` is the first answer and `answered` what a later query would say. Unlike a sign-in,
    // these actions query an open receipt once: pending followed by pending is already incomplete.
    // A partial result is final and is not queried, so "configure partial" fails with 0 polls
    // although `answered` is dispatched.
    struct Row {
        const char* name;
        bool signOut;
        State sent;
        State answered;
        bool incompleteWords;
        std::int64_t completed;
        int polls;
    };
    const std::vector<Row> rows = {
        {"configure dispatched", false, State::dispatched, State::dispatched, false, 1, 0},
        {"configure pending fails after one poll", false, State::pending, State::pending, true, 0,
         1},
        {"configure pending then dispatched", false, State::pending, State::dispatched, false, 1,
         1},
        {"configure partial", false, State::partial, State::dispatched, true, 0, 0},
        {"sign-out dispatched", true, State::dispatched, State::dispatched, false, 1, 0},
        {"sign-out uncertain, then failed", true, State::uncertain, State::failed, true, 0, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.service->sentState = row.sent;
        f.service->receiptState = [&](int) { return row.answered; };
        f.run([&] {
            return row.signOut ? f.controller.disconnect("acct-1")
                               : f.controller.configure(3, {}, {});
        });
        EXPECT_EQ(f.state().error,
                  row.incompleteWords ? std::optional(incomplete()) : std::nullopt);
        EXPECT_EQ(f.state().completedActions, row.completed);
        EXPECT_EQ(static_cast<int>(f.service->pollStarts.size()), row.polls);
        if (!row.signOut) {
            ASSERT_EQ(f.service->configurations.size(), 1u);
            // No snapshot was loaded here, so the 3 can only be the revision the caller passed in.
            EXPECT_EQ(f.service->configurations[0].revision, 3u);
        }
    }
}

TEST(CoreProviderAccountsController, GuardsAndTheBusyFrame) {
    Fixture f;
    // Uncertain in both answers leaves the sign-out without a final state, and that is what makes
    // the guards below apply.
    f.service->sentState = State::uncertain;
    f.service->receiptState = [](int) { return State::uncertain; };
    f.run([&] { return f.controller.disconnect("acct-1"); });
    ASSERT_TRUE(f.controller.hasUnconfirmedAction());
    // Taken after the sign-out and its query, so the later comparison counts just the calls of the
    // two guarded actions.
    const auto calls = f.service->calls.size();
    f.run([&] { return f.controller.signIn("acct-1"); });
    f.run([&] { return f.controller.configure(1, {}, {}); });
    EXPECT_EQ(f.service->calls.size(), calls); // guarded: nothing sent

    // checkReceipt settles it; then a sign-in runs again.
    f.service->receiptState = [](int) { return State::dispatched; };
    f.run([&] { return f.controller.checkReceipt(); });
    // Settling the receipt lifts the guard and also removes the error left by the sign-out. The
    // last check of this test builds on that empty error.
    EXPECT_FALSE(f.controller.hasUnconfirmedAction());
    EXPECT_FALSE(f.state().error);

    // While one exclusive action runs, another returns at once.
    f.service->sentState = State::pending;
    f.service->receiptState = [](int) { return State::pending; };
    f.service->hostWaits = true;
    // The host keeps naming acct-1, so together with the pending receipt the sign-in has no reason
    // to end by itself.
    f.service->snapshot = [](int) {
        CoreProviderAccountsSnapshot s;
        s.loginAccount = "acct-1";
        return s;
    };
    bool finished = false;
    boost::asio::cancellation_signal stop;
    // Spawned directly and not through run(), because the test has to look at the controller while
    // the sign-in is suspended. The slot connects `stop` to this one coroutine.
    boost::asio::co_spawn(f.io, f.controller.signIn("acct-1"),
                          boost::asio::bind_cancellation_slot(
                              stop.slot(), [&](std::exception_ptr) { finished = true; }));
    // An io_context that ran out of work stays stopped until restart(); without it poll() would
    // return without running anything. poll() runs what is ready and does not block, so it comes
    // back with the sign-in still waiting.
    f.io.restart();
    f.io.poll();
    ASSERT_TRUE(f.state().busy);
    // Emptied so that a call made by load() would be the only entry.
    f.service->calls.clear();
    bool loaded = false;
    boost::asio::co_spawn(f.io, f.controller.load(), [&](std::exception_ptr) { loaded = true; });
    f.io.restart();
    f.io.poll();
    // load() has to finish while the sign-in still holds the busy frame, so it gives up at once
    // and does not queue behind it.
    EXPECT_TRUE(loaded);
    EXPECT_TRUE(f.service->calls.empty());

    // A cancelled action leaves `error` as it was.
    stop.emit(boost::asio::cancellation_type::all);
    // Unwinding can take several turns of the loop and some virtual time, so each pass runs the
    // ready handlers and then moves the clock by one second. The limit of 5 turns a cancellation
    // that never arrives into a failed check and not an endless loop.
    for (int i = 0; i < 5 && !finished; ++i) {
        f.io.restart();
        f.io.poll();
        f.clock.advance(1s);
    }
    // The last advance may have made handlers ready that no pass has run yet.
    f.io.restart();
    f.io.poll();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(f.state().busy);
    EXPECT_FALSE(f.state().signingInAccount);
    EXPECT_FALSE(f.state().error);
}

// Only the login command's id names a login attempt; a configure or sign-out command's would
// name nothing the host knows.
TEST(CoreProviderAccountsController, TheAttemptACancellationNames) {
    // The rows fix an order: the attempt in the snapshot wins over the one in the prompt, and the
    // id of the login command is used when both are missing. That id is created during the run and
    // cannot stand in the table, so `expectReceiptID` asks for it to be looked up later.
    struct Row {
        const char* name;
        std::optional<std::string> loginAttempt;
        std::optional<std::string> promptAttempt;
        const char* lastCommand; // nullptr: none
        bool expectReceiptID;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {"the snapshot's attempt", "att-1", "att-2", "login", false, "att-1"},
        {"the prompt's attempt", std::nullopt, "att-2", "login", false, "att-2"},
        {"the running login's command", std::nullopt, std::nullopt, "login", true, std::nullopt},
        {"a configure command names none", std::nullopt, std::nullopt, "configure", false,
         std::nullopt},
        {"a sign-out command names none", std::nullopt, std::nullopt, "disconnect", false,
         std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, nullptr, false, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.service->snapshot = [&](int) {
            CoreProviderAccountsSnapshot s = configured({"acct-1"});
            s.loginAttempt = row.loginAttempt;
            if (row.promptAttempt) {
                s.loginPrompt = CoreAccountLoginPrompt{};
                // The prompt has to belong to the account that is cancelled below.
                s.loginPrompt->account = "acct-1";
                s.loginPrompt->attemptID = row.promptAttempt;
            }
            return s;
        };
        if (row.lastCommand) {
            // A command left open by the host, so the sign-in in progress is still "running".
            f.service->sentState = State::failed;
            // Copied into a std::string so that the comparisons below compare text and not
            // pointers.
            const std::string which = row.lastCommand;
            f.run([&] {
                return which == "login"       ? f.controller.signIn("acct-1")
                       : which == "configure" ? f.controller.configure(7, {}, {})
                                              : f.controller.disconnect("acct-1");
            });
            ASSERT_TRUE(f.state().receipt);
        } else if (row.loginAttempt || row.promptAttempt) {
            // Without an earlier command nothing has read the accounts yet, so the attempts in the
            // row would be unknown. The last row skips this on purpose and cancels with no
            // snapshot at all.
            f.run([&] { return f.controller.load(); });
        }
        f.run([&] { return f.controller.cancel("acct-1"); });
        ASSERT_EQ(f.service->cancelledAttempts.size(), 1u);
        // Read after the cancellation, so this also requires that cancelling leaves the login's
        // receipt in place.
        const auto expected =
            row.expectReceiptID ? std::optional(f.state().receipt->id.string()) : row.expected;
        EXPECT_EQ(f.service->cancelledAttempts[0], expected);
    }
}

TEST(CoreProviderAccountsController, CancellationReceipts) {
    // `sent` is the cancellation's first answer, `answered` the reply to the one query that may
    // follow. An open state is queried once, whereas "failed" is final: it gives 0 polls although
    // a query would have said dispatched.
    struct Row {
        const char* name;
        State sent;
        State answered;
        bool fails;
        int polls;
    };
    const std::vector<Row> rows = {
        {"dispatched", State::dispatched, State::dispatched, false, 0},
        {"pending, then dispatched", State::pending, State::dispatched, false, 1},
        {"uncertain, stays uncertain", State::uncertain, State::uncertain, true, 1},
        {"failed", State::failed, State::dispatched, true, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.service->cancelState = row.sent;
        f.service->cancelAnswer = row.answered;
        f.run([&] { return f.controller.cancel("acct-1"); });
        EXPECT_EQ(f.state().error, row.fails ? std::optional(wordsFor(LocalCoreError::refused(
                                                   "AccountCancellationFailed")))
                                             : std::nullopt);
        EXPECT_EQ(static_cast<int>(f.service->pollStarts.size()), row.polls);
        EXPECT_FALSE(f.state().cancelling);
        // The accounts are read again only when the cancellation went through. This differs from a
        // failed sign-in, which reads them as well.
        EXPECT_EQ(f.state().snapshot.has_value(), !row.fails);
    }

    // A cancellation still open blocks the next one.
    Fixture f;
    // Pending stays pending after its one query, so the cancellation remains unconfirmed. The
    // second cancel() must then send nothing, and the count stays at 1.
    f.service->cancelState = State::pending;
    f.service->cancelAnswer = State::pending;
    f.run([&] { return f.controller.cancel("acct-1"); });
    ASSERT_TRUE(f.controller.cancellationUnconfirmed());
    f.run([&] { return f.controller.cancel("acct-1"); });
    EXPECT_EQ(f.service->cancelledAttempts.size(), 1u);
}

TEST(CoreProviderAccountsController, AddAccountAppendsItAndSignsItIn) {
    // The new account is signed in only if the save was dispatched and a later read lists it.
    // "saved, not listed" and "save failed" each break one of these conditions.
    struct Row {
        const char* name;
        State saved;
        bool listed;
        bool signsIn;
    };
    const std::vector<Row> rows = {
        {"saved and listed", State::dispatched, true, true},
        {"saved, not listed", State::dispatched, false, false},
        {"save failed", State::failed, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        std::string added;
        // The first read serves the load below and shows just acct-1. Later reads return the
        // configuration last sent, if the row lists it; it has to be echoed because the controller
        // makes up the new account's id.
        f.service->snapshot = [&](int read) {
            CoreProviderAccountsSnapshot s = configured({"acct-1"});
            if (read > 1 && row.listed && !f.service->configurations.empty())
                s.configuration = f.service->configurations.back();
            return s;
        };
        // Adding needs a loaded snapshot: it supplies revision 7 and the existing account that the
        // new one is appended to.
        f.run([&] { return f.controller.load(); });
        f.service->sentState = row.saved;
        f.run([&] { return f.controller.addAccount("codex-native", "Work"); });
        ASSERT_EQ(f.service->configurations.size(), 1u);
        const auto& sent = f.service->configurations[0];
        EXPECT_EQ(sent.revision, 7u);
        ASSERT_EQ(sent.accounts.size(), 2u);
        EXPECT_EQ(sent.accounts[0].id, "acct-1");
        const auto& account = sent.accounts[1];
        // The id differs from run to run, so the test checks its form and then uses it to find the
        // login call.
        EXPECT_TRUE(Uuid::parse(account.id));
        EXPECT_EQ(account.adapter, "codex-native");
        EXPECT_EQ(account.label, "Work");
        EXPECT_TRUE(account.enabled);
        EXPECT_FALSE(account.exclusiveCredentials);
        // Exactly one login is wanted, so a repeated sign-in fails the row like a missing one.
        const bool signedIn = std::count(f.service->calls.begin(), f.service->calls.end(),
                                         "login " + account.id) == 1;
        EXPECT_EQ(signedIn, row.signsIn)
            << testing::PrintToString(f.service->calls) << " " << f.state().error.value_or("");
    }
}

TEST(CoreProviderAccountsController, UpdateAccountChangesTheFirstMatch) {
    Fixture f;
    // The repeated acct-2 sits at positions 1 and 2, so an edit that reaches every match can be
    // told from one that stops at the first.
    f.service->snapshot = [](int) { return configured({"acct-1", "acct-2", "acct-2"}); };
    f.run([&] { return f.controller.updateAccount("acct-9", [](auto& a) { a.label = "x"; }); });
    EXPECT_TRUE(f.service->configurations.empty()); // no snapshot yet
    f.run([&] { return f.controller.load(); });
    f.run([&] { return f.controller.updateAccount("acct-9", [](auto& a) { a.label = "x"; }); });
    EXPECT_TRUE(f.service->configurations.empty()); // no such account
    // The whole configuration is sent, not just the edited entry: position 1 is disabled, while 0
    // and 2 keep their values.
    f.run([&] { return f.controller.updateAccount("acct-2", [](auto& a) { a.enabled = false; }); });
    ASSERT_EQ(f.service->configurations.size(), 1u);
    const auto& accounts = f.service->configurations[0].accounts;
    EXPECT_TRUE(accounts[0].enabled);
    EXPECT_FALSE(accounts[1].enabled);
    EXPECT_TRUE(accounts[2].enabled);
}

TEST(CoreProviderAccountsController, SubmitCodeOnlyForThePromptShown) {
    Fixture f;
    f.service->snapshot = [&](int) {
        CoreProviderAccountsSnapshot s = configured({"acct-1"});
        s.loginPrompt = CoreAccountLoginPrompt{};
        s.loginPrompt->account = "acct-1";
        s.loginPrompt->expectsCode = true;
        s.loginPrompt->attemptID = "att-1";
        // Counted from the fixture's virtual clock, which is also the controller's. An expiry
        // based on the system time could lie on either side of it.
        s.loginPrompt->expiresAt =
            json::Date::fromTimePoint(f.clock.wallNow() + std::chrono::minutes(5));
        return s;
    };
    f.run([&] { return f.controller.load(); });
    // Another attempt and a missing attempt both fail to match the prompt's "att-1". The code is
    // dropped without a call to the service.
    f.run([&] { return f.controller.submitCode("123456", "acct-1", "att-other"); });
    f.run([&] { return f.controller.submitCode("123456", "acct-1", std::nullopt); });
    EXPECT_EQ(std::count(f.service->calls.begin(), f.service->calls.end(), "code acct-1"), 0);
    f.run([&] { return f.controller.submitCode("123456", "acct-1", "att-1"); });
    // The same prompt was answered by the line before, so this repeat sends nothing and the count
    // stays at 1.
    f.run([&] { return f.controller.submitCode("123456", "acct-1", "att-1"); });
    EXPECT_EQ(std::count(f.service->calls.begin(), f.service->calls.end(), "code acct-1"), 1);
    // None of the ignored submissions may show up as an error.
    EXPECT_FALSE(f.state().error);
    EXPECT_TRUE(f.controller.signInReceipt());
}

TEST(CoreProviderAccountsController, CheckReceiptAfterAFailedSignIn) {
    Fixture f;
    f.service->sentState = State::failed;
    f.run([&] { return f.controller.signIn("acct-1"); });
    EXPECT_EQ(f.state().error, incomplete());
    // The receipt is already in a final failed state, so checking it cannot turn the sign-in into
    // a success, and the incomplete words have to remain.
    f.run([&] { return f.controller.checkReceipt(); });
    EXPECT_EQ(f.state().error, incomplete());
    EXPECT_TRUE(f.state().snapshot);
}

TEST(CoreProviderAccountsController, RefreshKeepsTheHostsViewAfterAFailure) {
    Fixture f;
    f.service->snapshot = [](int) { return configured({"acct-1"}); };
    f.service->refreshFailure =
        std::make_exception_ptr(LocalCoreError::refused("AccountRefreshFailed"));
    f.run([&] { return f.controller.refresh("acct-1"); });
    // The read that follows succeeds, but it must not wipe out the error of the refresh before it.
    EXPECT_EQ(f.state().error, wordsFor(LocalCoreError::refused("AccountRefreshFailed")));
    ASSERT_TRUE(f.state().snapshot);
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"refresh acct-1", "read"}));
}

} // namespace
} // namespace pelko
