// The root view on a virtual clock over a scripted setup service: which screen the window opens
// on, finishing the onboarding, the 2-second polling while the owner waits, and the foreground
// marks; and the polling predicate as a table.

#include "app/accounts_views/host_accounts_text.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/shell/host_replacement_root_view.h"
#include "app/shell/host_root_polling.h"
#include "app/shell/host_root_view.h"
#include "core-client/account_controllers/testing/scripted_accounts_service.h"
#include "core-client/install_prompt/mac_app_install_prompt.h"
#include "core/base/testing/temp_dir.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/strings_table.h"
#include "core/text/date_format.h"
#include "core/text/testing/scoped_default_locale.h"
#include "host-installation/accounts/host_account_failure_words.h"
#include "host-installation/erasure/testing/scripted_erasure_service.h"
#include "host-installation/key_trust/testing/scripted_trust_service.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
#include "host-installation/replacement/testing/scripted_replacement_service.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <boost/asio/detached.hpp>
#include <gtest/gtest.h>
#include <unicode/locid.h>

namespace pelko::app {
namespace {

using namespace test_support;
using namespace std::chrono_literals;
using State = CoreDeviceStatus::State;

// The rows together spell out the rule. Once the onboarding is finished, a host that is not
// running (unknown, absent or stopped) is not polled, whatever else is set; an unfinished
// onboarding polls in each of those states. With a running host one reason is enough: an
// invitation shown, inviting not possible yet, the onboarding, the open sheet or a pending device.
TEST(HostRootPolling, PollsWhileTheOwnerWaits) {
    // The rows below hold references to these optionals, not copies, so they are named locals that
    // live as long as the table. An empty optional stands for a state that has not been read yet,
    // which is not the same as a host read as absent.
    const auto none = std::optional<HostServiceInspection>();
    const auto running = std::optional(installed(true));
    const auto stopped = std::optional(installed(false));
    const auto missing = std::optional(absent());
    const auto quiet = std::optional(readout({device(1, State::approved)}));
    const auto waitingDevice =
        std::optional(readout({device(1, State::approved), device(2, State::pending)}));
    // Paired with a running host that can invite, this row expects no polling: a readout that has
    // not come yet does not count as a device waiting.
    const auto noReadout = std::optional<HostSetupReadout>();
    // The bare booleans in a row are, in order, the invitation shown and inviting possible, then
    // after the readout the onboarding finished, the sheet open and last the expected answer. The
    // row "stopped, finished, sheet open" sets both the invitation and the sheet and still expects
    // false, so neither may be tested before the host's state.
    struct Case {
        std::string name;
        const std::optional<HostServiceInspection>& inspection;
        bool invitation, canInvite;
        const std::optional<HostSetupReadout>& readout;
        bool onboarded, adding, polls;
    } cases[] = {
        {"running, finished, quiet", running, false, true, quiet, true, false, false},
        {"running, an invitation shown", running, true, true, quiet, true, false, true},
        {"running, cannot invite yet", running, false, false, quiet, true, false, true},
        {"running, onboarding", running, false, true, quiet, false, false, true},
        {"running, sheet open", running, false, true, quiet, true, true, true},
        {"running, no readout yet", running, false, true, noReadout, true, false, false},
        {"running, a device pending", running, false, true, waitingDevice, true, false, true},
        {"not known, onboarding", none, false, false, noReadout, false, false, true},
        {"not known, finished", none, false, false, noReadout, true, false, false},
        {"absent, onboarding", missing, false, false, noReadout, false, false, true},
        {"absent, finished", missing, false, false, noReadout, true, false, false},
        {"stopped, finished, sheet open", stopped, true, false, noReadout, true, true, false},
        {"stopped, onboarding", stopped, false, false, noReadout, false, false, true},
    };
    // EXPECT does not stop the loop, so a run reports each row that fails, under its name.
    for (const auto& c : cases)
        EXPECT_EQ(needsPolling({.inspection = c.inspection,
                                .invitationShown = c.invitation,
                                .canInvite = c.canInvite,
                                .readout = c.readout,
                                .onboarded = c.onboarded,
                                .adding = c.adding}),
                  c.polls)
            << c.name;
}

// Runs the real root view and setup controller over fake services. A call to a fake leaves an
// entry waiting in one of its queues, and the test decides when and how it ends with resume() or
// fail(). The answered work goes on when events are drained, and time moves only through clock_,
// so a test can stop between any two steps.
class HostRootViewTest : public ::testing::Test {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    // The members are built before this body runs, so the renderer knows the design system before
    // a test can call open(). The root views one test opens in turn all share this renderer.
    HostRootViewTest() { registerDesignSystem(renderer_); }
    // The view goes first, so nothing on screen reacts to the reads ended after it. Ending one
    // wait may let its work start another, hence the repeated rounds of ending and draining. The
    // pairing service is ended by itself because services() does not list it.
    void TearDown() override {
        root_.reset();
        for (int i = 0; i < 20; ++i) {
            for (auto* service : services())
                service->endAll();
            pairingService_->endAll();
            testing::OffscreenApplication::drainEvents();
        }
    }

