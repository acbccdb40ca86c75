/*
 * Drives the accounts section and its binding through fakes and checks what a person would see and
 * what reaches the operations. Most tests push a HostAccountsViewInput into a section built by one
 * fixture, find child widgets by object name, press them, then compare the recorded calls, the
 * opened pages or the haptic counts. The fakes keep counting between steps, so a test clears the
 * call list where it wants to see one step alone. One test leaves the widgets out and runs a real
 * controller over a scripted service, on an io_context and a virtual clock that it moves by hand.
 */
#include "app/accounts_views/host_accounts_binding.h"
#include "app/accounts_views/host_accounts_section_view.h"
#include "app/accounts_views/testing/accounts_views_fixture.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/testing/light_and_dark_palettes.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core-client/account_controllers/testing/scripted_accounts_service.h"

#include <QAction>
#include <QBoxLayout>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <utility>

namespace pelko {
namespace {

using namespace accounts_views_testing;
using State = CoreProviderInstallation::State;
using Provider = CoreSessionLaunch::Provider;

// Members are built in declaration order: the operations and renderer, like the base class's
// fakes, must exist before the section that is constructed from them, and must outlive it.
struct SectionFixture : FakeViewServices {
    RecordingOperations operations;
    app::NodeRenderer renderer;
    std::unique_ptr<HostAccountsSectionView> section;

    SectionFixture() {
        app::registerDesignSystem(renderer);
        section = std::make_unique<HostAccountsSectionView>(renderer, operations, services());
        // A fixed present, equal to the checkedAt used in everyState, so that the health check is
        // zero seconds old in every run and text derived from it cannot drift between screenshots.
        section->setNow([] { return json::Date{800'000'000}; });
    }
    ~SectionFixture() {
        // The section goes first, then the event queue is drained, so that work its widgets left
        // posted, deferred deletes included, runs while the operations, renderer and fakes are
        // still alive.
        section.reset();
        app::testing::OffscreenApplication::drainEvents();
    }

    // Searches the whole tree under the section by object name and returns null when no child of
    // type T has that name. Tests rely on the null to prove that a form or note is gone: a widget
    // that was merely hidden would still be found.
    template <class T> T* find(const char* id) { return section->findChild<T*>(id); }

