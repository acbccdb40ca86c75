// The accounts controller's state, rows and pools, the frame every operation runs in and the
// refresh, on a scripted host and a virtual clock.
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/error.h"
#include "host-installation/accounts/host_account_failure_words.h"
#include "host-installation/accounts/tests/accounts_fixture.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using Authentication = CoreProviderAccountStatus::Authentication;
using Field = HostAccountsController::Field;
using State = CoreCommand::State;
using test_support::accountOf;
using test_support::AccountsFixture;
using test_support::poolOf;
using test_support::snapshotOf;
using test_support::statusOf;

// Spelled out here instead of taken from HostAccountFailureWords, so a change to the wording fails
// RunWordsEveryFailure, where it is expected when the re-read after a changed configuration fails
// too.
const char* kReloadFailed =
    "Accounts changed, but the host could not reload them. Check the connection and refresh.";

// No snapshot has been read yet, so the row and pool queries must answer from nothing: empty rows
// and false for both pool questions.
TEST(HostAccountsController, StartsEmpty) {
    AccountsFixture f;
    const HostAccountsController& c = f.controller;
    EXPECT_FALSE(c.snapshot());
    EXPECT_FALSE(c.busy());
    EXPECT_FALSE(c.error());
    EXPECT_FALSE(c.receipt());
    EXPECT_FALSE(c.cancelling());
    EXPECT_FALSE(c.cancellationReceipt());
    EXPECT_EQ(c.completedActions(), 0);
    EXPECT_FALSE(c.signingIn());
    EXPECT_FALSE(c.signInInput().attempted());
    EXPECT_FALSE(c.pendingControls());
    // Looping over allCases() also covers a provider that is added later.
    for (HostAccountProvider provider : HostAccountProvider::allCases()) {
        EXPECT_TRUE(c.rows(provider).empty());
        EXPECT_FALSE(c.usesAllAccounts(provider));
        EXPECT_FALSE(c.allowsUnknownCapacity(provider));
    }
    // The standard timing is checked as plain values, without waiting for any of them. The clock
    // is compared by address, so it must be the one shared system clock and not merely an equal
    // one.
    const HostAccountsTiming standard = HostAccountsTiming::standard();
    EXPECT_EQ(standard.signInDeadline, 310);
    EXPECT_EQ(standard.receiptWait, 1000u);
    EXPECT_EQ(standard.clock, &async::SystemClock::shared());
}

// Rows are the snapshot's accounts filtered by the provider's native kind, in snapshot order, each
// joined to its status by account id. The groq-api-key account therefore shows up in neither list,
// though it has a signed-in status.
TEST(HostAccountsController, RowsOfAProvider) {
    AccountsFixture f;
    auto s = snapshotOf({accountOf("claude-a", "claude-native"), accountOf("g", "groq-api-key"),
                         accountOf("codex-x", "codex-native"),
                         accountOf("claude-b", "claude-native", "Work")});
    // claude-a has two statuses that disagree and claude-b has none, which covers both edges of
    // the join: the first match wins, and a missing one leaves the row's status empty.
    s.statuses = {statusOf("claude-a", Authentication::signedIn),
                  statusOf("claude-a", Authentication::disconnected),
                  statusOf("g", Authentication::signedIn)};
    s.loginAccount = "claude-b"; // a login this controller did not start
    f.start(s);

    auto claude = f.controller.rows(HostAccountProvider::claude);
    ASSERT_EQ(claude.size(), 2u);
    EXPECT_EQ(claude[0].id(), "claude-a");
    ASSERT_TRUE(claude[0].status);
    EXPECT_EQ(claude[0].status->authentication, Authentication::signedIn) << "the first status";
    EXPECT_FALSE(claude[0].signingIn);
    EXPECT_EQ(claude[1].id(), "claude-b");
    EXPECT_EQ(claude[1].account.label, "Work");
    EXPECT_FALSE(claude[1].status);
    // The mark comes from the snapshot's loginAccount alone, since setSigningIn has not been
    // called yet.
    EXPECT_TRUE(claude[1].signingIn);

    auto codex = f.controller.rows(HostAccountProvider::codex);
    ASSERT_EQ(codex.size(), 1u);
    EXPECT_EQ(codex[0].id(), "codex-x");
    EXPECT_FALSE(codex[0].signingIn);

    // The controller's own sign-in marks a row too, even while the snapshot names a different
    // account. The rows are asked for again because the earlier vector was built before this call.
    f.controller.setSigningIn("codex-x");
    EXPECT_TRUE(f.controller.rows(HostAccountProvider::codex)[0].signingIn);
}