    // Each call makes a new object over the same file. A value set here before open() is what the
    // view finds at its start, and a value read here after a step shows what reached the file, not
    // what some object still holds in memory.
    platform::UserDefaults defaults() const {
        return platform::UserDefaults(temp_.path() / "defaults.json");
    }
    // The inputs are gathered here, so a test fills composition_, launchCheck_, the stored
    // onboarding key and the activity before calling this. A test that opens a second time resets
    // root_ and settles first; otherwise the new view would be built while the old one still
    // exists, since the assignment drops the old one last.
    void open() {
        root_ = std::make_unique<HostRootView>(renderer_,
                                               HostRootView::Inputs{.composition = composition_,
                                                                    .main = main_.get_executor(),
                                                                    .clock = clock_,
                                                                    .activity = activity_,
                                                                    .defaults = defaults(),
                                                                    .pasteboard = pasteboard_,
                                                                    .opener = opener_,
                                                                    .computerName = "Test computer",
                                                                    .launchCheck = launchCheck_});
        // The same size as PelkoHostSetupApp's kWindowWidth and kWindowHeight, so the layout is
        // the one the program's window has.
        root_->resize(760, 820);
        root_->show();
        // The first check is answered here as well, with an absent host. A test that needs a
        // running host calls readShowing() afterwards.
        settle();
    }
    // Answers every read waiting: the host is absent.
    void settle() {
        // An answer only lets the waiting work go on at the next drain, and that work may ask
        // something new, so one pass is not enough. Installs, dispatches and readouts of these
        // services are left waiting on purpose: tests use that to hold an operation half done. The
        // clock does not move here, so settling never causes a poll by itself.
        for (int round = 0; round < 10; ++round) {
            testing::OffscreenApplication::drainEvents();
            for (auto* service : services()) {
                while (!service->inspections.empty()) {
                    service->inspections.front()->resume(absent());
                    service->inspections.pop_front();
                }
                while (!service->administrations.empty()) {
                    service->administrations.front()->resume(page({}));
                    service->administrations.pop_front();
                }
            }
            answerPairing();
        }
    }
    // The window's service and those of the replacements' setups opened from it.
    std::vector<FakeSetupService*> services() const {
        // The pointers are borrowed from service_ and replacementServices_, which own the fakes.
        // The list is made anew on each call, so settle() also reaches a replacement's service
        // that was created while it was draining events.
        std::vector<FakeSetupService*> all{service_.get()};
        for (const auto& service : replacementServices_)
            all.push_back(service.get());
        return all;
    }
    // A replacement box over `records`, whose ready rows open a setup over a fresh fake service.
    std::shared_ptr<pelko::test_support::ScriptedReplacementService>
    withReplacements(std::vector<HostReplacementRecord> records) {
        // To be called before open(), because it writes the controller and the setup builder into
        // composition_. It replaces what an earlier call put there, so a test looping over cases
        // calls it once per case, with no view open.
        auto replacements = std::make_shared<pelko::test_support::ScriptedReplacementService>();
        replacements->saved = std::move(records);
        composition_.replacement = std::make_shared<HostReplacementController>(replacements);
        composition_.replacementSetup = [this](const HostReplacementSetupPlan& plan) {
            // Noted before the possible throw, so plans_ counts attempts and not successes: a
            // building that fails still leaves one plan, while a setup refused earlier leaves
            // none.
            plans_.push_back(plan);
            if (replacementFailure_)
                throw *replacementFailure_;
            auto service = std::make_shared<FakeSetupService>();
            // Keeping the fake here lets services() find it, so its reads are answered, and lets a
            // test look at its calls after the sheet has closed. When nothing is thrown, the last
            // entry belongs to the last plan.
            replacementServices_.push_back(service);
            // With no replacement controller in it, the inner dashboard shows no replacement box,
            // so a replacement's setup cannot open a further one from there. The configuration is
            // taken from the plan, which is how a test can compare the service name with the
            // record's.
            return HostSetupComposition{.payload = {},
                                        .controller =
                                            std::make_shared<HostSetupController>(service, clock_),
                                        .accounts = nullptr,
                                        .dataErasure = nullptr,
                                        .replacement = nullptr,
                                        .trust = nullptr,
                                        .configuration = plan.configuration,
                                        .updater = nullptr};
        };
        return replacements;
    }
    // The pairing sheet's own service: its host runs, with no device yet.
    void answerPairing() {
        // Does not drain events itself: the callers run it once per round, after their own drain,
        // and the next round lets the answered work continue. It answers "running" where settle()
        // answers "absent" for the window's host, so the two hosts differ in every test that has a
        // pairing sheet.
        auto& pairing = *pairingService_;
        while (!pairing.inspections.empty()) {
            pairing.inspections.front()->resume(installed(true));
            pairing.inspections.pop_front();
        }
        while (!pairing.administrations.empty()) {
            pairing.administrations.front()->resume(page({}));
            pairing.administrations.pop_front();
        }
        while (!pairing.readouts.empty()) {
            pairing.readouts.front()->resume(readout());
            pairing.readouts.pop_front();
        }
    }
    // A refresh of the window's controller whose host runs and shows `shown`; the pairing
    // sheet's reads are answered meanwhile.
    void readShowing(const HostSetupReadout& shown) {
        // Spawning only queues the refresh on the main executor; it starts when the loop below
        // drains events. Nothing waits for its end, so a test checks the controller's state
        // afterwards.
        boost::asio::co_spawn(main_.get_executor(), composition_.controller->refresh(),
                              boost::asio::detached);
        for (int round = 0; round < 10; ++round) {
            testing::OffscreenApplication::drainEvents();
            // At most one answer of each kind is given per round, in the order inspection,
            // administration, readout. A read asked for as a result of one answer is caught in a
            // later round. Do not call settle() in between, as it would tell the same refresh that
            // the host is absent.
            if (!service_->inspections.empty()) {
                service_->inspections.front()->resume(installed(true));
                service_->inspections.pop_front();
            }
            if (!service_->administrations.empty()) {
                service_->administrations.front()->resume(page({}));
                service_->administrations.pop_front();
            }
            if (!service_->readouts.empty()) {
                service_->readouts.front()->resume(shown);
                service_->readouts.pop_front();
            }
            answerPairing();
        }
    }
    // A refresh of the window's controller that finds the host silent.
    void readFailing() {
        boost::asio::co_spawn(main_.get_executor(), composition_.controller->refresh(),
                              boost::asio::detached);
        // Only inspections are failed; administrations and readouts are not touched. After this
        // the controller reports that it is not connected but may still hold what it read before,
        // which is the state a silent host leaves behind.
        for (int round = 0; round < 10; ++round) {
            testing::OffscreenApplication::drainEvents();
            if (!service_->inspections.empty()) {
                service_->inspections.front()->fail(
                    std::make_exception_ptr(std::runtime_error("no answer")));
                service_->inspections.pop_front();
            }
            answerPairing();
        }
    }
    long count(const std::string& op) const { return count(*service_, op); }
    static long count(const FakeSetupService& service, const std::string& op) {
        // Held in a local so that both iterators below come from the same list.
        const auto ops = service.ops();
        return std::count(ops.begin(), ops.end(), op);
    }
    // One turn of the polling loop, which sleeps 2 seconds.
    void tick() {
        // The virtual clock stands still between calls, so the number of ticks is the number of
        // polling turns. Three ticks are 6 virtual seconds and, where the window polls, three more
        // inspections on top of the one made at opening.
        clock_.advance(2s);
        settle();
    }

