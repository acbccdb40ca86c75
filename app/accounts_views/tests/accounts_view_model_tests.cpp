/*
 * Checks the accounts views as plain node trees, with no widget on screen. The view tests fill a
 * ViewFixture's input, call a view function, find nodes by id and run their closures. A closure
 * either reaches RecordingOperations, whose lines are compared at the end, or changes the
 * fixture's row state. Nothing is drawn again by itself, so a change of input or state shows only
 * in a tree built after it. The remaining tests cover the installation line, the fraction left and
 * the haptics directly.
 */
#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_list.h"
#include "app/accounts_views/host_accounts_section.h"
#include "app/accounts_views/host_accounts_text.h"
#include "app/accounts_views/testing/accounts_views_fixture.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace accounts_views_testing;
using app::findNode;
using app::Node;
using State = CoreProviderInstallation::State;
using Provider = CoreSessionLaunch::Provider;

// Owns everything the context refers to, so it must outlive any node whose closure a test runs.
// The row state lives here and not in the nodes, which is why an open prompt or typed text is
// still there when the row is built again.
struct ViewFixture {
    HostAccountsViewInput input;
    RecordingOperations operations;
    HostAccountsViewState state;
    app::MemoryPasteboard pasteboard;
    app::RecordingURLOpener opener;
    int redraws = 0;

    // Each call makes a new context over the same members, so the next build sees whatever the
    // test has changed. The clock stands at 800'000'000, the observation date of the fixture's
    // rows, and the redraw callback only counts.
    HostAccountsViewContext context() {
        return {input,
                operations,
                state,
                pasteboard,
                opener,
                [this] { ++redraws; },
                json::Date{800'000'000}};
    }
    Node rowView(const HostAccountRow& r, bool permits = true) {
        return hostAccountRowView(context(), r, permits);
    }
    Node list(const std::optional<CoreHostCatalog>& catalog) {
        return hostAccountsList(context(), catalog);
    }
    // Starts with an empty snapshot because the list leaves out rows and switches without one.
    // Tests of the loading state reset it.
    ViewFixture() { input.snapshot = CoreProviderAccountsSnapshot{}; }
};