// The two questions look up the pool differently. usesAllAccounts is true if any pool with the
// provider's id is a default, while allowsUnknownCapacity takes its answer from the first pool
// with that id. The duplicate codex-all entries, false/false then true/true, therefore give true
// for the first question and false for the second.
TEST(HostAccountsController, WholeProviderPools) {
    AccountsFixture f;
    f.start(snapshotOf({accountOf("codex-x", "codex-native")},
                       {poolOf("codex-all", {"codex-x"}, false, false),
                        poolOf("codex-all", {"codex-x"}, true, true),
                        poolOf("claude-all", {"codex-x"}, false, true),
                        poolOf("team", {"codex-x"}, true, true)}));
    EXPECT_TRUE(f.controller.usesAllAccounts(HostAccountProvider::codex))
        << "a later default pool with the same id counts";
    EXPECT_FALSE(f.controller.allowsUnknownCapacity(HostAccountProvider::codex))
        << "the first pool with the id decides";
    // claude-all exists but is not a default, and the default pool "team" has another id, so
    // neither makes this true.
    EXPECT_FALSE(f.controller.usesAllAccounts(HostAccountProvider::claude));
    // The pool is found by its id and not by its members: claude-all lists only a codex account
    // and still decides for claude.
    EXPECT_TRUE(f.controller.allowsUnknownCapacity(HostAccountProvider::claude));
}

TEST(HostAccountsController, FieldsNotifyOnlyOnChangeButTheSnapshotAlways) {
    AccountsFixture f;
    std::vector<Field> seen;
    auto subscription = f.controller.observe([&](const Field& field) { seen.push_back(field); });
    // Each call sets the value a fresh controller already holds, so none of them may notify.
    f.controller.setBusy(false);
    f.controller.setError(std::nullopt);
    f.controller.setCompletedActions(0);
    f.controller.setSigningIn(std::nullopt);
    f.controller.setCancelling(false);
    f.controller.setReceipt(std::nullopt);
    f.controller.setCancellationReceipt(std::nullopt);
    EXPECT_TRUE(seen.empty());
    // Two equal snapshots notify twice, but the repeated "words" only once, which makes three
    // entries from four calls.
    f.controller.setSnapshot({});
    f.controller.setSnapshot({});
    f.controller.setError("words");
    f.controller.setError("words");
    EXPECT_EQ(seen, (std::vector<Field>{Field::snapshot, Field::snapshot, Field::error}));
}

// The co_return makes this a coroutine even when it throws, so the failure reaches whoever awaits
// it and does not escape from the call itself. The pointer is taken by value so that the coroutine
// keeps its own copy. A null pointer means success.
async::Awaitable<void> failingWith(std::exception_ptr failure) {
    if (failure)
        std::rethrow_exception(failure);
    co_return;
}