    // Members are destroyed in reverse order of declaration, so the executor, the folder and the
    // clock declared first outlive the services, controllers and view that use them. Keep them at
    // the top.
    QtMainContext main_;
    test_support::TempDir temp_;
    async::VirtualClock clock_;
    // Two separate fakes, so a test can tell the dashboard's reads from the pairing sheet's by
    // counting each one's calls.
    std::shared_ptr<FakeSetupService> service_ = std::make_shared<FakeSetupService>();
    std::shared_ptr<FakeSetupService> pairingService_ = std::make_shared<FakeSetupService>();
    // The smallest composition a root view opens on: a setup controller and nothing else. Tests
    // add the accounts, erasure, trust or replacement parts they need before open(). Its
    // directories lie in the temporary folder.
    HostSetupComposition composition_{
        .payload = {},
        .controller = std::make_shared<HostSetupController>(service_, clock_),
        .accounts = nullptr,
        .dataErasure = nullptr,
        .replacement = nullptr,
        .trust = nullptr,
        .configuration = HostServiceConfiguration::create(
            "sh.pelko.host", {.installDirectory = temp_.path() / "install",
                              .configurationDirectory = temp_.path() / "config",
                              .platform = HostServicePlatform::linux}),
        .updater = nullptr};
    NodeRenderer renderer_;
    ManualApplicationState activity_;
    MemoryPasteboard pasteboard_;
    RecordingURLOpener opener_;
    std::unique_ptr<HostRootView> root_;
    std::vector<std::shared_ptr<FakeSetupService>> replacementServices_;
    std::vector<HostReplacementSetupPlan> plans_;
    // When set, the next replacement setup throws this instead of returning a composition. It
    // stays set until a test changes it.
    std::optional<HostServiceError> replacementFailure_;
    // Empty unless a test sets it, in which case the view calls it with the program's name once it
    // appears.
    std::function<void(std::string_view)> launchCheck_;
};

// No key is stored at first, so the window opens on the onboarding. The test jumps to the last
// step with setStage() and finishes by a real click on the button, then opens a second view over
// the same file to show that the choice outlives the first one.
TEST_F(HostRootViewTest, OpensOnTheOnboardingUntilItIsFinished) {
    open();
    ASSERT_TRUE(root_->onboarding());
    EXPECT_FALSE(root_->dashboard());
    EXPECT_EQ(root_->onboarding()->flow().stage(), HostOnboardingFlow::Stage::running);
    // Finishing writes the key before the dashboard replaces the onboarding.
    root_->onboarding()->flow().setStage(HostOnboardingFlow::Stage::done);
    auto* done = root_->findChild<QPushButton*>("onboarding.done.finish");
    ASSERT_TRUE(done);
    done->click();
    settle();
    // The key is spelled out here, not taken from HostRootView::kOnboardedKey, so a change of the
    // stored name shows up in this test. With another name, an owner who had finished would be
    // sent through the onboarding again.
    EXPECT_EQ(defaults().boolean("PelkoHostOnboarded"), true);
    EXPECT_TRUE(root_->onboarded());
    EXPECT_FALSE(root_->onboarding());
    ASSERT_TRUE(root_->dashboard());

    // The next start opens the dashboard.
    root_.reset();
    // Lets what the closed view left waiting come to its end before the next view is opened over
    // the same service.
    settle();
    open();
    EXPECT_TRUE(root_->dashboard());
    EXPECT_FALSE(root_->onboarding());
}

// The agents step's accounts list takes the providers' installations from the host's readout,
// and follows the next readout.
TEST_F(HostRootViewTest, TheAgentsStepListsTheProvidersAsTheReadoutsCatalogHasThem) {
    auto accountsService = std::make_shared<pelko::test_support::ScriptedAccountsService>(clock_);
    composition_.accounts =
        std::make_shared<HostAccountsController>(accountsService, HostAccountsTiming::on(clock_));
    open();
    ASSERT_TRUE(root_->onboarding());
    // Builds the same installation in a given state. The action stays the same in both states, so
    // what changes on screen between the two readouts comes from the state alone.
    const auto claude = [](CoreProviderInstallation::State state) {
        CoreProviderInstallation installation;
        installation.id = "claude";
        installation.provider = CoreSessionLaunch::Provider::claude;
        installation.state = state;
        installation.action = "npm install -g @example/claude";
        return installation;
    };
    // A refresh whose host runs and shows a catalog of `providers`.
    const auto readWith = [&](std::vector<CoreProviderInstallation> providers) {
        // Starts from the ordinary readout and changes only the providers. The ASSERTs below leave
        // this lambda when they fail, not the test that calls it.
        HostSetupReadout shown = readout();
        shown.catalog.providers = std::move(providers);
        readShowing(shown);
        ASSERT_TRUE(composition_.controller->readout());
        ASSERT_EQ(composition_.controller->readout()->catalog.providers.size(), 1u);
    };
    const CoreProviderInstallation missing = claude(CoreProviderInstallation::State::missing);
    readWith({missing});
    root_->onboarding()->flow().setStage(HostOnboardingFlow::Stage::agents);
    // Changing the stage does not promise that the new step is drawn at once, so the test runs
    // events until the list is there instead of looking straight away.
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return findNode(root_->onboarding()->node(), "accounts.list") != nullptr;
    })) << "the agents step's accounts list";
    {
        // The reference is kept to this block, and node() is asked again after the next readout,
        // so no check looks at the tree as it was before that readout.
        const Node& shown = root_->onboarding()->node();
        // The expected words come from the function that words a state, so this checks which state
        // is shown and does not break when the wording changes.
        EXPECT_EQ(findNode(shown, "accounts.claude.header.state")->text,
                  host_accounts_text::installationState(missing));
        EXPECT_TRUE(findNode(shown, "accounts.claude.header.copyInstall"));
        EXPECT_FALSE(findNode(shown, "accounts.claude.add")) << "no sign-in while it is missing";
    }

    const CoreProviderInstallation ready = claude(CoreProviderInstallation::State::ready);
    readWith({ready});
    const Node& shown = root_->onboarding()->node();
    EXPECT_EQ(findNode(shown, "accounts.claude.header.state")->text,
              host_accounts_text::installationState(ready));
    EXPECT_FALSE(findNode(shown, "accounts.claude.header.copyInstall"));
    EXPECT_TRUE(findNode(shown, "accounts.claude.add"));
}

// A confirmation that finds the host silent keeps the agents step's list as last read, under the
// words for the failure; once a read of the host finds it answering again, the accounts are read
// again with no press, and the list shows what the host has now.
TEST_F(HostRootViewTest, TheAgentsStepKeepsItsListThroughASilenceAndReadsItOnceTheHostAnswers) {
    auto accountsService = std::make_shared<pelko::test_support::ScriptedAccountsService>(clock_);
    const auto account = [](std::string id, std::string label) {
        return CoreProviderAccountReference{std::move(id), "claude-native", std::move(label), true,
                                            false};
    };
    // Answers each read of the accounts until it is replaced further down. The label and revision
    // tell the two snapshots apart: first one account at revision 3, later two at revision 4.
    accountsService->snapshot = [&](int) {
        CoreProviderAccountsSnapshot s;
        s.configuration.revision = 3;
        s.configuration.accounts = {account("claude-a", "Personal")};
        CoreProviderAccountStatus status;
        status.id = "claude-a";
        status.authentication = CoreProviderAccountStatus::Authentication::signedIn;
        s.statuses = {status};
        return s;
    };
    composition_.accounts =
        std::make_shared<HostAccountsController>(accountsService, HostAccountsTiming::on(clock_));
    const auto reads = [&] {
        return std::count(accountsService->calls.begin(), accountsService->calls.end(), "read");
    };
    const auto shows = [&](const std::string& id) {
        return findNode(root_->onboarding()->node(), id) != nullptr;
    };
    open();
    readShowing(readout());
    root_->onboarding()->flow().setStage(HostOnboardingFlow::Stage::agents);
    ASSERT_TRUE(testing::processEventsUntil([&] { return shows("account.claude-a"); }))
        << "the signed-in account, as first read";

    // The host goes silent: its read fails, and so does the accounts' confirmation.
    accountsService->readFailure = [](int) {
        return std::make_exception_ptr(std::runtime_error("no answer"));
    };
    readFailing();
    ASSERT_FALSE(composition_.controller->connected());
    boost::asio::co_spawn(main_.get_executor(), composition_.accounts->refresh(),
                          boost::asio::detached);
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return composition_.accounts->error() == HostAccountFailureWords::saveUnconfirmed();
    }));
    settle();
    EXPECT_TRUE(shows("onboarding.agents.error"));
    EXPECT_TRUE(shows("account.claude-a")) << "the list keeps what it last read";
    EXPECT_TRUE(shows("accounts.claude.add"));
    // Taken after the failed confirmation, so that attempt is already part of the number. A second
    // failed read of the host must add nothing to it: going from silent to silent is no reason to
    // ask.
    const auto readsInSilence = reads();
    readFailing();
    EXPECT_EQ(reads(), readsInSilence) << "nothing asks a host that is not answering";

    // The host answers again, with a second account added meanwhile.
    accountsService->readFailure = nullptr;
    // "claude-b" exists only in this snapshot, so seeing it on screen proves a new read. A list
    // merely kept from before could not show it.
    accountsService->snapshot = [&](int) {
        CoreProviderAccountsSnapshot s;
        s.configuration.revision = 4;
        s.configuration.accounts = {account("claude-a", "Personal"), account("claude-b", "Work")};
        return s;
    };
    readShowing(readout());
    ASSERT_TRUE(testing::processEventsUntil([&] { return shows("account.claude-b"); }))
        << "the accounts read again once the host answers";
    // Exactly one more: the change from silent to answering starts the read, not each good answer.
    // The further readShowing() below goes from answering to answering and leaves the count as it
    // is.
    EXPECT_EQ(reads(), readsInSilence + 1);
    EXPECT_FALSE(composition_.accounts->error());
    EXPECT_FALSE(shows("onboarding.agents.error"));
    EXPECT_TRUE(shows("account.claude-a"));

    readShowing(readout());
    EXPECT_EQ(reads(), readsInSilence + 1) << "read once: a host that answers is not asked again";
}