TEST(host_accounts_text, InstallationStateLines) {
    struct Case {
        std::optional<CoreProviderInstallation> installation;
        std::string line;
    };
    // The incompatible case carries version 1.0 to show that a version does not replace the
    // state's words there. The ready state appears with and without a version, to cover both
    // "v2.1.4" and the "Installed" fallback.
    const Case cases[] = {
        {std::nullopt, ""},
        {installation(Provider::claude, State::missing), "Not installed"},
        {installation(Provider::claude, State::incompatible, "1.0"), "Needs an update"},
        {installation(Provider::claude, State::setupRequired), "Needs setup"},
        {installation(Provider::claude, State::ready, "2.1.4"), "v2.1.4"},
        {installation(Provider::claude, State::found, "0.9"), "v0.9"},
        {installation(Provider::claude, State::needsSignIn, "3"), "v3"},
        {installation(Provider::claude, State::ready), "Installed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host_accounts_text::installationState(c.installation), c.line) << c.line;
}

TEST(HostAccountRowView, FractionLeftFromTheBusiestWindow) {
    struct Case {
        std::vector<CoreProviderQuotaWindow> windows;
        std::optional<double> fraction;
    };
    // The expected value is one minus the highest use over 10000: 2500 leaves 0.75, and with 1000
    // and 4000 the 4000 decides and leaves 0.6. A use of 12000 would give -0.2 and is held at 0.
    const Case cases[] = {
        {{window("week", 2500)}, 0.75},
        {{window("week", 10000)}, 0.0},
        {{window("week", 12000)}, 0.0},
        {{window("session", 1000), window("week", 4000)}, 0.6},
        {{}, std::nullopt},
        // The first window's use is unknown and the others report 0: the first stays busiest.
        {{window("session", std::nullopt), window("week", 0)}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto fraction = hostAccountFractionLeft(row("a", Authentication::signedIn, c.windows));
        // An ASSERT, so a mismatch ends the test before the expected value is read from an empty
        // optional.
        ASSERT_EQ(fraction.has_value(), c.fraction.has_value());
        if (fraction) {
            EXPECT_DOUBLE_EQ(*fraction, *c.fraction);
        }
    }
    // A row without any status has no fraction either, as with an empty window list.
    EXPECT_EQ(hostAccountFractionLeft(row("a", std::nullopt)), std::nullopt);
}

TEST(HostAccountRowView, TheRowActionFollowsTheAuthenticationState) {
    struct Case {
        HostAccountRow row;
        HostAccountRowAction action;
        const char* node;
        const char* text;
    };
    // This row is signed in and has a window with known use, which alone would give a gauge. The
    // signingIn flag must win over both, so the first case expects Cancel.
    HostAccountRow signing = row("a", Authentication::signedIn, {window("week", 100)});
    signing.signingIn = true;
    // A null node means that the row shows neither an action button nor a gauge. That is expected
    // for a signed-in account whose use is unknown or that has no windows, since there is nothing
    // to sign in to and no number to show.
    const Case cases[] = {
        {signing, HostAccountRowAction::cancelSignIn, "account.a.cancel", "Cancel"},
        {row("a", std::nullopt), HostAccountRowAction::signIn, "account.a.action", "Sign in"},
        {row("a", Authentication::disconnected), HostAccountRowAction::signIn, "account.a.action",
         "Sign in"},
        {row("a", Authentication::reconnectRequired), HostAccountRowAction::signIn,
         "account.a.action", "Sign in"},
        {row("a", Authentication::identityChanged), HostAccountRowAction::signInAgain,
         "account.a.action", "Sign in again"},
        {row("a", Authentication::unavailable), HostAccountRowAction::tryAgain, "account.a.action",
         "Try again"},
        {row("a", Authentication::signedIn, {window("week", 2500)}), HostAccountRowAction::gauge,
         "account.a.gauge", "75% left"},
        {row("a", Authentication::signedIn, {window("week", std::nullopt)}),
         HostAccountRowAction::none, nullptr, nullptr},
        {row("a", Authentication::signedIn), HostAccountRowAction::none, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hostAccountRowAction(c.row), c.action);
        ViewFixture f;
        Node view = f.rowView(c.row);
        if (c.node) {
            ASSERT_NE(findNode(view, c.node), nullptr) << c.node;
            EXPECT_EQ(findNode(view, c.node)->text, c.text);
        } else {
            EXPECT_EQ(findNode(view, "account.a.action"), nullptr);
            EXPECT_EQ(findNode(view, "account.a.gauge"), nullptr);
        }
    }
}

TEST(HostAccountRowView, ControlsAreDisabledWhileBusyOrPendingExceptCancel) {
    struct Case {
        const char* name;
        bool busy, signingInOther, pending, permits;
        bool signInEnabled, menuEnabled;
    };
    // The two expected columns differ in two cases. Another account's sign-in and a missing
    // provider both block signing in here but leave the menu usable, while busy and pending block
    // both.
    const Case cases[] = {
        {"idle", false, false, false, true, true, true},
        {"busy", true, false, false, true, false, false},
        {"another signs in", false, true, false, true, false, true},
        {"pending", false, false, true, true, false, false},
        {"provider missing", false, false, false, false, false, true},
    };
    for (const Case& c : cases) {
        ViewFixture f;
        f.input.busy = c.busy;
        f.input.pendingControls = c.pending;
        // Names a different account in the input; this row's own signingIn flag stays false, so it
        // still shows its action button and not Cancel.
        if (c.signingInOther)
            f.input.signingIn = "other";
        Node view = f.rowView(row("a", std::nullopt), c.permits);
        EXPECT_EQ(findNode(view, "account.a.action")->enabled, c.signInEnabled) << c.name;
        EXPECT_EQ(findNode(view, "account.a.menu")->enabled, c.menuEnabled) << c.name;
    }
    // Signing in: Cancel stays enabled while busy, the menu does not.
    ViewFixture f;
    f.input.busy = true;
    HostAccountRow signing = row("a", std::nullopt);
    signing.signingIn = true;
    Node view = f.rowView(signing);
    EXPECT_TRUE(findNode(view, "account.a.cancel")->enabled);
    EXPECT_FALSE(findNode(view, "account.a.menu")->enabled);
    EXPECT_EQ(findNode(view, "account.a.waiting")->text, "Signing in");
    // The two flags that disable Cancel are tried one at a time: cancelling is set back before
    // cancellationUnresolved is set. Busy stays true throughout and was just shown not to matter,
    // so each result comes from the flag under test.
    f.input.cancelling = true;
    EXPECT_FALSE(findNode(f.rowView(signing), "account.a.cancel")->enabled);
    f.input.cancelling = false;
    f.input.cancellationUnresolved = true;
    EXPECT_FALSE(findNode(f.rowView(signing), "account.a.cancel")->enabled);
}

TEST(HostAccountRowView, PauseAndResumeSendTheOppositeValue) {
    ViewFixture f;
    HostAccountRow enabled = row("a", Authentication::signedIn);
    Node view = f.rowView(enabled);
    ASSERT_NE(findNode(view, "account.a.menu.pause"), nullptr);
    EXPECT_EQ(findNode(view, "account.a.menu.resume"), nullptr);
    findNode(view, "account.a.menu.pause")->action();

    // Running the Pause closure only records a call and leaves the row as it was, so the paused
    // account is made by hand from a copy.
    HostAccountRow paused = enabled;
    paused.account.enabled = false;
    Node pausedView = f.rowView(paused);
    EXPECT_EQ(findNode(pausedView, "account.a.menu.pause"), nullptr);
    EXPECT_EQ(findNode(pausedView, "account.a.menu.resume")->text, "Resume");
    findNode(pausedView, "account.a.menu.resume")->action();
    EXPECT_EQ(f.operations.calls,
              (std::vector<std::string>{"setEnabled a false", "setEnabled a true"}));
}

TEST(HostAccountRowView, TheSignInFormFollowsThePromptAndItsIdentity) {
    ViewFixture f;
    const HostAccountRow r = row("a", Authentication::disconnected);
    // A prompt for another account shows no form here.
    f.input.snapshot->loginPrompt = prompt("b", "https://x.example/login", true, true, "one");
    EXPECT_EQ(findNode(f.rowView(r), "account.a.signIn"), nullptr);

    struct Case {
        bool expectsCode;
        std::optional<bool> secret;
        std::optional<std::string> label;
        bool masked;
    };
    // The form appears in all four cases, but its text field only when a code is expected. A
    // secret of true gives a masked "API key" field; false and unset both give the plain field for
    // a pasted code.
    for (const Case& c :
         {Case{false, std::nullopt, std::nullopt, false}, Case{true, true, "API key", true},
          Case{true, false, "Paste the code the page shows", false},
          Case{true, std::nullopt, "Paste the code the page shows", false}}) {
        f.input.snapshot->loginPrompt =
            prompt("a", "https://x.example/login", c.expectsCode, c.secret, "one");
        Node view = f.rowView(r);
        ASSERT_NE(findNode(view, "account.a.signIn"), nullptr);
        const Node* input = findNode(view, "account.a.signIn.input");
        EXPECT_EQ(input != nullptr, c.label.has_value());
        if (input) {
            EXPECT_EQ(input->placeholder, *c.label);
            EXPECT_EQ(input->secret, c.masked);
        }
    }

    // Typed text survives redraws of the same attempt and is dropped for a new one.
    f.input.snapshot->loginPrompt = prompt("a", "https://x.example/login", true, false, "one");
    // The edit goes into the fixture's row state, so the text is looked up in a row built
    // afterwards. The temporary tree lives until the end of the statement, which is long enough
    // for the pointer from findNode.
    findNode(f.rowView(r), "account.a.signIn.input")->onEdit("12345");
    Node typed = f.rowView(r);
    EXPECT_EQ(findNode(typed, "account.a.signIn.input")->value, "12345");
    findNode(typed, "account.a.signIn.submit")->action();
    // The attempt id "one" comes from the prompt and is sent along with the text and the account.
    EXPECT_EQ(f.operations.calls, std::vector<std::string>{"submitInput 12345 a one"});
    // The account and the page are the same as before and only the attempt differs, so it is the
    // new attempt that empties the field.
    f.input.snapshot->loginPrompt = prompt("a", "https://x.example/login", true, false, "two");
    EXPECT_EQ(findNode(f.rowView(r), "account.a.signIn.input")->value, "");
    // Without an attempt the page is the identity.
    f.input.snapshot->loginPrompt =
        prompt("a", "https://x.example/login", true, false, std::nullopt);
    findNode(f.rowView(r), "account.a.signIn.input")->onEdit("777");
    EXPECT_EQ(findNode(f.rowView(r), "account.a.signIn.input")->value, "777");
    // With no attempt id on either prompt, only the changed address can start the form afresh. The
    // identity checked below shows how it is made: "page:" followed by the address.
    f.input.snapshot->loginPrompt =
        prompt("a", "https://x.example/other", true, false, std::nullopt);
    EXPECT_EQ(findNode(f.rowView(r), "account.a.signIn.input")->value, "");
    EXPECT_EQ(hostSignInFormIdentity(*f.input.snapshot->loginPrompt),
              "page:https://x.example/other");
}

TEST(HostAccountRowView, UsageHealthAndExclusiveItems) {
    ViewFixture f;
    HostAccountRow r =
        row("a", Authentication::signedIn, {window("week", 2500), window("session", 100)});
    r.status->usageManagementURL = boost::urls::url("https://console.example.com/usage");
    r.account.exclusiveCredentials = true;
    CoreProviderAccountHealth health;
    health.code = 0;
    health.reason = "All good";
    r.status->health = health;
    Node view = f.rowView(r);
    const Node* limits = findNode(view, "account.a.limits");
    ASSERT_NE(limits, nullptr);
    EXPECT_EQ(limits->text, "Limits and resets");
    EXPECT_FALSE(limits->on); // closed at first
    EXPECT_NE(findNode(view, "account.a.limits.week"), nullptr);
    EXPECT_NE(findNode(view, "account.a.limits.session"), nullptr);
    EXPECT_EQ(findNode(view, "account.a.health"), nullptr); // code 0: no block
    EXPECT_EQ(findNode(view, "account.a.exclusive")->text, "One session at a time");
    findNode(view, "account.a.usage")->action();
    // The https address is handed to the opener unchanged, and exactly once.
    EXPECT_EQ(f.opener.opened, std::vector<std::string>{"https://console.example.com/usage"});

    // A usage page that is not a web address is only shown.
    r.status->usageManagementURL = boost::urls::url("file:///etc/hosts");
    // The status holds its own copy of the health value, so editing the local one has no effect
    // until it is assigned again below. Any code other than 0 should bring up the health block.
    health.code = 7;
    health.reason.reset();
    health.correlation = "corr-42";
    r.status->health = health;
    r.status->executablePath = "/usr/local/bin/claude";
    Node other = f.rowView(r);
    // The node is still there with the address as its text, but its action is empty, so pressing
    // it can open nothing.
    EXPECT_FALSE(findNode(other, "account.a.usage")->action);
    EXPECT_EQ(findNode(other, "account.a.usage")->text, "file:///etc/hosts");
    // The reason was reset, so the block is shown with an empty text and not left out.
    EXPECT_EQ(findNode(other, "account.a.health.text")->text, "");
    EXPECT_EQ(findNode(other, "account.a.health.executable")->text, "/usr/local/bin/claude");
    EXPECT_EQ(findNode(other, "account.a.health.correlation")->text, "corr-42");

    // No status: none of the status items.
    Node bare = f.rowView(row("a", std::nullopt));
    for (const char* id : {"account.a.limits", "account.a.usage", "account.a.health"})
        EXPECT_EQ(findNode(bare, id), nullptr) << id;
    // An empty window list: no group, no fraction.
    Node empty = f.rowView(row("a", Authentication::signedIn));
    EXPECT_EQ(findNode(empty, "account.a.limits"), nullptr);
    EXPECT_EQ(findNode(empty, "account.a.line")->progress, std::nullopt);
}

TEST(HostAccountRowView, RenameAndRemovalPrompts) {
    ViewFixture f;
    HostAccountRow r = row("acct-1", Authentication::signedIn);
    // The menu entry only marks the prompt as open in the row state, so the row is built again to
    // see it. The field starts with the current label, which the fixture sets to "Personal" for
    // this id.
    findNode(f.rowView(r), "account.acct-1.menu.rename")->action();
    Node view = f.rowView(r);
    EXPECT_EQ(findNode(view, "account.acct-1.rename.name")->value, "Personal");
    // Every white space the controller trims away counts as empty here too: a no-break space,
    // an ideographic space or a line separator alone would otherwise enable a Save that sends
    // nothing.
    for (const char* name : {"   ", "\n\t", "\u00a0\u00a0", "\u3000", " \u2028\u0085"}) {
        // The closure comes from the tree built before the loop, while the result is read from a
        // new one. This works because both use the same row state.
        findNode(view, "account.acct-1.rename.name")->onEdit(name);
        EXPECT_FALSE(findNode(f.rowView(r), "account.acct-1.rename.save")->enabled) << name;
    }
    findNode(f.rowView(r), "account.acct-1.rename.name")->onEdit("\u00a0Work\u3000");
    EXPECT_TRUE(findNode(f.rowView(r), "account.acct-1.rename.save")->enabled);
    // Two spaces before and one after the name: trimming decides whether Save is enabled, but the
    // text is sent as typed, as the recorded "[  Work ]" shows.
    findNode(f.rowView(r), "account.acct-1.rename.name")->onEdit("  Work ");
    findNode(f.rowView(r), "account.acct-1.rename.save")->action();
    // Saving closes the prompt by itself, without waiting for a new label to arrive.
    EXPECT_EQ(findNode(f.rowView(r), "account.acct-1.rename"), nullptr);

    findNode(f.rowView(r), "account.acct-1.menu.remove")->action();
    Node confirm = f.rowView(r);
    EXPECT_EQ(findNode(confirm, "account.acct-1.remove.title")->text, "Remove “Personal”?");
    EXPECT_EQ(findNode(confirm, "account.acct-1.remove.confirm")->text, "Remove Account");
    EXPECT_EQ(findNode(confirm, "account.acct-1.remove.confirm")->tone, app::NodeTone::Destructive);
    // Cancel closes the confirmation and sends nothing. The calls compared at the end hold a
    // single disconnect, the one from the confirm button pressed afterwards.
    findNode(confirm, "account.acct-1.remove.cancel")->action();
    EXPECT_EQ(findNode(f.rowView(r), "account.acct-1.remove"), nullptr);
    findNode(f.rowView(r), "account.acct-1.menu.remove")->action();
    findNode(f.rowView(r), "account.acct-1.remove.confirm")->action();
    EXPECT_EQ(f.operations.calls,
              (std::vector<std::string>{"rename acct-1 [  Work ]", "disconnect acct-1"}));
}

TEST(HostAccountsList, ProvidersByCatalog) {
    CoreHostCatalog catalog;
    // The order matters here. The first entry belongs to another agent and must be passed over,
    // and of the two Claude entries the earlier, missing one must win over the ready one with
    // version 9.
    catalog.providers = {installation(Provider::opencode, State::missing),
                         installation(Provider::claude, State::missing),
                         installation(Provider::claude, State::ready, "9"),
                         installation(Provider::codex, State::ready)};
    EXPECT_EQ(hostProviderInstallation(catalog, HostAccountProvider::claude)->state,
              State::missing);
    EXPECT_EQ(hostProviderInstallation(std::nullopt, HostAccountProvider::claude), std::nullopt);

    {
        // No catalog: both providers, empty state words, add buttons offered, rows may sign in.
        ViewFixture f;
        f.input.claude.rows = {row("a", std::nullopt)};
        Node list = f.list(std::nullopt);
        EXPECT_EQ(findNode(list, "accounts.claude.header.state")->text, "");
        EXPECT_EQ(findNode(list, "accounts.codex.header.state")->text, "");
        // The words depend on whether the provider has rows: Claude has one and offers another
        // account, Codex has none and offers a first sign-in.
        EXPECT_EQ(findNode(list, "accounts.claude.add")->text, "Add another Claude Code account");
        EXPECT_EQ(findNode(list, "accounts.codex.add")->text, "Sign in to Codex");
        EXPECT_EQ(findNode(list, "accounts.codex.add")->symbol,
                  "person.crop.circle.badge.checkmark");
        EXPECT_TRUE(findNode(list, "account.a.action")->enabled);
        findNode(list, "accounts.codex.add")->action();
        EXPECT_EQ(f.operations.calls, std::vector<std::string>{"addAccount codex"});
    }
    {
        // Missing without accounts: only the header with its words and the copy button.
        ViewFixture f;
        Node list = f.list(catalog);
        const Node* claude = findNode(list, "accounts.claude");
        // An ASSERT on the count: with the provider missing and no rows, the header is the only
        // child, so there is no add button, note or switch.
        ASSERT_EQ(claude->children.size(), 1u);
        EXPECT_EQ(findNode(list, "accounts.claude.header.state")->text, "Not installed");
        findNode(list, "accounts.claude.header.copyInstall")->action();
        EXPECT_EQ(f.pasteboard.string(), "npm install -g @example/claude");
        // A version-less ready installation reads "Installed".
        EXPECT_EQ(findNode(list, "accounts.codex.header.state")->text, "Installed");
    }
    {
        // Missing with accounts: rows with sign-in disabled, the install note, the switches.
        ViewFixture f;
        f.input.claude.rows = {row("a", std::nullopt)};
        Node list = f.list(catalog);
        // The fixture's row may sign in by default; here the list itself passes on that the
        // provider is missing. The saved account still has its row, so it can be managed without
        // the provider.
        EXPECT_FALSE(findNode(list, "account.a.action")->enabled);
        EXPECT_EQ(findNode(list, "accounts.claude.add"), nullptr);
        EXPECT_NE(findNode(list, "accounts.claude.installNote"), nullptr);
        EXPECT_NE(findNode(list, "accounts.claude.automatic"), nullptr);
    }
}

TEST(HostAccountsList, SwitchesAddButtonAndPendingNotice) {
    ViewFixture f;
    // The fixture's constructor has already put a snapshot in place, so it has to be taken away
    // first.
    f.input.snapshot.reset();
    Node none = f.list(std::nullopt);
    // No snapshot: no rows, no switches, the add button present but disabled.
    EXPECT_FALSE(findNode(none, "accounts.claude.add")->enabled);
    EXPECT_EQ(findNode(none, "accounts.claude.automatic"), nullptr);

    f.input.snapshot = CoreProviderAccountsSnapshot{};
    f.input.codex.rows = {row("c", Authentication::signedIn, {}, "codex-native")};
    Node off = f.list(std::nullopt);
    EXPECT_FALSE(findNode(off, "accounts.codex.automatic")->on);
    // The second switch is there only while automatic choice is on; it shows up below once
    // usesAllAccounts is set.
    EXPECT_EQ(findNode(off, "accounts.codex.unknownCapacity"), nullptr);
    // onToggle gets the new value and only sends it on. The input is unchanged afterwards, so the
    // next lines set the flags by hand, as a controller would after the change.
    findNode(off, "accounts.codex.automatic")->onToggle(true);

    f.input.codex.usesAllAccounts = true;
    f.input.codex.allowsUnknownCapacity = true;
    Node on = f.list(std::nullopt);
    EXPECT_TRUE(findNode(on, "accounts.codex.automatic")->on);
    EXPECT_TRUE(findNode(on, "accounts.codex.unknownCapacity")->on);
    findNode(on, "accounts.codex.unknownCapacity")->onToggle(false);
    EXPECT_EQ(findNode(on, "accounts.pending"), nullptr);

    // Both flags are set at once: the pending one brings up the notice, and busy disables its
    // button. Once busy is cleared the notice is still there, and its button sends followReceipts.
    f.input.pendingControls = true;
    f.input.busy = true;
    Node pending = f.list(std::nullopt);
    EXPECT_EQ(findNode(pending, "accounts.pending.message")->text,
              "An account action needs confirmation. Check its saved result first.");
    EXPECT_FALSE(findNode(pending, "accounts.pending.check")->enabled);
    EXPECT_FALSE(findNode(pending, "accounts.codex.automatic")->enabled);
    f.input.busy = false;
    findNode(f.list(std::nullopt), "accounts.pending.check")->action();
    EXPECT_EQ(f.operations.calls,
              (std::vector<std::string>{"setUsesAllAccounts codex true",
                                        "setAllowsUnknownCapacity codex false", "followReceipts"}));
}

TEST(HostAccountsList, HapticsForConfirmedActionsAndNewErrors) {
    HostAccountsFeedback feedback;
    app::CountingHaptics haptics;
    HostAccountsViewInput input;
    // Each call changes the one shared input and passes it to the same feedback object, since what
    // counts is the difference from the call before.
    auto step = [&](std::int64_t completed, std::optional<std::string> error) {
        input.completedActions = completed;
        input.error = std::move(error);
        feedback.update(input, haptics);
    };
    // Sets the starting values and plays nothing.
    step(0, std::nullopt);
    step(1, std::nullopt);
    step(2, std::nullopt);
    step(2, "Pelko Host isn’t answering.");
    step(2, "Pelko Host isn’t answering."); // the same error twice: one failure haptic
    step(2, std::nullopt);                  // cleared: nothing
    // One update can play both: the count goes from 2 to 3 and a new error arrives. That makes
    // three approvals, for 1, 2 and 3, and two failures, one for each different text.
    step(3, "Another failure.");
    EXPECT_EQ(haptics.approved, 3);
    EXPECT_EQ(haptics.failed, 2);
}

TEST(HostAccountsSection, ItsThreeContents) {
    ViewFixture f;
    f.input.snapshot.reset();
    Node loading = hostAccountsSection(f.context(), std::nullopt);
    EXPECT_EQ(loading.text, "Agents and accounts");
    EXPECT_EQ(findNode(loading, "accounts.note")->text, "Reading your accounts");
    EXPECT_TRUE(findNode(loading, "accounts.note")->muted);
    EXPECT_EQ(findNode(loading, "accounts.list"), nullptr);

    // With no snapshot the error uses the same note node as the loading words, so there is no
    // separate error line.
    f.input.error = "Pelko Host isn’t answering.";
    Node failed = hostAccountsSection(f.context(), std::nullopt);
    EXPECT_EQ(findNode(failed, "accounts.note")->text, "Pelko Host isn’t answering.");
    EXPECT_EQ(findNode(failed, "accounts.error"), nullptr);

    // The error is still set from the step above and names no account, so with a snapshot it moves
    // out of the note to a line of its own, after the list.
    f.input.snapshot = CoreProviderAccountsSnapshot{};
    Node both = hostAccountsSection(f.context(), std::nullopt);
    EXPECT_EQ(findNode(both, "accounts.note"), nullptr);
    // An ASSERT, because the lines below index into the children.
    ASSERT_EQ(both.children.size(), 2u);
    EXPECT_EQ(both.children[0].id, "accounts.list");
    EXPECT_EQ(both.children[1].id, "accounts.error");
    EXPECT_EQ(both.children[1].tone, app::NodeTone::Accent); // the poppy colour
}

// A refusal about one account is read in that account's row, inside its provider's section, and
// not under the list: a refused Claude Code code under Claude Code, a Codex one under Codex.
TEST(HostAccountsSection, AnErrorAboutOneAccountIsInItsRow) {
    const std::string refusal = "That code doesn’t look right. Copy it again from the page.";
    struct Case {
        const char* account;
        const char* section;
        const char* other;
    };
    const Case cases[] = {
        {"claude-1", "accounts.claude", "accounts.codex"},
        {"codex-1", "accounts.codex", "accounts.claude"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account);
        ViewFixture f;
        // The Claude row is signing in and has a matching prompt in both cases, so it shows a form
        // even when the error is about the Codex account. The Codex row never has one.
        HostAccountRow claude = row("claude-1", std::nullopt);
        claude.signingIn = true;
        f.input.claude.rows = {claude};
        f.input.codex.rows = {row("codex-1", std::nullopt, {}, "codex-native")};
        f.input.snapshot->loginPrompt =
            prompt("claude-1", "https://claude.ai/oauth/authorize", true, false, "attempt-1");
        f.input.error = refusal;
        f.input.errorAccount = c.account;
        Node section = hostAccountsSection(f.context(), std::nullopt);
        EXPECT_EQ(findNode(section, "accounts.error"), nullptr) << "not under the list";
        const std::string rowID = hostAccountRowID(c.account);
        const Node* own = findNode(section, c.section);
        ASSERT_NE(own, nullptr);
        // Searches only inside the provider's own part of the tree, so an error shown under the
        // other provider would not be found here. The same lookup in the other part must find
        // nothing.
        const Node* shown = findNode(*own, rowID + ".error");
        ASSERT_NE(shown, nullptr) << "in the row of " << c.account;
        EXPECT_EQ(shown->text, refusal);
        EXPECT_EQ(shown->tone, app::NodeTone::Accent);
        EXPECT_EQ(findNode(*findNode(section, c.other), rowID + ".error"), nullptr);
        // Right under the form the code was typed into, when the row has one.
        const Node* inRow = findNode(section, rowID);
        // The ids of the row's direct children, in the order they are shown, so the place of the
        // error can be checked and not just its presence.
        std::vector<std::string> order;
        for (const Node& item : inRow->children)
            order.push_back(item.id);
        auto at = std::find(order.begin(), order.end(), rowID + ".error");
        ASSERT_NE(at, order.end());
        // Looks at the item directly before the error: the sign-in form for claude-1, the row's
        // main line for codex-1. Turning one side into a std::string makes this compare the text
        // and not two pointers.
        EXPECT_EQ(*std::prev(at),
                  c.account == std::string("claude-1") ? rowID + ".signIn" : rowID + ".line");
    }

    // An error about the list as a whole stays under it.
    ViewFixture f;
    f.input.claude.rows = {row("claude-1", std::nullopt)};
    // errorAccount stays empty this time, which is the only thing that sends the error under the
    // list although a row is there.
    f.input.error = "Pelko Host isn’t answering.";
    Node section = hostAccountsSection(f.context(), std::nullopt);
    ASSERT_NE(findNode(section, "accounts.error"), nullptr);
    EXPECT_EQ(findNode(section, hostAccountRowID("claude-1") + ".error"), nullptr);
}

} // namespace
} // namespace pelko
