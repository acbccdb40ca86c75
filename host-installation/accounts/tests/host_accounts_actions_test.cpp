// The accounts controller's actions on a scripted host and a virtual clock: the four edits with
// the pool cleaning, adding an account, and every way a sign-in ends.
#include "core-client/account_controllers/core_account_presentation.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/base/error.h"
#include "core/platform/pelko_copy.h"
#include "host-installation/accounts/host_account_failure_words.h"
#include "host-installation/accounts/tests/accounts_fixture.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>
#include <regex>

namespace pelko {
namespace {

using namespace std::chrono_literals;
using Authentication = CoreProviderAccountStatus::Authentication;
using Configuration = CoreProviderAccountConfiguration;
using State = CoreCommand::State;
using test_support::accountOf;
using test_support::AccountsFixture;
using test_support::poolOf;
using test_support::snapshotOf;

// Two Claude accounts, a Codex one and one of another adapter; a Claude pool with a member that
// is gone, a pool of only that member, and a Codex pool that is not the default.
CoreProviderAccountsSnapshot base() {
    // The order matters: the expected edits below reach claude-2 as accounts[1] and codex-1 as
    // accounts[2], and "team" is pools[1].
    return snapshotOf({accountOf("claude-1", "claude-native"),
                       accountOf("claude-2", "claude-native", "Account 2"),
                       accountOf("codex-1", "codex-native"), accountOf("groq-1", "groq-api-key")},
                      {poolOf("claude-all", {"claude-1", "gone"}, true, true),
                       poolOf("team", {"gone"}), poolOf("codex-all", {"codex-1"}, false, false)});
}

// `base()` after the cleaning every edit does.
Configuration cleaned() {
    // Written out by hand instead of computed: "gone" leaves claude-all, "team" disappears because
    // it has no member left, and codex-all stays. Accounts and pool flags are unchanged.
    Configuration c = base().configuration;
    c.pools = {poolOf("claude-all", {"claude-1"}, true, true),
               poolOf("codex-all", {"codex-1"}, false, false)};
    return c;
}

// The automatic pool as the controller should build it: the default for the host, unknown capacity
// off, and a label made from the provider's title.
CoreProviderAccountPool allPool(std::string id, std::string title,
                                std::vector<std::string> members) {
    CoreProviderAccountPool pool = poolOf(std::move(id), std::move(members), true, false);
    pool.label = PelkoCopy::allAccounts_aab0dd(title);
    return pool;
}

// Each edit runs on a fresh fixture, and the whole configuration it sends is compared, so an
// unintended change to another account or pool fails as well.
TEST(HostAccountsActions, EditsCleanThePools) {
    using Edit = std::function<async::Awaitable<void>(HostAccountsController&)>;
    struct Row {
        const char* name;
        Edit edit;
        std::function<void(Configuration&)> expected; // none: nothing is sent
        std::function<void(CoreProviderAccountsSnapshot&)> before = nullptr;
    };
    // An expected function that does nothing differs from a missing one: renaming an unknown id
    // still sends a save, with only the cleaning in it.
    const std::vector<Row> rows = {
        {"rename trims spaces and line ends",
         [](auto& c) { return c.rename("claude-2", " \t Work \r\n"); },
         [](Configuration& c) { c.accounts[1].label = "Work"; }},
        {"rename to only white space sends nothing",
         [](auto& c) { return c.rename("claude-2", " \n\t\r "); }, nullptr},
        {"rename of an unknown id still saves", [](auto& c) { return c.rename("nobody", "Work"); },
         [](Configuration&) {}},
        {"pause", [](auto& c) { return c.setEnabled("codex-1", false); },
         [](Configuration& c) { c.accounts[2].enabled = false; }},
        {"choose automatically rebuilds the pool",
         [](auto& c) { return c.setUsesAllAccounts(HostAccountProvider::claude, true); },
         [](Configuration& c) {
             // Rebuilding does not edit the old pool in place. The new one comes last, holds both
             // Claude accounts, and has unknown capacity off although the old claude-all had it
             // on.
             c.pools = {poolOf("codex-all", {"codex-1"}, false, false),
                        allPool("claude-all", "Claude Code", {"claude-1", "claude-2"})};
         }},
        {"stop choosing automatically",
         [](auto& c) { return c.setUsesAllAccounts(HostAccountProvider::claude, false); },
         [](Configuration& c) { c.pools = {poolOf("codex-all", {"codex-1"}, false, false)}; }},
        {"no native account: the old pool goes and none comes",
         [](auto& c) { return c.setUsesAllAccounts(HostAccountProvider::codex, true); },
         [](Configuration& c) { c.pools = {poolOf("claude-all", {"claude-1"}, true, true)}; },
         [](CoreProviderAccountsSnapshot& s) {
             auto& accounts = s.configuration.accounts;
             // Index 2 is codex-1, the only Codex account. Its pool then gets groq-1, an account
             // that exists but has another adapter, so cleaning alone would not empty the pool and
             // its removal must come from the edit.
             accounts.erase(accounts.begin() + 2);
             s.configuration.pools.back().members = {"groq-1"};
         }},
        {"allow unknown capacity",
         [](auto& c) { return c.setAllowsUnknownCapacity(HostAccountProvider::codex, true); },
         [](Configuration& c) { c.pools[1].allowUnknownCapacity = true; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        auto start = base();
        if (row.before)
            row.before(start);
        f.start(start);
        f.run([&] { return row.edit(f.controller); });
        // An empty function means the edit must stop early: no save, and no read either.
        if (!row.expected) {
            EXPECT_TRUE(f.service->calls.empty());
            continue;
        }
        Configuration expected = cleaned();
        // The cleaned form of base() does not fit a changed start, so the cleaning is repeated on
        // that start: pools[1], "team", goes and claude-all keeps only claude-1. A new row with
        // its own before function has to fit these steps as well.
        if (row.before) {
            expected = start.configuration;
            expected.pools.erase(expected.pools.begin() + 1);
            expected.pools[0].members = {"claude-1"};
        }
        row.expected(expected);
        // Asserted because the first entry is used next; exactly one save per edit is also part of
        // the rule.
        ASSERT_EQ(f.service->configurations.size(), 1u);
        const Configuration& sent = f.service->configurations[0];
        EXPECT_EQ(sent.revision, 7u) << "the revision of the snapshot the edit was made on";
        EXPECT_EQ(sent.accounts, expected.accounts);
        EXPECT_EQ(sent.pools, expected.pools);
        // The save is followed by a single read, which brings in the configuration the host now
        // has.
        EXPECT_EQ(f.service->calls, (std::vector<std::string>{"configure", "read"}));
        EXPECT_EQ(f.controller.completedActions(), 1);
        EXPECT_EQ(f.controller.receipt()->operation, "host.accounts.configure");
        EXPECT_FALSE(f.controller.error());
    }
}

TEST(HostAccountsActions, EditsRefuseWhileHeld) {
    using Action = std::function<async::Awaitable<void>(HostAccountsController&)>;
    // The order counts: the last loop of this test runs only the first five, so a new action that
    // needs a snapshot belongs before signIn.
    const std::vector<Action> actions = {
        [](auto& c) { return c.rename("claude-1", "Work"); },
        [](auto& c) { return c.setEnabled("claude-1", false); },
        [](auto& c) { return c.setUsesAllAccounts(HostAccountProvider::claude, true); },
        [](auto& c) { return c.setAllowsUnknownCapacity(HostAccountProvider::claude, true); },
        [](auto& c) { return c.addAccount(HostAccountProvider::claude); },
        [](auto& c) { return c.signIn("claude-1"); },
        [](auto& c) { return c.disconnect("claude-1"); },
    };
    // Four separate reasons to refuse, each set alone, so that none is hidden behind another.
    const std::vector<std::pair<const char*, std::function<void(AccountsFixture&)>>> holds = {
        {"signing in", [](AccountsFixture& f) { f.controller.setSigningIn("claude-2"); }},
        {"an open receipt",
         [](AccountsFixture& f) {
             // Partial is the open state that is not looked up again right after sending, yet it
             // must still block new commands.
             f.controller.setReceipt(
                 AccountsFixture::command("host.accounts.configure", State::partial));
         }},
        {"an uncertain cancellation",
         [](AccountsFixture& f) {
             f.controller.setCancellationReceipt(
                 AccountsFixture::command("host.accounts.cancel", State::uncertain));
         }},
        {"busy", [](AccountsFixture& f) { f.controller.setBusy(true); }},
    };
    for (const auto& [name, hold] : holds) {
        for (std::size_t i = 0; i < actions.size(); ++i) {
            SCOPED_TRACE(testing::Message() << name << ", action " << i);
            // A new fixture for each pair, 4 holds by 7 actions, so an action that got through
            // could not influence the next one.
            AccountsFixture f;
            f.start(base());
            // Set after start, so that the refresh in start runs without the hold.
            hold(f);
            f.run([&] { return actions[i](f.controller); });
            EXPECT_TRUE(f.service->calls.empty()) << testing::PrintToString(f.service->calls);
        }
    }
    // Without a snapshot the four edits and addAccount have nothing to build on and must send
    // nothing. signIn and disconnect are left out, as they take only an account id.
    for (std::size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << "no snapshot, action " << i);
        AccountsFixture f;
        f.run([&] { return actions[i](f.controller); });
        EXPECT_TRUE(f.service->calls.empty());
    }
}

TEST(HostAccountsActions, SaveOutcomes) {
    // The sent state is what the host answers to the save; failure, when set, is thrown by the
    // save instead. A revision of 8 afterwards shows that the new read arrived, and 7 that the old
    // snapshot was kept.
    struct Row {
        const char* name;
        State sent;
        std::exception_ptr failure;
        bool rereadFails;
        std::optional<std::string> error;
        std::int64_t completed;
        std::uint64_t revision; // of the snapshot afterwards
    };
    const auto changed =
        std::make_exception_ptr(LocalCoreError::refused("AccountConfigurationChanged"));
    // A dispatched save whose re-read fails still ends unconfirmed and uncounted, so an edit
    // counts only once the accounts have been read again. When the configuration changed
    // elsewhere, a failed re-read gets a sentence of its own.
    const std::vector<Row> rows = {
        {"dispatched", State::dispatched, nullptr, false, std::nullopt, 1, 8},
        {"pending is unconfirmed", State::pending, nullptr, false,
         HostAccountFailureWords::saveUnconfirmed(), 0, 8},
        {"failed is unconfirmed", State::failed, nullptr, false,
         HostAccountFailureWords::saveUnconfirmed(), 0, 8},
        {"changed elsewhere re-reads", State::dispatched, changed, false,
         HostAccountFailureWords::changed(), 0, 8},
        {"changed elsewhere and the re-read fails", State::dispatched, changed, true,
         "Accounts changed, but the host could not reload them. Check the connection and "
         "refresh.",
         0, 7},
        {"dispatched, the re-read fails", State::dispatched, nullptr, true,
         HostAccountFailureWords::saveUnconfirmed(), 0, 7},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        f.start(base());
        // Replaced only after start has loaded revision 7, so the two revisions can be told apart
        // at the end.
        f.service->snapshot = [](int) {
            auto s = base();
            s.configuration.revision = 8;
            return s;
        };
        f.service->sentState = row.sent;
        if (row.failure)
            f.service->sendFailures["host.accounts.configure"] = row.failure;
        if (row.rereadFails)
            f.service->readFailure = [](int) {
                // Not a LocalCoreError, so the re-read's failure has to be handled whatever its
                // type is.
                return std::make_exception_ptr(std::runtime_error("gone"));
            };
        f.run([&] { return f.controller.setEnabled("claude-1", false); });
        EXPECT_EQ(f.controller.error(), row.error);
        EXPECT_EQ(f.controller.completedActions(), row.completed);
        EXPECT_EQ(f.controller.snapshot()->configuration.revision, row.revision);
        // Has to hold in the failing rows too: busy left on would make the controller refuse later
        // edits.
        EXPECT_FALSE(f.controller.busy());
    }
}

TEST(HostAccountsActions, AddAccount) {
    // The expected pools are a function because the new account's id is random and known only
    // after the save.
    struct Row {
        const char* name;
        HostAccountProvider provider;
        std::vector<CoreProviderAccountPool> pools;
        std::string label;
        std::function<std::vector<CoreProviderAccountPool>(const std::string& id)> expected;
    };
    const std::vector<Row> rows = {
        {"the first account makes the automatic pool",
         HostAccountProvider::codex,
         {poolOf("team", {"gone"})},
         "Personal",
         [](const std::string& id) {
             // "team" keeps its missing member: adding an account does not do the cleaning that
             // the four edits do.
             return std::vector{poolOf("team", {"gone"}), allPool("codex-all", "Codex", {id})};
         }},
        {"a later one joins the automatic pool",
         HostAccountProvider::claude,
         {poolOf("claude-all", {"claude-1"}, false), poolOf("claude-all", {"claude-1", "gone"})},
         "Account 2",
         [](const std::string& id) {
             // Two pools share the id claude-all, and only the default one receives the new
             // account. Matching on the id alone would change the first.
             return std::vector{poolOf("claude-all", {"claude-1"}, false),
                                poolOf("claude-all", {"claude-1", "gone", id})};
         }},
        {"a later one leaves a pool that is not the default",
         HostAccountProvider::claude,
         {poolOf("claude-all", {"claude-1", "gone"}, false)},
         "Account 2",
         [](const std::string&) {
             return std::vector{poolOf("claude-all", {"claude-1", "gone"}, false)};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        // One Claude account and none for Codex: the first Codex account is therefore "Personal"
        // and the next Claude one "Account 2". The account of the other adapter must not count for
        // either.
        f.start(snapshotOf(
            {accountOf("claude-1", "claude-native"), accountOf("groq-1", "groq-api-key")},
            row.pools));
        f.run([&] { return f.controller.addAccount(row.provider); });
        ASSERT_EQ(f.service->configurations.size(), 1u);
        const Configuration& sent = f.service->configurations[0];
        ASSERT_EQ(sent.accounts.size(), 3u);
        const CoreProviderAccountReference& added = sent.accounts.back();
        const std::string raw(row.provider.rawValue());
        // The raw provider value, a hyphen and exactly eight lower-case hex digits. The match
        // covers the whole id, so anything extra fails.
        EXPECT_TRUE(std::regex_match(added.id, std::regex(raw + "-[0-9a-f]{8}"))) << added.id;
        EXPECT_EQ(added.adapter, row.provider.nativeAdapter());
        EXPECT_EQ(added.label, row.label);
        EXPECT_TRUE(added.enabled);
        EXPECT_FALSE(added.exclusiveCredentials);
        EXPECT_EQ(sent.pools, row.expected(added.id));
        // Confirmed, so the new account signs in at once.
        EXPECT_EQ(f.service->calls,
                  (std::vector<std::string>{"configure", "read", "login " + added.id,
                                            "refresh " + added.id}));
        // One for the confirmed save and one for the verified sign-in.
        EXPECT_EQ(f.controller.completedActions(), 2);
        EXPECT_FALSE(f.controller.signingIn());
    }
}

TEST(HostAccountsActions, AddAccountSignsInOnlyAfterAConfirmedSave) {
    struct Row {
        const char* name;
        State sent;
        bool rereadFails;
        bool signsIn;
        std::int64_t completed;
    };
    // The middle row separates two questions: a dispatched save is enough to go on to the sign-in,
    // but with its re-read failed the save itself is not counted, which leaves 1 instead of 2.
    for (const Row& row : {Row{"pending save", State::pending, false, false, 0},
                           Row{"confirmed save, failed re-read", State::dispatched, true, true, 1},
                           Row{"failed save", State::failed, false, false, 0}}) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        f.start(base());
        // Set for the configure operation alone; setting sentState would script the login's answer
        // as well.
        f.service->sentStates["host.accounts.configure"] = row.sent;
        if (row.rereadFails)
            f.service->readFailure = [](int read) {
                // Only the first read fails, the one after the save, so reads made later by the
                // sign-in succeed.
                return read == 1 ? std::make_exception_ptr(LocalCoreError::timedOut()) : nullptr;
            };
        f.run([&] { return f.controller.addAccount(HostAccountProvider::codex); });
        // Counted by prefix because the new account's id is not known in advance.
        const auto logins = std::count_if(f.service->calls.begin(), f.service->calls.end(),
                                          [](const auto& c) { return c.starts_with("login "); });
        EXPECT_EQ(logins, row.signsIn ? 1 : 0);
        EXPECT_EQ(f.controller.completedActions(), row.completed) << "only the verified sign-in";
    }
}

TEST(HostAccountsActions, SignInOutcomes) {
    // A script for the host and the ending expected from it. The sent state answers the login,
    // settlesTo is what the receipt becomes, and refreshed is what the account refresh then
    // reports.
    struct Row {
        const char* name;
        State sent;
        int settlesAtPoll; // 0: never
        State settlesTo;
        int namedForReads; // -1: always
        std::exception_ptr loginFailure;
        std::exception_ptr refreshFailure;
        Authentication refreshed;
        std::optional<std::string> error;
        std::int64_t completed;
        int polls;
        bool reread; // the accounts read again after the ending
    };
    const auto unverified = CoreAccountPresentation::signInUnverified();
    const auto refused = [](const char* code) {
        return std::make_exception_ptr(LocalCoreError::refused(code));
    };
    // A dispatched login is not enough for success: the refresh must also report the account as
    // signed in. For the row at 310 s, one poll a second from 0 to 309 s makes 310 polls. In the
    // rows where the host lets go, the third and last poll is the one made after the account is no
    // longer named.
    const std::vector<Row> rows = {
        {"dispatched at once skips the wait", State::dispatched, 0, State::dispatched, -1, nullptr,
         nullptr, Authentication::signedIn, std::nullopt, 1, 0, false},
        {"verified after two polls", State::pending, 2, State::dispatched, -1, nullptr, nullptr,
         Authentication::signedIn, std::nullopt, 1, 2, false},
        {"confirmed, not verified", State::uncertain, 1, State::dispatched, -1, nullptr, nullptr,
         Authentication::identityChanged, unverified, 0, 1, false},
        {"failed", State::pending, 1, State::failed, -1, nullptr, nullptr, Authentication::signedIn,
         HostAccountFailureWords::signInFailed(), 0, 1, true},
        {"partial is unconfirmed", State::pending, 1, State::partial, -1, nullptr, nullptr,
         Authentication::signedIn, HostAccountFailureWords::signInUnconfirmed(), 0, 1, true},
        {"unconfirmed at 310 s", State::pending, 0, State::pending, -1, nullptr, nullptr,
         Authentication::signedIn, HostAccountFailureWords::signInUnconfirmed(), 0, 310, true},
        {"the host lets go: one more poll settles it", State::pending, 3, State::dispatched, 1,
         nullptr, nullptr, Authentication::signedIn, std::nullopt, 1, 3, false},
        {"the host lets go: one more poll, still open", State::pending, 0, State::pending, 1,
         nullptr, nullptr, Authentication::signedIn, HostAccountFailureWords::signInUnconfirmed(),
         0, 3, true},
        {"the login is refused", State::pending, 0, State::pending, -1, refused("AccountLoginBusy"),
         nullptr, Authentication::signedIn, "Another sign-in is still open. Finish it first.", 0, 0,
         true},
        {"the login is refused otherwise", State::pending, 0, State::pending, -1,
         refused("AccountConfigurationChanged"), nullptr, Authentication::signedIn,
         HostAccountFailureWords::signInFailed(), 0, 0, true},
        {"the login is lost", State::pending, 0, State::pending, -1,
         std::make_exception_ptr(LocalCoreError::timedOut()), nullptr, Authentication::signedIn,
         HostAccountFailureWords::signInUnconfirmed(), 0, 0, true},
        {"the login fails outside the client", State::pending, 0, State::pending, -1,
         std::make_exception_ptr(std::runtime_error("disk")), nullptr, Authentication::signedIn,
         HostAccountFailureWords::signInUnconfirmed(), 0, 0, true},
        {"the refresh is refused: not ready", State::dispatched, 0, State::dispatched, -1, nullptr,
         refused("ProviderNotReady"), Authentication::signedIn,
         "Install this agent on this Mac first.", 0, 0, true},
        {"the refresh is refused: changed", State::dispatched, 0, State::dispatched, -1, nullptr,
         refused("AccountAuthenticationChanged"), Authentication::signedIn,
         HostAccountFailureWords::changed(), 0, 0, true},
        {"the refresh is refused otherwise", State::dispatched, 0, State::dispatched, -1, nullptr,
         refused("AccountLoginBusy"), Authentication::signedIn,
         HostAccountFailureWords::signInRefreshUnconfirmed(), 0, 0, true},
        {"the refresh fails outside the client", State::dispatched, 0, State::dispatched, -1,
         nullptr, std::make_exception_ptr(std::runtime_error("disk")), Authentication::signedIn,
         HostAccountFailureWords::signInRefreshUnconfirmed(), 0, 0, true},
    };
    // Each row runs with a host that waits and one that does not, against the same expected poll
    // counts, so the pace may not depend on the host holding the query.
    for (bool hostWaits : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << row.name << (hostWaits ? ", waiting host" : ""));
            AccountsFixture f;
            f.start(base());
            f.service->hostWaits = hostWaits;
            f.service->sentState = row.sent;
            // With settlesAtPoll at 2, poll 1 answers pending and poll 2 and later the settled
            // state. The check for more than 0 keeps the "never" rows from settling at once.
            f.service->receiptState = [&](int poll) {
                return row.settlesAtPoll > 0 && poll >= row.settlesAtPoll ? row.settlesTo
                                                                          : State::pending;
            };
            f.service->snapshot = [&](int read) {
                auto s = base();
                // With namedForReads at 1, read 1 still names claude-1 and read 2 does not, which
                // is how the host lets go of a login.
                if (row.namedForReads < 0 || read <= row.namedForReads)
                    s.loginAccount = "claude-1";
                return s;
            };
            if (row.loginFailure)
                f.service->sendFailures["host.accounts.login"] = row.loginFailure;
            f.service->refreshFailure = row.refreshFailure;
            f.service->refreshed = row.refreshed;
            // An old error that the sign-in has to replace; the rows expecting no error would fail
            // if it were left standing.
            f.controller.setError("earlier");
            std::vector<std::optional<std::string>> signingIn;
            // Collects each announced value of the field, so a second set or clear shows up and
            // not just the final state. The subscription is held in a variable for the whole run.
            auto subscription = f.controller.observe([&](const auto& field) {
                if (field == HostAccountsController::Field::signingIn)
                    signingIn.push_back(f.controller.signingIn());
            });
            const auto started = f.clock.now();
            f.run([&] { return f.controller.signIn("claude-1"); });
            EXPECT_EQ(f.controller.error(), row.error);
            EXPECT_EQ(f.controller.completedActions(), row.completed);
            EXPECT_EQ(static_cast<int>(f.service->pollStarts.size()), row.polls);
            for (std::uint32_t wait : f.service->pollWaits) {
                EXPECT_EQ(wait, 1000u);
            }
            for (std::size_t i = 1; i < f.service->pollStarts.size(); ++i) {
                // Holds for the host that answers at once as well, so the controller itself has to
                // space the polls.
                EXPECT_GE(f.service->pollStarts[i] - f.service->pollStarts[i - 1], 1000ms);
            }
            // Some rows settle or fail without a poll, and back() on an empty vector is undefined.
            if (!f.service->pollStarts.empty()) {
                // Together with the spacing this fixes the longest row: 310 polls have 309 gaps of
                // at least 1 s, so the last starts no earlier than 309 s and before 310 s.
                EXPECT_LT(f.service->pollStarts.back() - started, 310s);
            }
            EXPECT_EQ(signingIn,
                      (std::vector<std::optional<std::string>>{"claude-1", std::nullopt}));
            EXPECT_FALSE(f.controller.busy());
            // A verified or unverified ending finishes with the account's refresh; the other
            // endings finish with a read of all accounts.
            EXPECT_EQ(f.service->calls.back() == "read", row.reread)
                << testing::PrintToString(f.service->calls);
            EXPECT_FALSE(f.controller.signInInput().attempted());
            // When sending the login throws, there is no answer to keep as a receipt, so those
            // rows are left out.
            if (!row.loginFailure) {
                ASSERT_TRUE(f.controller.receipt());
                EXPECT_EQ(f.controller.receipt()->operation, "host.accounts.login");
            }
        }
    }
}

TEST(HostAccountsActions, TheSignInDeadlineComesFromTheTiming) {
    AccountsFixture f;
    HostAccountsTiming timing = HostAccountsTiming::on(f.clock);
    timing.signInDeadline = 5;
    timing.receiptWait = 2000;
    // A controller of its own, because the fixture's was built with the standard timing. It signs
    // in without a refresh first, so a sign-in does not depend on a loaded snapshot.
    HostAccountsController controller(f.service, timing);
    f.service->sentState = State::pending;
    f.service->receiptState = [](int) { return State::pending; };
    f.service->snapshot = [](int) {
        auto s = base();
        s.loginAccount = "claude-1";
        return s;
    };
    f.run([&] { return controller.signIn("claude-1"); });
    // The deadline is in seconds and the wait in milliseconds: polls start at 0, 2 and 4 s, and
    // the next, at 6 s, would be past the 5 s deadline.
    EXPECT_EQ(f.service->pollStarts.size(), 3u) << "at 0, 2 and 4 s";
    EXPECT_EQ(f.service->pollWaits, (std::vector<std::uint32_t>{2000, 2000, 2000}));
    EXPECT_EQ(controller.error(), HostAccountFailureWords::signInUnconfirmed());
}

TEST(HostAccountsActions, ACancelledSignInEndsUnconfirmed) {
    AccountsFixture f;
    f.start(base());
    f.service->sentState = State::pending;
    f.service->receiptState = [](int) { return State::pending; };
    f.service->hostWaits = true;
    f.service->snapshot = [](int) {
        auto s = base();
        s.loginAccount = "claude-1";
        return s;
    };
    boost::asio::cancellation_signal stop;
    bool finished = false;
    // Spawned by hand instead of through run, which offers no way to bind a cancellation slot and
    // would drive the sign-in to its end.
    boost::asio::co_spawn(f.io, f.controller.signIn("claude-1"),
                          boost::asio::bind_cancellation_slot(
                              stop.slot(), [&](std::exception_ptr) { finished = true; }));
    // An io_context that has run out of work counts as stopped, and poll would then do nothing
    // until it is restarted. That is why restart comes before each poll in this file.
    f.io.restart();
    f.io.poll();
    // With a wait of 1000 ms per poll, this stops partway through a wait, so the cancellation
    // arrives while the sign-in is suspended.
    f.clock.advance(1500ms);
    f.io.restart();
    f.io.poll();
    ASSERT_TRUE(f.controller.signingIn());
    stop.emit(boost::asio::cancellation_type::all);
    // Bounded to 50 steps of 100 ms, 5 s of virtual time, so a sign-in that ignored the
    // cancellation would fail the assert below instead of hanging the test.
    for (int i = 0; i < 50 && !finished; ++i) {
        f.io.restart();
        f.io.poll();
        f.clock.advance(100ms);
    }
    ASSERT_TRUE(finished);
    // Stopping the coroutine says nothing about the login on the host, so the result is
    // unconfirmed and not failed. The flags below must be released all the same, or later actions
    // would be refused.
    EXPECT_EQ(f.controller.error(), HostAccountFailureWords::signInUnconfirmed());
    EXPECT_FALSE(f.controller.signingIn());
    EXPECT_FALSE(f.controller.busy());
}

TEST(HostAccountsActions, ASignInStartedMeanwhileRefuses) {
    AccountsFixture f;
    f.start(base());
    f.service->sentState = State::pending;
    // Open for the first poll and settled from the second, which leaves the first sign-in in
    // progress while the other actions are tried.
    f.service->receiptState = [](int poll) {
        return poll >= 2 ? State::dispatched : State::pending;
    };
    f.service->hostWaits = true;
    f.service->snapshot = [](int) {
        auto s = base();
        s.loginAccount = "claude-1";
        return s;
    };
    bool finished = false;
    boost::asio::co_spawn(f.io, f.controller.signIn("claude-1"),
                          [&](std::exception_ptr) { finished = true; });
    f.io.restart();
    f.io.poll();
    // Makes sure that the first sign-in is really open; without that the refusals below would
    // prove nothing.
    ASSERT_EQ(f.controller.signingIn(), "claude-1");
    f.run([&] { return f.controller.signIn("claude-2"); });
    f.run([&] { return f.controller.rename("claude-2", "Work"); });
    // A refresh meanwhile only re-reads.
    f.run([&] { return f.controller.refresh(); });
    // Lets the first sign-in run out in small clock steps, since nothing else advances the time
    // for it.
    while (!finished) {
        f.clock.advance(100ms);
        f.io.restart();
        f.io.poll();
    }
    EXPECT_EQ(std::count(f.service->calls.begin(), f.service->calls.end(), "login claude-2"), 0);
    EXPECT_TRUE(f.service->configurations.empty());
    // Just the first sign-in: it was neither disturbed by the refused actions nor counted twice.
    EXPECT_EQ(f.controller.completedActions(), 1);
}

// A host may confirm a login at once and go on prompting for it (a code to type): the sign-in
// has not finished then, so nothing says it finished unverified until the host lets go of it.
TEST(HostAccountsActions, ALoginTheHostStillPromptsForIsJudgedWhenTheHostLetsGo) {
    using test_support::statusOf;
    const auto unverified = CoreAccountPresentation::signInUnverified();
    // The three rows start alike and part only when the host lets go: by a signed-in status, by a
    // disconnected one, or by the owner's cancellation.
    const struct {
        const char* name;
        bool cancelled;
        Authentication after;
        std::optional<std::string> error;
    } rows[] = {
        {"signed in with the code", false, Authentication::signedIn, std::nullopt},
        {"the host let go unverified", false, Authentication::disconnected, unverified},
        {"the owner cancelled", true, Authentication::disconnected, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        AccountsFixture f;
        f.start(base());
        f.service->sentState = State::dispatched;
        // The refresh right after the login finds the account disconnected. Without the prompt
        // this would at once be reported as finished but unverified.
        f.service->refreshed = Authentication::disconnected;
        f.service->snapshot = [](int) {
            auto s = base();
            s.loginAccount = "claude-1";
            CoreAccountLoginPrompt prompt;
            prompt.account = "claude-1";
            prompt.url = boost::urls::url("https://login.example.com/device");
            prompt.expectsCode = true;
            prompt.attemptID = "attempt-1";
            s.loginPrompt = prompt;
            return s;
        };
        // Records errors and sign-in changes in one list, so their order is checked and a sentence
        // shown for a moment and then cleared would be seen.
        std::vector<std::string> seen;
        auto subscription = f.controller.observe([&](const auto& field) {
            if (field == HostAccountsController::Field::error)
                seen.push_back(f.controller.error().value_or("none"));
            if (field == HostAccountsController::Field::signingIn)
                seen.push_back(f.controller.signingIn() ? "signing in" : "signed off");
        });

        // The login is confirmed while the host prompts for it: no words yet.
        f.run([&] { return f.controller.signIn("claude-1"); });
        // The dereference is evaluated only when the expectation fails, which means that an error
        // is present.
        EXPECT_FALSE(f.controller.error()) << *f.controller.error();
        EXPECT_FALSE(f.controller.signingIn());
        // The sign-in command is over and signingIn is empty, but the held account keeps its row
        // shown as signing in until the host lets go.
        EXPECT_EQ(f.controller.heldSignIn(), "claude-1");
        ASSERT_EQ(f.controller.rows(HostAccountProvider::claude).size(), 2u);
        EXPECT_TRUE(f.controller.rows(HostAccountProvider::claude)[0].signingIn);
        EXPECT_EQ(f.controller.completedActions(), 0);

        // Still prompting at the next read: still nothing.
        f.run([&] { return f.controller.refresh(); });
        EXPECT_FALSE(f.controller.error()) << *f.controller.error();
        EXPECT_EQ(f.controller.heldSignIn(), "claude-1");

        // The host lets go of the login.
        f.service->snapshot = [&](int) {
            // Neither names a login account nor carries a prompt, which is what letting go looks
            // like in a snapshot; the status then decides the outcome.
            auto s = base();
            s.statuses = {statusOf("claude-1", row.after)};
            return s;
        };
        // The cancellation drops the held sign-in before it sends anything, so the read that
        // follows finds nothing to judge and the disconnected status brings no error.
        if (row.cancelled)
            f.run([&] { return f.controller.cancelSignIn("claude-1"); });
        else
            f.run([&] { return f.controller.refresh(); });
        EXPECT_EQ(f.controller.error(), row.error);
        EXPECT_FALSE(f.controller.heldSignIn());
        EXPECT_FALSE(f.controller.rows(HostAccountProvider::claude)[0].signingIn);
        // The only error entry allowed is the final one, after "signed off". An early sentence, or
        // a "none" from clearing one, would lengthen the list and fail the comparison.
        std::vector<std::string> expected = {"signing in", "signed off"};
        if (row.error)
            expected.push_back(*row.error);
        EXPECT_EQ(seen, expected);
    }
}

} // namespace
} // namespace pelko