TEST_F(HostRootViewTest, PollsEveryTwoSecondsOnlyWhileTheOwnerWaits) {
    // Each case opens with one inspection, and an absent host is polled only while the onboarding
    // is unfinished. So three ticks give 1 + 3 = 4 in the first case and leave 1 in the second.
    struct Case {
        std::string name;
        bool onboarded;
        long inspectsAfterThreeTicks;
    } cases[] = {{"onboarding, host absent", false, 4}, {"finished, host absent", true, 1}};
    for (const auto& c : cases) {
        // The order matters: the old view goes, its remaining reads are answered, and only then
        // are the calls cleared, so nothing from the previous case is counted. The key is written
        // before open() because the view decides at its start which screen it shows.
        root_.reset();
        settle();
        service_->calls.clear();
        defaults().set(HostRootView::kOnboardedKey, c.onboarded);
        open();
        EXPECT_EQ(count("inspect"), 1) << c.name << ": a refresh at once";
        tick();
        tick();
        tick();
        EXPECT_EQ(count("inspect"), c.inspectsAfterThreeTicks) << c.name;
    }
}

// What a press did not do is said in the onboarding's toast for its 8 seconds: the window's
// 2-second polls leave the words alone, so they do not go with the next poll.
TEST_F(HostRootViewTest, TheWordsOfAFailedPressOutlastThePolls) {
    open();
    ASSERT_TRUE(root_->onboarding());
    QPushButton* install = root_->findChild<QPushButton*>("onboarding.running.install");
    ASSERT_TRUE(install);
    install->click();
    settle();
    // settle() answers reads but no installs, so the press is still waiting here and the test can
    // choose the error it ends with.
    ASSERT_FALSE(service_->installs.empty());
    service_->installs.front()->fail(
        std::make_exception_ptr(HostServiceError::unavailable("systemctl exited 1")));
    service_->installs.pop_front();
    settle();
    // A copy of the words as they first stood, so the comparison after the polls would notice
    // another text as well as a missing one.
    const auto words = composition_.controller->error();
    ASSERT_TRUE(words);
    // Looks the toast up each time it is asked. A pointer kept from the first lookup would dangle
    // once the toast has gone.
    const auto toast = [&] { return root_->findChild<QPushButton*>("onboarding.error"); };
    ASSERT_TRUE(toast());
    const long inspects = count("inspect");
    // Two ticks bring the clock to 4 of the toast's 8 seconds, with two refreshes in between. The
    // two ticks further down complete the 8 seconds, and only then may the words go.
    tick();
    tick();
    EXPECT_GT(count("inspect"), inspects) << "the window polled";
    EXPECT_EQ(composition_.controller->error(), words);
    EXPECT_TRUE(toast()) << "the poll took the words away";
    tick();
    tick();
    EXPECT_FALSE(toast()) << "the toast goes by itself after its 8 seconds";
    EXPECT_FALSE(composition_.controller->error());
}

// The onboarding is not finished, so the window would poll if it were active, and the count that
// stays at 1 is due to the activity alone. Both inactive and background count as having left, and
// each change to one of them disconnects: 1, then 2.
TEST_F(HostRootViewTest, LeavingTheForegroundStopsPollingAndComingBackRefreshesAtOnce) {
    open();
    EXPECT_EQ(count("inspect"), 1);
    activity_.set(ApplicationActivity::inactive);
    settle();
    EXPECT_EQ(count("disconnect"), 1) << "background lets the service close its connection";
    tick();
    tick();
    EXPECT_EQ(count("inspect"), 1) << "nothing polls while the window is not active";
    activity_.set(ApplicationActivity::background);
    settle();
    EXPECT_EQ(count("disconnect"), 2) << "once per change";
    activity_.set(ApplicationActivity::active);
    settle();
    EXPECT_EQ(count("inspect"), 2) << "a refresh at once";
    tick();
    EXPECT_EQ(count("inspect"), 3) << "and the loop again";
}

// A window that opens behind another one, or where no window manager activates it, still checks
// the host and polls; the first activation refreshes at once.
TEST_F(HostRootViewTest, TheFirstCheckRunsWhenTheWindowShowsWithoutBeingActivated) {
    // The activity is set before the view exists, so it is a starting state and not a change. That
    // is why no disconnect is expected here, and why the first check and the polling run although
    // the window was never active.
    for (auto activity : {ApplicationActivity::inactive, ApplicationActivity::background}) {
        root_.reset();
        settle();
        service_->calls.clear();
        activity_.set(activity);
        open();
        EXPECT_EQ(count("inspect"), 1) << "the first check";
        EXPECT_EQ(count("disconnect"), 0);
        tick();
        EXPECT_EQ(count("inspect"), 2) << "the onboarding polls";
        activity_.set(ApplicationActivity::active);
        settle();
        EXPECT_EQ(count("inspect"), 3) << "activation refreshes at once";
    }
}

// Once the window appears, the move-into-Applications offer checks where the program was
// started from, once for the view's life. Here that check finds nothing to move: a program in
// Downloads is offered no move and nothing is started.
TEST_F(HostRootViewTest, TheLaunchLocationIsCheckedOnceWhenTheViewAppears) {
    // The prompt gets a defaults file of its own, apart from the view's defaults.json, so finding
    // it empty at the end shows that the prompt itself stored nothing. Home and bundle lie in the
    // temporary folder.
    MacAppInstallPrompt::System system(platform::UserDefaults(temp_.path() / "prompt.json"));
    system.home = temp_.path() / "home";
    system.bundle = system.home / "Downloads" / "Pelko Host.app";
    int alerts = 0;
    int programs = 0;
    system.showAlert = [&](const MacAppInstallPrompt::Alert&) -> std::size_t {
        ++alerts;
        return 1;
    };
    system.runProcess = [&](const std::string&, const std::vector<std::string>&) {
        ++programs;
        return std::optional<MacAppInstallPrompt::ProcessResult>();
    };
    // Shares its counter with runProcess, so a single zero at the end covers both ways of starting
    // a program.
    system.startProcess = [&](const std::string&, const std::vector<std::string>&) {
        ++programs;
        return false;
    };
    std::vector<std::string> asked;
    // Has to be set before open(), which hands it to the view. It calls the real prompt, so the
    // zero counts below come from the prompt's own decision and not from a check that was never
    // made.
    launchCheck_ = [&](std::string_view name) {
        asked.emplace_back(name);
        MacAppInstallPrompt::run(name, system);
    };
    open();
    EXPECT_EQ(asked, std::vector<std::string>{"Pelko Host"});
    activity_.set(ApplicationActivity::background);
    settle();
    activity_.set(ApplicationActivity::active);
    settle();
    tick();
    EXPECT_EQ(asked.size(), 1u) << "a change of phase asks nothing more";
    EXPECT_EQ(alerts, 0);
    EXPECT_EQ(programs, 0);
    EXPECT_TRUE(system.defaults.all().empty());
    // The check refers to locals of this test, and TearDown runs only after they are gone. Closing
    // the view here makes sure it cannot call the check later.
    root_.reset();
    settle();
}