    // Every authentication state, a code prompt on one row and an API-key prompt on another is
    // not possible at once (one prompt per snapshot), so `prompted` picks the row and its kind.
    static HostAccountsViewInput everyState(const std::string& prompted, bool secret) {
        HostAccountsViewInput input;
        input.snapshot = CoreProviderAccountsSnapshot{};
        HostAccountRow signedIn = row("acct-1", Authentication::signedIn,
                                      {window("week", 2500), window("session", 9000)});
        // Gives acct-1 the address that its usage button opens; the tests that press
        // account.acct-1.usage depend on it.
        signedIn.status->usageManagementURL = boost::urls::url("https://console.example.com/usage");
        HostAccountRow disconnected = row("acct-2", Authentication::disconnected);
        HostAccountRow changed = row("acct-3", Authentication::identityChanged);
        HostAccountRow unavailable = row("acct-4", Authentication::unavailable);
        CoreProviderAccountHealth health;
        health.code = 12;
        health.reason = "The provider refused the saved credentials.";
        health.correlation = "c0ffee-42";
        health.checkedAt = json::Date{800'000'000};
        unavailable.status->health = health;
        HostAccountRow reconnect = row("acct-5", Authentication::reconnectRequired);
        // A disabled account offers resume in its menu, where the enabled acct-1 offers pause. The
        // menu checks need one row of each kind.
        reconnect.account.enabled = false;
        // No authentication state at all, as opposed to a state that reports trouble. The two
        // Codex rows cover this case.
        HostAccountRow none = row("acct-6", std::nullopt, {}, "codex-native");
        none.account.exclusiveCredentials = true;
        HostAccountRow signing = row("acct-7", std::nullopt, {}, "codex-native");
        input.claude.rows = {signedIn, disconnected, changed, unavailable, reconnect};
        input.claude.usesAllAccounts = true;
        input.codex.rows = {none, signing};
        // The lists hold copies of the rows above, so the prompted row has to be marked here,
        // through pointers to the lists; changing the local variables now would have no effect. An
        // id that matches no row leaves signingIn unset while the prompt is still added below.
        for (auto* rows : {&input.claude.rows, &input.codex.rows})
            for (HostAccountRow& r : *rows)
                if (r.id() == prompted) {
                    r.signingIn = true;
                    input.signingIn = prompted;
                }
        input.snapshot->loginPrompt =
            prompt(prompted, "https://login.example.com/device", true, secret, "attempt-1");
        // An API-key prompt has no code to show, so the one that prompt() was given is taken out
        // again.
        if (secret)
            input.snapshot->loginPrompt->userCode.reset();
        return input;
    }
};

CoreHostCatalog catalog() {
    CoreHostCatalog c;
    c.providers = {installation(Provider::claude, State::ready, "2.1.4"),
                   installation(Provider::codex, State::ready)};
    return c;
}

// Construction records no call, and the first screenshot accounts for exactly one refresh, so it
// is the saving of a screenshot that first shows the section. The hide and show that follow must
// add a second one. After that the same section goes from loading to an error to full lists, which
// also checks that each input replaces what the previous one displayed.
TEST(HostAccountsSectionView, AsksForARefreshEachTimeItIsShownAndSavesItsScreenshots) {
    SectionFixture f;
    EXPECT_TRUE(f.operations.calls.empty());
    EXPECT_FALSE(app::testing::saveScreenshot(*f.section, "accounts-loading").empty());
    EXPECT_EQ(f.operations.calls, std::vector<std::string>{"refresh"});
    f.section->hide();
    f.section->show();
    EXPECT_EQ(f.operations.calls, (std::vector<std::string>{"refresh", "refresh"}))
        << "once per appearance";
    f.operations.calls.clear();
    EXPECT_EQ(f.find<QGroupBox>("accounts")->title(), "Agents and accounts");
    EXPECT_EQ(f.find<QLabel>("accounts.note")->text(), "Reading your accounts");

    // An input with an error and no snapshot: the note that said the accounts were being read now
    // has to carry the error's own text.
    HostAccountsViewInput failed;
    failed.error = "Pelko Host isn’t answering. Start it from the dashboard, then try again.";
    f.section->setInput(failed);
    EXPECT_EQ(f.find<QLabel>("accounts.note")->text(), QString::fromStdString(*failed.error));
    EXPECT_FALSE(app::testing::saveScreenshot(*f.section, "accounts-error").empty());

    f.section->setCatalog(catalog());
    f.section->setInput(SectionFixture::everyState("acct-2", false));
    EXPECT_NE(f.find<QLineEdit>("account.acct-2.signIn.input"), nullptr);
    EXPECT_FALSE(
        app::testing::saveScreenshot(*f.section, "accounts-list-code-prompt", 720).empty());
    // Moves the prompt from a Claude row to a Codex row and makes it secret. The field must then
    // mask what is typed, since it takes a key and not a short code.
    f.section->setInput(SectionFixture::everyState("acct-7", true));
    auto* key = f.find<QLineEdit>("account.acct-7.signIn.input");
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(
        app::testing::saveScreenshot(*f.section, "accounts-list-api-key-prompt", 720).empty());
}

// The list keeps its providers 16 apart, a provider's header, rows, button and switches 8, and a
// switch's title 4 above its detail; an account's row and the lines inside it keep theirs.
TEST(HostAccountsSectionView, LaysItsItemsOutAtTheirStatedSpacing) {
    SectionFixture f;
    f.section->setCatalog(catalog());
    f.section->setInput(SectionFixture::everyState("acct-2", false));
    ASSERT_FALSE(app::testing::saveScreenshot(*f.section, "accounts-list-spacing", 720).empty());
    const std::pair<const char*, int> stated[] = {
        {"accounts.list", 16},
        {"accounts.claude", 8},
        {"accounts.codex", 8},
        {"accounts.claude.automatic.group", 4},
        {"accounts.claude.unknownCapacity.group", 4},
        {"accounts.claude.header", 8},
        {"account.acct-1", 8},
        {"account.acct-1.line.trailing", 8},
    };
    // Checks the spacing twice: the number the layout was given, and the distances measured
    // between the children. The second catches extra margins or spacer items that leave spacing()
    // correct but push the widgets apart. The list of gaps must not be empty, or the inner loop
    // would pass without comparing anything.
    for (const auto& [id, spacing] : stated) {
        auto* widget = f.find<QWidget>(id);
        ASSERT_NE(widget, nullptr) << id;
        auto* layout = qobject_cast<QBoxLayout*>(widget->layout());
        ASSERT_NE(layout, nullptr) << id;
        EXPECT_EQ(layout->spacing(), spacing) << id;
        const std::vector<int> gaps = app::testing::gapsBetweenChildren(*widget);
        EXPECT_FALSE(gaps.empty()) << id;
        for (const int gap : gaps)
            EXPECT_EQ(gap, spacing) << id;
    }
}

TEST(HostAccountsSectionView, EachControlCallsItsOneOperation) {
    SectionFixture f;
    f.section->setCatalog(catalog());
    HostAccountsViewInput input = SectionFixture::everyState("acct-7", false);
    input.signingIn.reset(); // let the other rows' controls be enabled
    // Clearing input.signingIn leaves acct-7's own signingIn flag and the snapshot's prompt in
    // place, so that row still has its Cancel button and code form while the other rows can be
    // pressed.
    f.section->setInput(input);
    f.section->show();
    // Showing the section has just recorded a refresh, which would otherwise be counted with the
    // first press.
    f.operations.calls.clear();

    struct Press {
        const char* id;
        const char* call;
    };
    // The same action button does different things by state: a disconnected or changed identity
    // starts a sign-in, while an unavailable account is only read again.
    const Press buttons[] = {
        {"account.acct-2.action", "signIn acct-2"},
        {"account.acct-3.action", "signIn acct-3"},
        {"account.acct-4.action", "refreshAccount acct-4"},
        {"account.acct-7.cancel", "cancelSignIn acct-7"},
        {"accounts.claude.add", "addAccount claude"},
        {"accounts.codex.add", "addAccount codex"},
    };
    for (const Press& press : buttons) {
        f.operations.calls.clear();
        auto* button = f.find<QPushButton>(press.id);
        ASSERT_NE(button, nullptr) << press.id;
        ASSERT_TRUE(button->isEnabled()) << press.id;
        button->click();
        EXPECT_EQ(f.operations.calls, std::vector<std::string>{press.call}) << press.id;
    }
    const Press entries[] = {
        {"account.acct-1.menu.pause", "setEnabled acct-1 false"},
        {"account.acct-5.menu.resume", "setEnabled acct-5 true"},
        {"account.acct-1.menu.refresh", "refreshAccount acct-1"},
    };
    for (const Press& press : entries) {
        f.operations.calls.clear();
        auto* action = f.find<QAction>(press.id);
        ASSERT_NE(action, nullptr) << press.id;
        action->trigger();
        EXPECT_EQ(f.operations.calls, std::vector<std::string>{press.call}) << press.id;
    }
    // A click toggles the box before the call is made, so the expected value is the opposite of
    // the input's. Claude starts with usesAllAccounts true and sends false; Codex leaves it at its
    // default and sends true.
    const Press switches[] = {
        {"accounts.claude.automatic", "setUsesAllAccounts claude false"},
        {"accounts.claude.unknownCapacity", "setAllowsUnknownCapacity claude true"},
        {"accounts.codex.automatic", "setUsesAllAccounts codex true"},
    };
    for (const Press& press : switches) {
        f.operations.calls.clear();
        auto* box = f.find<QCheckBox>(press.id);
        ASSERT_NE(box, nullptr) << press.id;
        box->click();
        EXPECT_EQ(f.operations.calls, std::vector<std::string>{press.call}) << press.id;
    }

    // The code form: typed text, then Submit sends it with the prompt's account and attempt.
    f.operations.calls.clear();
    // The account and attempt in the expected call come from the prompt in the snapshot, not from
    // the field, so an answer stays tied to the attempt that asked for it.
    auto* field = f.find<QLineEdit>("account.acct-7.signIn.input");
    ASSERT_NE(field, nullptr);
    field->setFocus();
    QTest::keyClicks(field, "482913");
    f.find<QPushButton>("account.acct-7.signIn.submit")->click();
    EXPECT_EQ(f.operations.calls, std::vector<std::string>{"submitInput 482913 acct-7 attempt-1"});

    // Rename: the prompt, the typed name, Save.
    f.operations.calls.clear();
    // The call list is not cleared between the rename and the removal, so the one comparison after
    // both also proves their order and that opening either prompt records nothing by itself.
    f.find<QAction>("account.acct-1.menu.rename")->trigger();
    auto* name = f.find<QLineEdit>("account.acct-1.rename.name");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Personal");
    name->setFocus();
    // Selecting the old name makes the typing replace it. Without this the keys would be added to
    // "Personal" and the recorded name would not be "Work".
    name->selectAll();
    QTest::keyClicks(name, "Work");
    f.find<QPushButton>("account.acct-1.rename.save")->click();
    EXPECT_EQ(f.find<QWidget>("account.acct-1.rename"), nullptr);
    // Remove: the confirmation, then the red confirm button.
    f.find<QAction>("account.acct-1.menu.remove")->trigger();
    auto* confirm = f.find<QPushButton>("account.acct-1.remove.confirm");
    ASSERT_NE(confirm, nullptr);
    confirm->click();
    EXPECT_EQ(f.operations.calls,
              (std::vector<std::string>{"rename acct-1 [Work]", "disconnect acct-1"}));

    // The usage page opens through the checked opener.
    f.find<QPushButton>("account.acct-1.usage")->click();
    EXPECT_EQ(f.opener.opened, std::vector<std::string>{"https://console.example.com/usage"});

    // Pending controls: the notice's Check status follows the receipts.
    f.operations.calls.clear();
    // Reuses the same input with one flag changed, so the pending notice has to appear beside rows
    // that are already on display.
    input.pendingControls = true;
    f.section->setInput(input);
    f.find<QPushButton>("accounts.pending.check")->click();
    EXPECT_EQ(f.operations.calls, std::vector<std::string>{"followReceipts"});
}

// In Qt a widget under a disabled parent reports itself as disabled. Cancel being enabled
// therefore also proves that busy is applied control by control, and not by disabling the section
// or a container around that button.
TEST(HostAccountsSectionView, BusyDisablesEveryControlButCancel) {
    SectionFixture f;
    HostAccountsViewInput input = SectionFixture::everyState("acct-7", false);
    input.busy = true;
    f.section->setInput(input);
    for (const char* id : {"account.acct-2.action", "account.acct-3.action",
                           "account.acct-4.action", "accounts.claude.add", "accounts.codex.add"})
        EXPECT_FALSE(f.find<QPushButton>(id)->isEnabled()) << id;
    for (const char* id : {"account.acct-1.menu", "account.acct-7.menu"})
        EXPECT_FALSE(f.find<QToolButton>(id)->isEnabled()) << id;
    for (const char* id : {"accounts.claude.automatic", "accounts.codex.automatic"})
        EXPECT_FALSE(f.find<QCheckBox>(id)->isEnabled()) << id;
    EXPECT_TRUE(f.find<QPushButton>("account.acct-7.cancel")->isEnabled());
}

// A transition is expected when the revision or the signing-in account differs from the previous
// input, and its length must read 0 again after an input that changes neither. The steps build on
// one another: each is compared with the state the step before it left behind.
TEST(HostAccountsSectionView, AnimatesNewRevisionsAndSignInsUnlessMotionIsReduced) {
    SectionFixture f;
    HostAccountsViewInput input;
    input.snapshot = CoreProviderAccountsSnapshot{};
    f.section->setInput(input); // the first input: nothing to animate from
    EXPECT_EQ(f.section->lastTransitionMilliseconds(), 0);
    struct Step {
        std::uint64_t revision;
        std::optional<std::string> signingIn;
        bool reduce;
        bool animates;
    };
    // Traced in order: revision 1 arrives and animates, its repeat does not; acct-1 starts signing
    // in and animates, its repeat does not; revision 2 arrives as the sign-in ends, but reduced
    // motion keeps it at 0; revision 3 animates again with motion allowed.
    const Step steps[] = {
        {1, std::nullopt, false, true}, {1, std::nullopt, false, false},
        {1, "acct-1", false, true},     {1, "acct-1", false, false},
        {2, std::nullopt, true, false}, {3, std::nullopt, false, true},
    };
    for (const Step& step : steps) {
        // Set before the input is handed over, because the choice to animate is made while that
        // input is applied.
        f.reduceMotion.set(step.reduce);
        input.snapshot->configuration.revision = step.revision;
        input.signingIn = step.signingIn;
        f.section->setInput(input);
        EXPECT_EQ(f.section->lastTransitionMilliseconds() > 0, step.animates) << step.revision;
    }
    input.snapshot.reset(); // no snapshot is a value of its own
    f.section->setInput(input);
    EXPECT_GT(f.section->lastTransitionMilliseconds(), 0);
}

// Haptics follow changes between inputs, not the inputs themselves. The first input is the
// baseline, the second raises completedActions and plays one approval, the third adds an error and
// plays one failure. The fourth is identical to the third, so both counts must stay at 1.
TEST(HostAccountsSectionView, PlaysTheListsHaptics) {
    SectionFixture f;
    HostAccountsViewInput input;
    input.snapshot = CoreProviderAccountsSnapshot{};
    f.section->setInput(input);
    input.completedActions = 1;
    f.section->setInput(input);
    input.error = "No room.";
    f.section->setInput(input);
    f.section->setInput(input);
    EXPECT_EQ(f.haptics.approved, 1);
    EXPECT_EQ(f.haptics.failed, 1);
}

// A change a person made is carried to its end by the controller even when the views that
// started it go away with their binding.
TEST(HostAccountsBindingTest, AnActionRunsToItsEndAfterTheBindingGoes) {
    boost::asio::io_context io;
    async::VirtualClock clock;
    auto service = std::make_shared<test_support::ScriptedAccountsService>(clock);
    // The label carries the number of the read that produced it and ignores any rename, so a test
    // can tell from "Read 2" that a second read finished.
    service->snapshot = [](int read) {
        CoreProviderAccountsSnapshot s;
        s.configuration.revision = static_cast<std::uint64_t>(read);
        s.configuration.accounts = {CoreProviderAccountReference{
            "claude-a", "claude-native", "Read " + std::to_string(read), true, false}};
        return s;
    };
    auto controller =
        std::make_shared<HostAccountsController>(service, HostAccountsTiming::on(clock));
    std::weak_ptr<HostAccountsController> watched = controller;
    auto binding = std::make_unique<HostAccountsBinding>(controller, io.get_executor());
    // Runs whatever is ready without blocking. restart() is needed because poll() stops the
    // context once it runs out of work, and a stopped context would run nothing on the next pass.
    // A wait on the virtual clock stays pending through all twenty passes, since only advance()
    // moves that clock.
    const auto settle = [&] {
        for (int i = 0; i < 20; ++i) {
            io.restart();
            io.poll();
        }
    };
    binding->refresh();
    settle();
    ASSERT_TRUE(controller->snapshot());
    // Set after the first read has finished, so that read completes at once and the one following
    // the rename takes a virtual second. That delay opens the window in which the owners are
    // dropped.
    service->readTime = std::chrono::seconds(1);
    binding->rename("claude-a", "Work");
    settle();
    ASSERT_EQ(service->configurations.size(), 1u);
    ASSERT_TRUE(controller->busy()) << "reading the accounts again";

    // Drops the binding and the test's own reference. From here the unfinished change has to be
    // what keeps the controller alive, which the weak pointer observes without adding an owner.
    binding.reset();
    controller.reset();
    settle();
    ASSERT_FALSE(watched.expired()) << "the change holds its controller";
    // Taken back only after the check above, since a strong reference held earlier would have kept
    // the controller alive and proved nothing.
    controller = watched.lock();
    clock.advance(std::chrono::seconds(1));
    settle();
    EXPECT_FALSE(controller->busy());
    ASSERT_TRUE(controller->snapshot());
    EXPECT_EQ(controller->snapshot()->configuration.accounts[0].label, "Read 2")
        << "the read after the change ended";
    controller.reset();
    EXPECT_TRUE(watched.expired()) << "let go once the change ended";
}

// A link whose page no browser opens says so right by itself, in the window and not only on the
// terminal; a later press that opens the page takes the words away, and a page that opens shows
// nothing. Both links that open a page: the usage page's and the sign-in form's.
TEST(HostAccountsSectionView, ALinkWhosePageCannotBeOpenedSaysSoBesideIt) {
    const char* links[][2] = {
        {"account.acct-1.usage", "usage-link-not-opened"},
        {"account.acct-2.signIn.page", "sign-in-page-not-opened"},
    };
    for (const auto& [id, shot] : links) {
        SCOPED_TRACE(id);
        const std::string note = std::string(id) + ".unopened";
        // A new fixture per link, so the opener's count starts at zero and its earlier refusal
        // does not carry over to the second link.
        SectionFixture f;
        f.section->setCatalog(catalog());
        f.section->setInput(SectionFixture::everyState("acct-2", false));
        f.section->resize(720, f.section->sizeHint().height());
        // Has to be set before show(): the section then gets real geometry, which the clicks and
        // the measurements below need, without a window appearing on the screen.
        f.section->setAttribute(Qt::WA_DontShowOnScreen, true);
        f.section->show();
        // Looks the link up on every press instead of keeping a pointer, and drains events
        // afterwards so that the note has been added or removed and laid out before anything is
        // checked.
        const auto press = [&] {
            auto* link = f.find<QPushButton>(id);
            ASSERT_NE(link, nullptr);
            QTest::mouseClick(link, Qt::LeftButton);
            app::testing::OffscreenApplication::drainEvents();
        };

        press();
        EXPECT_EQ(f.opener.opened.size(), 1u);
        EXPECT_EQ(f.find<QLabel>(note.c_str()), nullptr) << "a page that opened says nothing";

        f.opener.opens = false;
        press();
        auto* said = f.find<QLabel>(note.c_str());
        ASSERT_NE(said, nullptr) << "nothing in the window says the page did not open";
        EXPECT_EQ(said->text().toStdString(), "The page couldn’t be opened.");
        auto* link = f.find<QPushButton>(id);
        // Both rectangles are mapped into the section's coordinates, because the label and the
        // button may have different parents. QRect::bottom() is the last row inside the rectangle:
        // a link at top 100 with height 30 has bottom 129, so a note touching it starts at 130 and
        // the difference is 1. The limit of 16 therefore allows 15 empty rows between them.
        const QRect linkAt(link->mapTo(f.section.get(), QPoint(0, 0)), link->size());
        const QRect saidAt(said->mapTo(f.section.get(), QPoint(0, 0)), said->size());
        EXPECT_GE(saidAt.top(), linkAt.bottom()) << "under the link";
        EXPECT_LE(saidAt.top() - linkAt.bottom(), 16) << "right by the link";
        EXPECT_LE(std::abs(saidAt.left() - linkAt.left()), 8) << "at the link's edge";
        for (const auto& [look, palette] :
             {std::pair{"light", QApplication::palette()},
              std::pair{"kde-dark", app::testing::kdeBreezeDarkPalette()}}) {
            // The palette lasts for one pass of the loop, and the section is redrawn under it
            // before the screenshot. The redraw after the loop brings the section back to the
            // palette in force outside it.
            app::testing::ScopedPalette scoped(palette);
            f.section->redraw();
            EXPECT_FALSE(
                app::testing::saveScreenshot(*f.section, std::string(shot) + "-" + look, 720)
                    .empty());
        }
        f.section->redraw();

        f.opener.opens = true;
        press();
        EXPECT_EQ(f.find<QLabel>(note.c_str()), nullptr) << "opened at last: the words go";
        // Three presses, three entries: the opener also records the attempt it refused, so the
        // failed press did reach it.
        EXPECT_EQ(f.opener.opened.size(), 3u);
    }
}

} // namespace
} // namespace pelko