// Each row passes one outcome through run() and checks the words left behind, the busy frame
// around it and whether the accounts were read again. Only the AccountConfigurationChanged code
// causes a re-read, whether it comes as a refusal or as a host failure.
TEST(HostAccountsController, RunWordsEveryFailure) {
    struct Row {
        const char* name;
        std::exception_ptr failure;
        bool rereadFails;
        std::optional<std::string> error;
        int reads; // re-reads after the failure
    };
    const auto changed = LocalCoreError::refused("AccountConfigurationChanged");
    const std::vector<Row> rows = {
        {"success", nullptr, false, std::nullopt, 0},
        {"a cancellation is silent", std::make_exception_ptr(Cancelled()), false, std::nullopt, 0},
        {"a client error gets the failure words",
         std::make_exception_ptr(LocalCoreError::refused("AccountBusy")), false,
         HostAccountFailureWords::failure(LocalCoreError::refused("AccountBusy")), 0},
        {"changed elsewhere re-reads", std::make_exception_ptr(changed), false,
         HostAccountFailureWords::changed(), 1},
        {"a host failure with the same code re-reads too",
         std::make_exception_ptr(LocalCoreError::host("AccountConfigurationChanged")), false,
         HostAccountFailureWords::changed(), 1},
        {"a failed re-read says so", std::make_exception_ptr(changed), true, kReloadFailed, 1},
        {"no re-read for another code",
         std::make_exception_ptr(LocalCoreError::refused("AccountLoginBusy")), false,
         "Another sign-in is still open. Finish it first.", 0},
        {"any other error", std::make_exception_ptr(std::runtime_error("disk")), false,
         HostAccountFailureWords::saveUnconfirmed(), 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        // An old error is planted so that the success and cancellation rows, which expect none,
        // show that run() clears it.
        f.controller.setError("an earlier failure");
        // The revision carries the read's number, counted from 1, so the first re-read gives 40 +
        // 1 = 41 and the check below can tell that the snapshot came from it.
        f.service->snapshot = [](int read) {
            auto s = snapshotOf({});
            s.configuration.revision = 40 + static_cast<std::uint64_t>(read);
            return s;
        };
        // The re-read times out, yet the expected words are kReloadFailed and not those for a
        // timeout, because the user must learn that the accounts did change.
        if (row.rereadFails)
            f.service->readFailure = [](int) {
                return std::make_exception_ptr(LocalCoreError::timedOut());
            };
        // The flag is sampled inside the notification. Exactly one true and one false means that
        // the re-read happens within the same busy frame and does not open a second one.
        std::vector<bool> busy;
        auto subscription = f.controller.observe([&](const Field& field) {
            if (field == Field::busy)
                busy.push_back(f.controller.busy());
        });
        f.run([&] { return f.controller.run(failingWith(row.failure)); });
        EXPECT_EQ(f.controller.error(), row.error);
        EXPECT_EQ(busy, (std::vector<bool>{true, false}));
        EXPECT_EQ(f.service->reads, row.reads);
        // Nothing was read beforehand, so a snapshot exists only if a re-read took place and
        // succeeded.
        EXPECT_EQ(f.controller.snapshot().has_value(), row.reads > 0 && !row.rereadFails);
        if (f.controller.snapshot()) {
            EXPECT_EQ(f.controller.snapshot()->configuration.revision, 41u);
        }
    }
}

TEST(HostAccountsController, AnOperationArrivingWhileBusyIsDropped) {
    AccountsFixture f;
    // The read takes virtual time, so the first refresh stays suspended and busy until the clock
    // is advanced below.
    f.service->readTime = 500ms;
    bool first = false;
    // Spawned directly so that the test can stop while the refresh is halfway.
    boost::asio::co_spawn(f.io, f.controller.refresh(), [&](std::exception_ptr) { first = true; });
    // An io_context that has run out of work stays stopped, and poll() would return at once
    // without this restart.
    f.io.restart();
    f.io.poll();
    ASSERT_TRUE(f.controller.busy());
    // Set after the first refresh has begun and cleared the error, so a second operation that got
    // as far as starting would wipe it.
    f.controller.setError("kept");
    f.run([&] { return f.controller.refresh(); });
    f.run([&] { return f.controller.run(failingWith(std::make_exception_ptr(Cancelled()))); });
    EXPECT_EQ(f.controller.error(), "kept");
    EXPECT_EQ(f.service->reads, 1);
    // Time moves only here, in steps of 100ms against a read of 500ms, and each step needs its own
    // restart and poll to let the woken coroutine go on.
    while (!first) {
        f.clock.advance(100ms);
        f.io.restart();
        f.io.poll();
    }
    EXPECT_FALSE(f.controller.busy());
    EXPECT_EQ(f.controller.error(), "kept") << "the first run cleared it only when it started";
    EXPECT_TRUE(f.controller.snapshot());
}

TEST(HostAccountsController, RefreshFollowsAnOpenLoginOnlyWhenNotSigningIn) {
    struct Row {
        const char* name;
        const char* operation;
        State state;
        bool signingIn;
        // The state the host reports when it is asked for the receipt again.
        State answer;
        std::vector<std::string> calls;
        std::optional<std::string> error;
    };
    const std::vector<std::string> reload = {"read"};
    const std::vector<std::string> follow = {"receipt host.accounts.login", "read"};
    // Pending and partial logins count as open and are followed. If the answer is still partial,
    // the unconfirmed words remain as the error, but the accounts are read all the same.
    const std::vector<Row> rows = {
        {"nothing open reloads", "host.accounts.login", State::dispatched, false, State::dispatched,
         reload, std::nullopt},
        {"an open login is followed", "host.accounts.login", State::pending, false,
         State::dispatched, follow, std::nullopt},
        {"a partial login is followed, and still open", "host.accounts.login", State::partial,
         false, State::partial, follow, HostAccountFailureWords::saveUnconfirmed()},
        {"while signing in it only reloads", "host.accounts.login", State::pending, true,
         State::dispatched, reload, std::nullopt},
        {"an open configure reloads", "host.accounts.configure", State::uncertain, false,
         State::dispatched, reload, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        // Planted as though an earlier command had left it behind.
        f.controller.setReceipt(AccountsFixture::command(row.operation, row.state));
        if (row.signingIn)
            f.controller.setSigningIn("claude-a");
        f.service->receiptState = [&](int) { return row.answer; };
        f.run([&] { return f.controller.refresh(); });
        // The order matters: the receipt is asked for before the read, so that the snapshot
        // reflects the login's outcome.
        EXPECT_EQ(f.service->calls, row.calls);
        EXPECT_EQ(f.controller.error(), row.error);
        EXPECT_TRUE(f.controller.snapshot());
        EXPECT_EQ(f.controller.completedActions(), 0);
    }
}

// A refresh that finds the host silent keeps the rows it last read, with the words for the
// failure above them; the next refresh that the host answers replaces them. Only a failure the
// host did not answer leaves the controller waiting for the host.
TEST(HostAccountsController, AFailedRefreshKeepsTheRowsUntilTheHostAnswers) {
    struct Row {
        const char* name;
        std::exception_ptr failure;
        std::string error;
        bool awaitingHost;
    };
    const auto storage = LocalCoreError::refused("AccountStorage");
    // The runtime_error row is not a LocalCoreError, yet on a read it also counts as the host not
    // having answered. A refusal is an answer, so it leaves an error but no waiting.
    const std::vector<Row> rows = {
        {"silent", std::make_exception_ptr(LocalCoreError::timedOut()),
         HostAccountFailureWords::failure(LocalCoreError::timedOut()), true},
        {"gone", std::make_exception_ptr(LocalCoreError::disconnected()),
         HostAccountFailureWords::failure(LocalCoreError::disconnected()), true},
        {"not reached", std::make_exception_ptr(std::runtime_error("lock held")),
         HostAccountFailureWords::saveUnconfirmed(), true},
        {"refused", std::make_exception_ptr(storage), HostAccountFailureWords::failure(storage),
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        // One signed-in account gives the failed refresh something to lose, both the row and its
        // status.
        auto read = snapshotOf({accountOf("claude-a", "claude-native")});
        read.statuses = {statusOf("claude-a", Authentication::signedIn)};
        f.start(read);
        ASSERT_FALSE(f.controller.awaitingHost());

        f.service->readFailure = [&](int) { return row.failure; };
        f.run([&] { return f.controller.refresh(); });
        EXPECT_EQ(f.controller.error(), row.error);
        EXPECT_EQ(f.controller.awaitingHost(), row.awaitingHost);
        ASSERT_TRUE(f.controller.snapshot()) << "what was read stays";
        auto kept = f.controller.rows(HostAccountProvider::claude);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].id(), "claude-a");
        ASSERT_TRUE(kept[0].status);
        EXPECT_EQ(kept[0].status->authentication, Authentication::signedIn);

        // Removes the scripted failure, so the next read is answered.
        f.service->readFailure = nullptr;
        // A second account makes the replacement visible: the row count goes from 1 to 2.
        f.service->snapshot = [](int) {
            return snapshotOf({accountOf("claude-a", "claude-native"),
                               accountOf("claude-b", "claude-native", "Work")});
        };
        f.run([&] { return f.controller.refresh(); });
        EXPECT_FALSE(f.controller.error());
        EXPECT_FALSE(f.controller.awaitingHost());
        EXPECT_EQ(f.controller.rows(HostAccountProvider::claude).size(), 2u);
    }
}

// Goes through the HostAccountsControlling interface on a second controller that shares the
// fixture's service. A single "read" in the calls shows that load() does what refresh() does with
// no login open.
TEST(HostAccountsController, LoadIsTheRefresh) {
    AccountsFixture f;
    std::shared_ptr<HostAccountsControlling> onboarding =
        std::make_shared<HostAccountsController>(f.service, HostAccountsTiming::on(f.clock));
    f.run([&] { return onboarding->load(); });
    EXPECT_EQ(f.service->calls, (std::vector<std::string>{"read"}));
    EXPECT_TRUE(onboarding->snapshot());
    EXPECT_FALSE(onboarding->busy());
}

} // namespace
} // namespace pelko