TEST_F(HostRootViewTest, TheAddDeviceSheetStartsAFreshFlowAtAddDevice) {
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    ASSERT_TRUE(root_->dashboard());
    // The sheet is closed once by its own button and once by the platform. Both ways have to clear
    // the sheet and the adding mark, or the next opening would not start afresh.
    for (int round = 0; round < 2; ++round) {
        root_->openAddDevice();
        settle();
        ASSERT_TRUE(root_->sheet());
        EXPECT_TRUE(root_->adding());
        EXPECT_EQ(root_->sheet()->flow().stage(), HostOnboardingFlow::Stage::addDevice);
        // Leaves a trace in this flow. The last opening expects the permission back at control,
        // which it could not be if a flow were kept from one opening to the next.
        root_->sheet()->flow().setPermission(CoreDevicePermission::view);
        if (round == 0) {
            auto* later = root_->sheetWindow()->findChild<QPushButton*>("onboarding.add.later");
            ASSERT_TRUE(later);
            later->click();
        } else {
            root_->sheetWindow()->reject(); // closed by the platform
        }
        settle();
        EXPECT_FALSE(root_->adding());
        EXPECT_FALSE(root_->sheet());
    }
    root_->openAddDevice();
    settle();
    ASSERT_TRUE(root_->sheet());
    EXPECT_EQ(root_->sheet()->flow().permission(), CoreDevicePermission::control)
        << "each opening gets a new flow";
}

// Each window over the dashboard is named by the title it shows, for assistive technology: the
// add-device window, the pairing sheet and the pairing sheet's own add-device window.
TEST_F(HostRootViewTest, EachWindowOverTheDashboardIsNamedByItsTitle) {
    // Set before the sheet is opened, since opening it asks here for the services of the given
    // key. The sheet then talks to pairingService_, which answers as a running host and so lets
    // its add button be enabled.
    composition_.pairingServices = [&](const CoreTrustContext&) {
        return HostPairingServices{pairingService_, nullptr};
    };
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    root_->openAddDevice();
    settle();
    EXPECT_EQ(testing::accessibleName(root_->sheetWindow()), "Add a device");
    root_->sheetWindow()->reject();
    settle();

    root_->openPairing(*pelko::test_support::HostTrustFixture().status().trustContext());
    settle();
    HostTrustPairingWindow* pairing = root_->pairing();
    ASSERT_TRUE(pairing);
    EXPECT_EQ(testing::accessibleName(pairing), "Devices for the reviewed host key");
    // It opens with the keyboard on one of its controls, as the other sheets do, not on the
    // scroll area around them.
    QWidget* keyboard = pairing->focusWidget();
    EXPECT_TRUE(qobject_cast<QAbstractButton*>(keyboard)) << testing::focusName(keyboard);
    auto* add = pairing->findChild<QPushButton*>("devices.add");
    ASSERT_TRUE(add && add->isEnabled());
    add->click();
    settle();
    EXPECT_EQ(testing::accessibleName(pairing->adding()), "Add a device");
    pairing->adding()->reject();
    pairing->reject();
    settle();
}

// A step's operation runs to its end when its sheet closes meanwhile: the code made while the
// owner closed the sheet is still created, kept and reported as made, not as cancelled.
TEST_F(HostRootViewTest, ACodeBeingMadeWhenTheSheetClosesIsStillMade) {
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    readShowing(readout());
    ASSERT_TRUE(composition_.controller->canInvite());
    root_->openAddDevice();
    // Only drains events instead of settling. settle() would answer a waiting inspection with an
    // absent host, and the button for making a code needs the running one just read.
    testing::OffscreenApplication::drainEvents();
    ASSERT_TRUE(root_->sheet());
    auto* make = root_->sheetWindow()->findChild<QPushButton*>("onboarding.add.make");
    ASSERT_TRUE(make);
    ASSERT_TRUE(make->isEnabled());
    make->click();
    testing::OffscreenApplication::drainEvents();
    // The press has reached the service and waits there. From here to the resume below the code is
    // neither made nor refused, which is the gap in which the sheet is closed.
    ASSERT_EQ(service_->dispatches.size(), 1u);

    root_->sheetWindow()->reject(); // closed by the platform while the code is being made
    testing::OffscreenApplication::drainEvents();
    EXPECT_FALSE(root_->sheet());
    EXPECT_FALSE(root_->adding());

    // Counted after the sheet has closed, so that only the reload following the creation is added
    // to it.
    const long inspects = count("inspect");
    const Bytes id(16, 0x42);
    const auto expires = clock_.wallNow() + 10min;
    service_->dispatches.front()->resume(invitation(id, expires));
    service_->dispatches.pop_front();
    // The made invitation carries a time point, while the listed entry takes whole seconds. Both
    // are built from the same expiry and the same id, so the readout lists the very code that was
    // made.
    const auto listed =
        std::chrono::duration_cast<std::chrono::seconds>(expires.time_since_epoch()).count();
    const auto shown = readout({}, {inviteEntry(coreHexString(id), listed)});
    // Answers like readShowing() but starts no refresh. The reload has to come from the controller
    // itself after the creation, and a refresh spawned here would add an inspection and spoil the
    // count of exactly one more.
    for (int round = 0; round < 10; ++round) {
        testing::OffscreenApplication::drainEvents();
        if (!service_->inspections.empty()) {
            service_->inspections.front()->resume(installed(true));
            service_->inspections.pop_front();
        }
        if (!service_->administrations.empty()) {
            service_->administrations.front()->resume(page({}));
            service_->administrations.pop_front();
        }
        if (!service_->readouts.empty()) {
            service_->readouts.front()->resume(shown);
            service_->readouts.pop_front();
        }
    }
    const auto& controller = *composition_.controller;
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(controller.error()) << controller.error().value_or("");
    ASSERT_TRUE(controller.invitation());
    EXPECT_EQ(controller.invitation()->invitationID(), id);
    EXPECT_EQ(controller.message(),
              "Invitation created. Enrollment still requires your explicit device approval.");
    EXPECT_EQ(count("inspect"), inspects + 1) << "the confirmation's reload ran";
    ASSERT_TRUE(controller.readout());
    EXPECT_EQ(controller.readout()->inventory.invitations.size(), 1u);
}

// With a replacement controller the dashboard's column is drawn in pieces: lowerNode() for what
// comes before the box, the box as a widget of its own, and tailNode() for what follows it. The
// test checks both the split of the nodes and the order on screen.
TEST_F(HostRootViewTest, TheDashboardShowsTheReplacementBoxAtItsPlace) {
    auto replacements = std::make_shared<pelko::test_support::ScriptedReplacementService>();
    replacements->saved = pelko::test_support::replacementRecords(2);
    composition_.replacement = std::make_shared<HostReplacementController>(replacements);
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    ASSERT_TRUE(root_->dashboard());
    auto* box = dynamic_cast<HostReplacementView*>(root_->dashboard()->replacement());
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->node().id, "dashboard.replacement");
    EXPECT_EQ(std::count(replacements->calls.begin(), replacements->calls.end(), "records"), 1)
        << "showing the dashboard refreshes the box";
    for (const auto& record : replacements->saved)
        EXPECT_TRUE(findNode(box->node(), "replacement.row." + record.id.string() + ".title"))
            << record.id.string();
    // The box takes the place: what followed it in the column is drawn below the box.
    const auto& dashboard = *root_->dashboard();
    EXPECT_FALSE(findNode(dashboard.lowerNode(), "dashboard.replacement"));
    EXPECT_TRUE(findNode(dashboard.lowerNode(), "maintenance"));
    EXPECT_TRUE(findNode(dashboard.tailNode(), "dashboard.status"));
    EXPECT_FALSE(findNode(dashboard.lowerNode(), "dashboard.status"));
    const auto top = [&](const QWidget* widget) {
        // The widgets compared may have different parents, so their own positions cannot be
        // compared. Mapping each one to the dashboard's widget gives heights in the same
        // coordinates.
        return widget->mapTo(dashboard.widget(), QPoint(0, 0)).y();
    };
    const auto* maintenance = dashboard.findChild<QWidget*>("maintenance");
    const auto* status = dashboard.findChild<QWidget*>("dashboard.status");
    ASSERT_TRUE(maintenance && status);
    EXPECT_LT(top(maintenance), top(box));
    EXPECT_LT(top(box), top(status));
}

// Dates are written for the person at this computer: in the locale of the environment the
// application runs in, not in a fixed one.
TEST_F(HostRootViewTest, TheDashboardWritesDatesInTheEnvironmentsLocale) {
    // Set before the dashboard is opened and kept for the whole test, so everything drawn and
    // formatted below sees the German locale.
    ScopedDefaultLocale german("de_DE");
    auto replacements = std::make_shared<pelko::test_support::ScriptedReplacementService>();
    replacements->saved = pelko::test_support::replacementRecords(1);
    composition_.replacement = std::make_shared<HostReplacementController>(replacements);
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    ASSERT_TRUE(root_->dashboard());
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // 26 hours, or 93,600 seconds, counted from the real time and not from the fixture's virtual
    // clock.
    const auto tomorrow = static_cast<std::int64_t>(now) + 26 * 3600;
    readShowing(readout({}, {inviteEntry("code-1", tomorrow)}));

    // The invitation's row may be in either part of the dashboard's column, so both are searched
    // before the test gives up.
    const Node* expiry = findNode(root_->dashboard()->node(), "devices.invitation.code-1.expiry");
    if (!expiry)
        expiry = findNode(root_->dashboard()->lowerNode(), "devices.invitation.code-1.expiry");
    ASSERT_TRUE(expiry);
    // Late in the evening 26 hours reach past the next day. Should the text then say "übermorgen",
    // it still contains the word searched for.
    EXPECT_NE(expiry->text.find("morgen"), std::string::npos) << expiry->text;
    EXPECT_EQ(expiry->text.find("tomorrow"), std::string::npos) << expiry->text;

    auto* box = dynamic_cast<HostReplacementView*>(root_->dashboard()->replacement());
    ASSERT_TRUE(box);
    const auto& record = replacements->saved.front();
    const Node* title = findNode(box->node(), "replacement.row." + record.id.string() + ".title");
    ASSERT_TRUE(title);
    const double created = record.createdAt.unixSeconds();
    const std::string german_date = text::formatSkeleton(created, "yMMMd", "de_DE");
    // If both locales wrote this date alike, finding it in the title would prove nothing, so the
    // test stops here in that case.
    ASSERT_NE(german_date, text::formatSkeleton(created, "yMMMd", "en_US"));
    EXPECT_NE(title->text.find(german_date), std::string::npos) << title->text;
}

TEST_F(HostRootViewTest, OpenReplacementShowsTheReplacementsOwnRootViewAndDoneClosesIt) {
    auto record =
        pelko::test_support::replacementRecordAt(1000, HostReplacementRecord::Phase::ready);
    withReplacements({record});
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    auto* box = dynamic_cast<HostReplacementView*>(root_->dashboard()->replacement());
    ASSERT_TRUE(box);
    const QString primary =
        QString::fromStdString("replacement.row." + record.id.string() + ".primary");
    std::vector<const HostSetupComposition*> opened;
    for (int round = 0; round < 2; ++round) {
        // Looked up anew in each round, since the box may have been drawn again after the first
        // sheet closed.
        auto* open = box->findChild<QPushButton*>(primary);
        ASSERT_TRUE(open);
        open->click();
        settle();
        // A QPointer turns null when the dialog is destroyed. The last check of the round needs
        // that: it looks into the sheet only if the sheet still exists, and counts either outcome
        // as closed.
        QPointer<QDialog> sheet = box->setupSheet();
        ASSERT_TRUE(sheet);
        ASSERT_EQ(plans_.size(), static_cast<std::size_t>(round + 1)) << "built anew each time";
        // The state folder and the service name have to come from the record. With the window's
        // own values the sheet would set up the existing host instead of its replacement.
        EXPECT_EQ(plans_.back().stateDirectory, std::filesystem::path(record.replacementState));
        EXPECT_EQ(plans_.back().configuration.name(), record.replacementName);
        auto* root = HostReplacementRootView::in(*sheet);
        ASSERT_TRUE(root);
        ASSERT_TRUE(root->root());
        // The replacement's own root view, bound to its own controller.
        EXPECT_EQ(root->composition().controller->service(), replacementServices_.back());
        EXPECT_FALSE(root->composition().updater);
        EXPECT_TRUE(root->root()->dashboard()) << "the window's owner has finished onboarding";
        EXPECT_FALSE(root->root()->dashboard()->replacement()) << "no box of its own";
        const auto ops = replacementServices_.back()->ops();
        EXPECT_GE(std::count(ops.begin(), ops.end(), "inspect"), 1)
            << "it reads the replacement's host";
        opened.push_back(&root->composition());
        auto* done = sheet->findChild<QPushButton*>("replacementSetup.done");
        ASSERT_TRUE(done);
        done->click();
        settle();
        EXPECT_FALSE(box->setupSheet());
        EXPECT_FALSE(sheet && HostReplacementRootView::in(*sheet)) << "the sheet and its root go";
    }
    EXPECT_NE(opened[0], opened[1]);
}

TEST_F(HostRootViewTest, AReplacementsSetupThatCannotBeBuiltShowsTheWordedFailureAndOnlyDone) {
    // The two cases fail at different points. A name with spaces is refused before the builder is
    // asked, so no plan is noted; in the other case the builder notes its plan and then throws, so
    // there is one. An empty service name means that the record keeps its own.
    struct Case {
        std::string name;
        std::string serviceName;
        std::optional<HostServiceError> failure;
        std::size_t plans;
    } cases[] = {
        {"unusable service name", "not a service", std::nullopt, 0},
        {"the building fails", "", HostServiceError::invalid("The state folder is unusable."), 1},
    };
    for (const auto& c : cases) {
        root_.reset();
        settle();
        // Plans are counted per case, so those of the case before have to go. The failure is set
        // each time too, as the first case needs it empty.
        plans_.clear();
        replacementFailure_ = c.failure;
        auto record =
            pelko::test_support::replacementRecordAt(1000, HostReplacementRecord::Phase::ready);
        if (!c.serviceName.empty())
            record.replacementName = c.serviceName;
        withReplacements({record});
        defaults().set(HostRootView::kOnboardedKey, true);
        open();
        auto* box = dynamic_cast<HostReplacementView*>(root_->dashboard()->replacement());
        ASSERT_TRUE(box) << c.name;
        auto* primary = box->findChild<QPushButton*>(
            QString::fromStdString("replacement.row." + record.id.string() + ".primary"));
        ASSERT_TRUE(primary) << c.name;
        primary->click();
        settle();
        QDialog* sheet = box->setupSheet();
        ASSERT_TRUE(sheet) << c.name;
        EXPECT_EQ(plans_.size(), c.plans) << c.name;
        EXPECT_FALSE(HostReplacementRootView::in(*sheet)) << c.name;
        auto* failure = sheet->findChild<QLabel*>("replacementSetup.error");
        ASSERT_TRUE(failure) << c.name;
        // Compares only the ending, which both failures share, while the words before it depend on
        // what went wrong.
        EXPECT_TRUE(failure->text().endsWith("Nothing was changed."))
            << c.name << ": " << failure->text().toStdString();
        const auto buttons = sheet->findChildren<QPushButton*>();
        // The count is asserted before the first entry is used. A single button also means that
        // nothing on the sheet offers to go on with a setup that was never built.
        ASSERT_EQ(buttons.size(), 1) << c.name;
        EXPECT_EQ(buttons[0]->objectName(), "replacementSetup.done") << c.name;
        buttons[0]->click();
        settle();
        EXPECT_FALSE(box->setupSheet()) << c.name;
    }
}

TEST_F(HostRootViewTest, WithoutAReplacementControllerThePlaceStaysEmpty) {
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    ASSERT_TRUE(root_->dashboard());
    EXPECT_FALSE(root_->dashboard()->replacement());
    // Without a controller the place is an ordinary empty node in the lower part. With one, the
    // box takes it out of there, as the test with two records checks.
    EXPECT_TRUE(findNode(root_->dashboard()->lowerNode(), "dashboard.replacement"));
}

// The dashboard words dates in this computer's locale, as every other program here does: a
// person whose desktop speaks German reads when an unused code expires in German.
TEST_F(HostRootViewTest, TheDashboardWordsAnInvitationsExpiryInThisComputersLocale) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("de_DE"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    // ICU's default locale belongs to the whole process, so tests run later would otherwise write
    // German too. The destructor puts it back even when an ASSERT leaves the test early.
    struct Restore {
        icu::Locale locale;
        ~Restore() {
            UErrorCode ignored = U_ZERO_ERROR;
            icu::Locale::setDefault(locale, ignored);
        }
    } restore{before};

    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
    const std::string id = "00112233445566778899aabbccddeeff";
    // Five days are 432,000 seconds, and the 600 on top keep the time left above five whole days
    // while the test runs. Without them, the seconds spent opening and drawing could turn it into
    // four.
    readShowing(readout({}, {inviteEntry(id, now + 5 * 86'400 + 600)}));
    ASSERT_TRUE(root_->dashboard());
    auto* expiry = root_->dashboard()->findChild<QLabel*>(
        QString::fromStdString("devices.invitation." + id + ".expiry"));
    ASSERT_TRUE(expiry);
    const std::string shown = expiry->text().toStdString();
    EXPECT_NE(shown.find("in 5 Tagen"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("days"), std::string::npos) << shown;
}

TEST_F(HostRootViewTest, TheDashboardHoldsTheHostKeyPanelAndTheErasureBoxInTheirPlaces) {
    auto erasure = std::make_shared<test_support::ScriptedErasureService>();
    const auto intent = test_support::intentAt(1.7e9);
    erasure->saved = {intent};
    auto trust = std::make_shared<test_support::ScriptedTrustService>();
    trust->saved = test_support::reviews(2);
    composition_.dataErasure = std::make_shared<HostDataErasureController>(erasure);
    composition_.trust = std::make_shared<HostTrustController>(trust);
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    auto* dashboard = root_->dashboard();
    ASSERT_TRUE(dashboard);
    // Compares the whole list of calls, so it fails on a second read and equally on any other
    // operation the dashboard might start by being shown.
    EXPECT_EQ(erasure->calls, std::vector<std::string>{"intents"}) << "read once on showing";
    EXPECT_EQ(trust->calls, std::vector<std::string>{"records"});

    // A box may stand in either part of the column, and this test is about its being in its named
    // place, not about which part that is.
    const auto place = [&](std::string_view id) {
        const Node* found = findNode(dashboard->node(), id);
        return found ? found : findNode(dashboard->lowerNode(), id);
    };
    struct Case {
        std::string place, box, row;
    } cases[] = {
        {"dashboard.erasure", "erasure", "erasure.intent." + intent.id.string()},
        {"dashboard.trust", "trust", "trust.record."},
    };
    for (const auto& c : cases) {
        const Node* found = place(c.place);
        ASSERT_TRUE(found) << c.place;
        ASSERT_EQ(found->children.size(), 1u) << c.place;
        EXPECT_EQ(found->children[0].id, c.box);
        // An erasure intent is looked for by its own id at any depth below the box's children. For
        // the trust panel it is enough that the list holding its records is there.
        const bool listed =
            std::any_of(found->children[0].children.begin(), found->children[0].children.end(),
                        [&](const Node& child) {
                            return findNode(child, c.row) || child.id == "trust.records";
                        });
        EXPECT_TRUE(listed) << c.box << " lists its saved operations";
    }
    // The place stays findable although this composition has no replacement controller.
    const Node* replacement = place("dashboard.replacement");
    ASSERT_TRUE(replacement);

    // The controls reach their controllers through the dashboard's widgets.
    for (const char* id : {"erasure.inspect", "trust.prepare"}) {
        auto* button = root_->findChild<QPushButton*>(id);
        ASSERT_TRUE(button) << id;
        ASSERT_TRUE(button->isEnabled()) << id;
        button->click();
        settle();
    }
    // One press, one call: this shows that the button reached the controller and that the
    // controller asked its service just once. Reading the saved records is a different call and
    // does not count here.
    EXPECT_EQ(std::count(erasure->calls.begin(), erasure->calls.end(), "inspect"), 1);
    EXPECT_EQ(std::count(trust->calls.begin(), trust->calls.end(), "prepare proactive"), 1);
    testing::saveScreenshot(*dashboard->widget(), "dashboard-with-trust-and-erasure", 760);
}

TEST_F(HostRootViewTest, ThePairingSheetFollowsTheActivityOverItsOwnControllerAndAddsDevices) {
    std::vector<CoreTrustContext> asked;
    // Notes each request for services. The second openPairing() while the sheet is open must not
    // reach this point, so the list still holds one context afterwards.
    composition_.pairingServices = [&](const CoreTrustContext& context) {
        asked.push_back(context);
        return HostPairingServices{pairingService_, nullptr};
    };
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    const auto context = *pelko::test_support::HostTrustFixture().status().trustContext();
    root_->openPairing(context);
    settle();
    auto* window = root_->pairing();
    ASSERT_TRUE(window);
    root_->openPairing(context);
    EXPECT_EQ(asked, std::vector<CoreTrustContext>{context}) << "one sheet at a time";
    const auto pairingInspects = [&] { return count(*pairingService_, "inspect"); };
    // The sheet's own count runs 1 at opening, 3 after two ticks, still 3 after a tick in the
    // background, and 4 on the return. It polls although the dashboard behind it is finished with
    // an absent host and does not.
    EXPECT_EQ(pairingInspects(), 1) << "a refresh at once";
    tick();
    tick();
    EXPECT_EQ(pairingInspects(), 3) << "then every two seconds";
    activity_.set(ApplicationActivity::background);
    settle();
    EXPECT_EQ(count(*pairingService_, "disconnect"), 1);
    tick();
    EXPECT_EQ(pairingInspects(), 3) << "none in the background";
    activity_.set(ApplicationActivity::active);
    settle();
    EXPECT_EQ(pairingInspects(), 4) << "one at once on returning";

    // The devices box opens the onboarding's add-device flow over the sheet's own
    // controller.
    auto* add = window->findChild<QPushButton*>("devices.add");
    ASSERT_TRUE(add);
    ASSERT_TRUE(add->isEnabled());
    add->click();
    settle();
    ASSERT_TRUE(window->adding());
    EXPECT_TRUE(window->sheet().adding());
    auto* flowView = window->adding()->findChild<HostOnboardingView*>();
    ASSERT_TRUE(flowView);
    EXPECT_EQ(flowView->flow().stage(), HostOnboardingFlow::Stage::addDevice);
    // The same controller, not one made alike: a device added in this window then shows up in the
    // sheet's own list and state.
    EXPECT_EQ(flowView->flow().controller(), window->sheet().sharedController());
    auto* later = window->adding()->findChild<QPushButton*>("onboarding.add.later");
    ASSERT_TRUE(later);
    later->click();
    settle();
    EXPECT_FALSE(window->adding());
    EXPECT_FALSE(window->sheet().adding());
    testing::saveScreenshot(*window, "root-pairing-sheet", 620);

    // "Close" ends the loop and sends the sheet's controller to the background.
    const long disconnects = count(*pairingService_, "disconnect");
    auto* close = window->findChild<QPushButton*>("pairing.close");
    ASSERT_TRUE(close);
    close->click();
    settle();
    EXPECT_FALSE(root_->pairing());
    EXPECT_EQ(count(*pairingService_, "disconnect"), disconnects + 1);
    const long closedAt = pairingInspects();
    tick();
    tick();
    EXPECT_EQ(pairingInspects(), closedAt) << "no refresh after closing";
    // One inspection at opening and one on returning to the foreground make 2. None of the ticks
    // added to it, since the finished dashboard over an absent host does not poll.
    EXPECT_EQ(count("inspect"), 2) << "the dashboard's controller only polled as before";
    EXPECT_EQ(count("disconnect"), 1)
        << "the dashboard's went to the background once, with the app";
}

// Another host read at this computer's endpoint: the accounts section reads the accounts again,
// since those shown are the old host's, and a pairing sheet open for the old host's key closes.
// The same host read again does neither.
TEST_F(HostRootViewTest, AnotherHostReadReadsTheAccountsAgainAndClosesThePairingSheet) {
    auto accountsService = std::make_shared<pelko::test_support::ScriptedAccountsService>(clock_);
    composition_.accounts =
        std::make_shared<HostAccountsController>(accountsService, HostAccountsTiming::on(clock_));
    composition_.pairingServices = [&](const CoreTrustContext&) {
        return HostPairingServices{pairingService_, nullptr};
    };
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    ASSERT_TRUE(root_->dashboard());
    // Kept and shown again unchanged, so the repeated reads are certain to carry the same host
    // identity.
    const HostSetupReadout first = readout();
    readShowing(first);
    root_->openPairing(*pelko::test_support::HostTrustFixture().status().trustContext());
    readShowing(first);
    ASSERT_TRUE(root_->pairing());
    const auto reads = [&] {
        return std::count(accountsService->calls.begin(), accountsService->calls.end(), "read");
    };
    // Counted after the sheet has opened and the same host was read again, so the accounts' first
    // read is already included.
    const auto readsBefore = reads();

    readShowing(first);
    EXPECT_EQ(reads(), readsBefore) << "the same host";
    EXPECT_TRUE(root_->pairing());

    // Only the host's id differs from the first readout, so the id alone has to be what causes the
    // new read of the accounts and the closing of the sheet.
    HostSetupReadout other = first;
    other.identity.hostID = CoreIdentity::random();
    readShowing(other);
    ASSERT_TRUE(composition_.controller->readout());
    ASSERT_EQ(composition_.controller->readout()->identity.hostID, other.identity.hostID);
    EXPECT_EQ(reads(), readsBefore + 1);
    EXPECT_FALSE(root_->pairing()) << "the old host's pairing sheet";
}

// The reviewed key's devices window opens at its head, its title in view, and once the key's host
// has been read, with the keyboard on its first control. While the read ran, the one control that
// could take the keyboard was "Refresh this key's status" at the window's end: given it, the
// window kept that button in its place as the devices came in above it, and opened scrolled to
// its end.
TEST_F(HostRootViewTest,
       TheReviewedKeysDevicesWindowOpensAtItsHeadWithTheKeyboardOnItsFirstControl) {
    composition_.pairingServices = [&](const CoreTrustContext&) {
        return HostPairingServices{pairingService_, nullptr};
    };
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    root_->openPairing(*pelko::test_support::HostTrustFixture().status().trustContext());
    HostTrustPairingWindow* pairing = root_->pairing();
    ASSERT_TRUE(pairing);
    // The application has a focus widget only while one of its windows is active, and a check
    // below asks for it. The test therefore waits for the activation before it answers any read.
    pairing->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pairing));
    // The key's host answers with more devices than the window shows at once.
    std::vector<CoreDeviceEntry> devices;
    // Eight devices with keys 1 to 8, all approved, to make the content taller than the window.
    for (std::uint8_t key = 1; key <= 8; ++key)
        devices.push_back(device(key, State::approved));
    // Answers the sheet's reads here because answerPairing() would report no devices. For the same
    // reason settle() is not called between opening the window and this loop: it would finish the
    // read with an empty list.
    auto& service = *pairingService_;
    for (int round = 0; round < 10; ++round) {
        testing::OffscreenApplication::drainEvents();
        while (!service.inspections.empty()) {
            service.inspections.front()->resume(installed(true));
            service.inspections.pop_front();
        }
        while (!service.administrations.empty()) {
            service.administrations.front()->resume(page({}));
            service.administrations.pop_front();
        }
        while (!service.readouts.empty()) {
            service.readouts.front()->resume(readout(devices));
            service.readouts.pop_front();
        }
    }
    auto* scroll = pairing->findChild<QScrollArea*>("pairing.scroll");
    ASSERT_TRUE(scroll);
    // If everything fitted, the scroll position would be 0 in any case and the next check would
    // say nothing.
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the window shows all at once";
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0);
    const auto inView = [&](const QWidget& widget) {
        // Demands the whole widget inside the visible part, so one cut off at an edge does not
        // count as in view.
        return scroll->viewport()->rect().contains(
            QRect(widget.mapTo(scroll->viewport(), QPoint(0, 0)), widget.size()));
    };
    auto* title = pairing->findChild<QWidget*>("pairing.title");
    ASSERT_TRUE(title);
    EXPECT_TRUE(inView(*title));
    // The first control the window draws that can take the keyboard.
    QWidget* first = nullptr;
    // The focus chain is a ring that leads back to the window, which ends the walk if no control
    // qualifies. The first widget that takes Tab, is enabled and is visible is the one a person
    // would reach first.
    for (QWidget* next = pairing->nextInFocusChain(); next != pairing && !first;
         next = next->nextInFocusChain())
        if ((next->focusPolicy() & Qt::TabFocus) && next->isEnabled() && next->isVisible())
            first = next;
    ASSERT_TRUE(first);
    // Compares names instead of pointers, so a failure says which control had the keyboard.
    EXPECT_EQ(testing::focusName(QApplication::focusWidget()), testing::focusName(first));
    EXPECT_TRUE(inView(*first)) << testing::focusName(first);
    testing::saveAsShown(*pairing, "pairing-window-opened");
    pairing->reject();
    settle();
}

} // namespace
} // namespace pelko::app
