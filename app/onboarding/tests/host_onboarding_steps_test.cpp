// The onboarding's screens read from the flow over a scripted setup service: the art mood, the
// running step's five screens, the agents step's states, the add-device screen choice and the
// deny confirmation.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/symbol_icons.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/onboarding/tests/onboarding_test_fixture.h"
#include "core/platform/strings_table.h"

#include <QAccessible>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using namespace onboarding_test;

class OnboardingStepsTest : public OnboardingTestBase {};

TEST_F(OnboardingStepsTest, ArtMoodByStageAndService) {
    struct Case {
        Stage stage;
        HostSetupInstallState state;
        int mood;
    } cases[] = {
        {Stage::agents, HostSetupInstallState::of(InstallCase::stopped), 0},
        {Stage::addDevice, HostSetupInstallState::of(InstallCase::running), 0},
        {Stage::done, HostSetupInstallState::failed("x"), 4},
        {Stage::running, HostSetupInstallState::of(InstallCase::checking), 1},
        {Stage::running, HostSetupInstallState::of(InstallCase::absent), 1},
        {Stage::running, HostSetupInstallState::of(InstallCase::running), 1},
        {Stage::running, HostSetupInstallState::of(InstallCase::stopped), 2},
        {Stage::running, HostSetupInstallState::failed(""), 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(onboardingArtMood(c.stage, c.state), c.mood)
            << static_cast<int>(c.stage) << "/" << static_cast<int>(c.state.state);
}

TEST_F(OnboardingStepsTest, TheRunningStepFollowsTheService) {
    const std::string id = "onboarding.running";
    struct Case {
        std::string name;
        std::optional<HostServiceInspection> inspection;
        std::string title;
        std::vector<std::string> actions;
        std::string host; // the status card's value; empty: no card
        bool dimmed;
    } cases[] = {
        {"checking", std::nullopt, "Checking this Mac", {}, "", false},
        {"absent", absent(), "This Mac runs your agents", {id + ".install"}, "Not running", false},
        {"running",
         installed(true),
         "This Mac runs your agents",
         {id + ".continue"},
         "Running",
         false},
        {"stopped",
         installed(false),
         "Pelko Host isn’t running",
         {id + ".start"},
         "Not running",
         true},
        {"failed",
         attention(""),
         "Pelko Host didn’t start",
         {id + ".copy", id + ".again"},
         "",
         true},
    };
    for (const auto& c : cases) {
        if (c.inspection)
            refreshWith(*c.inspection,
                        c.inspection == installed(true) ? std::optional(readout()) : std::nullopt);
        const Node step = hostRunningStep(inputs());
        EXPECT_EQ(textOf(step, id + ".title"), c.title) << c.name;
        EXPECT_EQ(actionIDs(step), c.actions) << c.name;
        const Node* card = findNode(step, "onboarding.status");
        EXPECT_EQ(card != nullptr, !c.host.empty()) << c.name;
        if (card) {
            EXPECT_EQ(textOf(*card, "onboarding.status.host.value"), c.host) << c.name;
            EXPECT_EQ(textOf(*card, "onboarding.status.login.value"), "On") << c.name;
            EXPECT_EQ(textOf(*card, "onboarding.status.name.value"), "This Mac") << c.name;
            // The state's mark: a check in the success tone, or a pause in the quiet one.
            const Node* mark = findNode(*card, "onboarding.status.host.symbol");
            ASSERT_TRUE(mark) << c.name;
            EXPECT_EQ(mark->role, NodeRole::Symbol) << c.name;
            const bool running = c.host == "Running";
            EXPECT_EQ(mark->symbol, running ? "checkmark" : "pause") << c.name;
            EXPECT_TRUE(isKnownSymbol(mark->symbol)) << c.name;
            EXPECT_EQ(mark->tone, running ? NodeTone::Positive : NodeTone::Secondary) << c.name;
        }
        EXPECT_EQ(findNode(step, id + ".art")->muted, c.dimmed) << c.name;
        EXPECT_EQ(findNode(step, id + ".waiting") != nullptr, c.name == "checking") << c.name;
    }
    // "Copy details" of an empty message leaves the empty text on the pasteboard.
    pasteboard_.setString("before");
    Node failed = hostRunningStep(inputs());
    findNode(failed, id + ".copy")->action();
    EXPECT_EQ(pasteboard_.string(), "");

    // Continue on the running screen moves to the agents.
    refreshWith(installed(true), readout());
    findNode(hostRunningStep(inputs()), id + ".continue")->action();
    EXPECT_EQ(flow_.stage(), Stage::agents);
}

TEST_F(OnboardingStepsTest, TheAgentsStepShowsTheAccountsState) {
    const std::string id = "onboarding.agents";
    struct Case {
        std::string name;
        bool snapshot, busy;
        std::optional<std::string> error, signingIn;
        std::string note; // empty: none
        bool waiting, toast, continueEnabled;
    } cases[] = {
        {"loading", false, true, std::nullopt, std::nullopt, "", true, false, true},
        {"unavailable", false, false, std::nullopt, std::nullopt,
         "Pelko Host can’t read accounts yet", false, false, true},
        {"error, no snapshot", false, false, "The host refused.", std::nullopt, "The host refused.",
         false, false, true},
        {"snapshot", true, false, std::nullopt, std::nullopt, "", false, false, true},
        {"snapshot and error", true, false, "The host refused.", std::nullopt, "", false, true,
         true},
        {"signing in", true, true, std::nullopt, "acct-1", "", false, false, false},
    };
    for (const auto& c : cases) {
        accounts_->snapshot_ =
            c.snapshot ? std::optional(CoreProviderAccountsSnapshot{}) : std::nullopt;
        accounts_->busy_ = c.busy;
        accounts_->error_ = c.error;
        accounts_->signingIn_ = c.signingIn;
        const Node step = hostAgentsStep(inputs());
        EXPECT_EQ(textOf(step, id + ".title"), "Your agents, your accounts") << c.name;
        const Node* note = findNode(step, id + ".note");
        EXPECT_EQ(note ? note->text : "", c.note) << c.name;
        EXPECT_EQ(findNode(step, id + ".waiting") != nullptr, c.waiting) << c.name;
        EXPECT_EQ(findNode(step, id + ".error") != nullptr, c.toast) << c.name;
        EXPECT_EQ(findNode(step, id + ".continue")->enabled, c.continueEnabled) << c.name;
        EXPECT_TRUE(findNode(step, id + ".skip")->enabled) << c.name;
    }
    // The host holds a login prompt open that this controller does not follow: still a sign-in.
    accounts_->signingIn_.reset();
    accounts_->busy_ = false;
    accounts_->error_.reset();
    accounts_->snapshot_ = CoreProviderAccountsSnapshot{};
    accounts_->snapshot_->loginAccount = "acct-1";
    EXPECT_FALSE(findNode(hostAgentsStep(inputs()), id + ".continue")->enabled);
    accounts_->snapshot_->loginAccount.reset();
    EXPECT_TRUE(findNode(hostAgentsStep(inputs()), id + ".continue")->enabled);

    findNode(hostAgentsStep(inputs()), id + ".skip")->action();
    EXPECT_EQ(flow_.stage(), Stage::addDevice);
}

// An error about one account (a refused code) is the list's to show, in that account's row: the
// step's toast above the list says only what concerns the accounts as a whole. With no list of
// its own to show it in, the step still says it.
TEST_F(OnboardingStepsTest, TheAgentsStepLeavesAnAccountsOwnErrorToItsRow) {
    const std::string id = "onboarding.agents";
    accounts_->snapshot_ = CoreProviderAccountsSnapshot{};
    accounts_->error_ = "That code doesn’t look right. Copy it again from the page.";
    accounts_->errorAccount_ = "acct-1";
    HostOnboardingInputs withList = inputs();
    withList.accountsList = [] {
        Node list;
        list.id = "accounts.list";
        return std::optional<Node>(std::move(list));
    };
    EXPECT_EQ(findNode(hostAgentsStep(withList), id + ".error"), nullptr);
    EXPECT_NE(findNode(hostAgentsStep(inputs()), id + ".error"), nullptr) << "no list to show it";
    accounts_->errorAccount_.reset();
    EXPECT_NE(findNode(hostAgentsStep(withList), id + ".error"), nullptr) << "about the whole list";
}

// The agents step speaks with the accounts views' words: one key for each text, wherever shown.
TEST_F(OnboardingStepsTest, TheAgentsStepTakesItsWordsFromTheAccountsTexts) {
    const std::string id = "onboarding.agents";
    auto table = std::make_shared<platform::MemoryStringsTable>();
    for (const char* key :
         {"g.be0500a2d778b872729e", "g.4422b0b5aaed085345ee", "g.0f3da044814485b284b8",
          "g.6522020e6be314d60fa4", "g.423f9020fd987f809428", "g.6ba334ad5e1ae4990e0a"})
        table->set(key, std::string("<") + key + ">");
    platform::ScopedStringsTable installed(table);
    accounts_->snapshot_.reset();
    accounts_->error_.reset();
    accounts_->busy_ = false;
    const Node unavailable = hostAgentsStep(inputs());
    EXPECT_EQ(textOf(unavailable, id + ".title"), "<g.be0500a2d778b872729e>");
    EXPECT_EQ(textOf(unavailable, id + ".message"), "<g.4422b0b5aaed085345ee>");
    EXPECT_EQ(textOf(unavailable, id + ".skip"), "<g.0f3da044814485b284b8>");
    EXPECT_EQ(textOf(unavailable, id + ".continue"), "<g.6522020e6be314d60fa4>");
    EXPECT_EQ(textOf(unavailable, id + ".note"), "<g.6ba334ad5e1ae4990e0a>");
    accounts_->busy_ = true;
    const Node loading = hostAgentsStep(inputs());
    const Node* waiting = findNode(loading, id + ".waiting");
    ASSERT_TRUE(waiting);
    EXPECT_EQ(waiting->textKey, "g.423f9020fd987f809428");
}

TEST_F(OnboardingStepsTest, TheAddDeviceStepPrefersAPendingDevice) {
    flow_.setStage(Stage::addDevice);
    refreshWith(installed(true), readout());
    Node step = hostAddDeviceStep(inputs());
    EXPECT_EQ(step.id, "onboarding.add");
    EXPECT_EQ(textOf(step, "onboarding.add.relay.value"), "Ready");
    EXPECT_TRUE(findNode(step, "onboarding.add.make")->enabled);
    EXPECT_EQ(findNode(step, "onboarding.add.access.picker.control")->on, true)
        << "a new flow starts at view and control";
    findNode(step, "onboarding.add.later")->action();
    EXPECT_EQ(finished_, 1) << "Later (and Escape) call the finish action";
    EXPECT_EQ(findNode(step, "onboarding.add.later")->weight, ActionWeight::Cancel);

    // Two devices pending: the earlier one shows; confirming the denial of another keeps it.
    const auto first = device(1, State::pending, CoreDevicePermission::control, 50, "Tablet");
    const auto second = device(2, State::pending, CoreDevicePermission::control, 100, "Phone");
    refreshWith(installed(true), readout({second, first}));
    step = hostAddDeviceStep(inputs());
    EXPECT_EQ(step.id, "onboarding.approve");
    EXPECT_EQ(textOf(step, "onboarding.approve.title"), "Approve Tablet?");
    flow_.setConfirmingDeny(second.id());
    step = hostAddDeviceStep(inputs());
    EXPECT_EQ(step.id, "onboarding.approve") << "the denial waits on another device";

    // The deny confirmation: Back and its Escape return to the approval.
    findNode(step, "onboarding.approve.deny")->action();
    EXPECT_EQ(flow_.confirmingDeny(), first.id());
    step = hostAddDeviceStep(inputs());
    EXPECT_EQ(step.id, "onboarding.deny");
    EXPECT_EQ(textOf(step, "onboarding.deny.title"), "Deny this request?");
    const Node* back = findNode(step, "onboarding.deny.back");
    EXPECT_EQ(back->weight, ActionWeight::Cancel);
    back->action();
    EXPECT_EQ(flow_.confirmingDeny(), std::nullopt);
    EXPECT_EQ(hostAddDeviceStep(inputs()).id, "onboarding.approve");
}

// The access the next device gets is read by assistive technology as the choice it is: the one
// chosen reads as checked and the other does not, each by its own words, and once the other is
// pressed and the step drawn again the check has moved with the choice.
TEST_F(OnboardingStepsTest, TheChosenAccessReadsAsChecked) {
    flow_.setStage(Stage::addDevice);
    refreshWith(installed(true), readout());
    NodeRenderer renderer;
    registerDesignSystem(renderer);
    NodeView view(renderer);
    const std::string id = "onboarding.add.access.picker.";
    const auto read = [&](const std::string& choice) {
        auto* control = view.findChild<QWidget*>(QString::fromStdString(id + choice));
        EXPECT_NE(control, nullptr) << choice;
        QAccessibleInterface* spoken =
            control ? QAccessible::queryAccessibleInterface(control) : nullptr;
        EXPECT_NE(spoken, nullptr) << choice;
        return spoken ? std::pair{spoken->text(QAccessible::Name).toStdString(),
                                  spoken->state().checked != 0}
                      : std::pair{std::string(), false};
    };
    using Read = std::pair<std::string, bool>;
    view.setNode(hostAddDeviceStep(inputs()));
    EXPECT_EQ(read("control"), (Read{"View and control", true})) << "a new flow's choice";
    EXPECT_EQ(read("view"), (Read{"View only", false}));

    testing::pressButton(view, id + "view");
    EXPECT_EQ(flow_.permission(), CoreDevicePermission::view);
    EXPECT_EQ(read("view"), (Read{"View only", false})) << "the choice shown until drawn again";
    view.setNode(hostAddDeviceStep(inputs()));
    EXPECT_EQ(read("view"), (Read{"View only", true}));
    EXPECT_EQ(read("control"), (Read{"View and control", false}));
    // As on the desktop: the step names this computer with Linux's word.
    const platform::ScopedThisDeviceWord word("computer");
    view.setNode(hostAddDeviceStep(inputs()));
    EXPECT_FALSE(testing::saveScreenshot(view, "onboarding-add-view-only", 620).empty());
}

TEST_F(OnboardingStepsTest, TheDoneStepNamesTheDeviceOrYourDevice) {
    const Node step = hostDoneStep(inputs());
    EXPECT_EQ(textOf(step, "onboarding.done.title"), "Your device is in");
    findNode(step, "onboarding.done.another")->action();
    EXPECT_EQ(flow_.stage(), Stage::addDevice);
    findNode(step, "onboarding.done.finish")->action();
    EXPECT_EQ(finished_, 1);
}

// Every text a tree shows or speaks, one after the other.
std::string wordsOf(const Node& node) {
    std::string all =
        node.text + " " + node.accessibleLabel + " " + node.accessibleHint + " " + node.help + " ";
    for (const auto& child : node.children)
        all += wordsOf(child);
    return all;
}

// What the approval and done screens promise follows the access the device gets: the chosen
// access, held to the device's ceiling. A device that may only view is told nothing of sending
// or steering; one that may control keeps the full promise. Flipping the choice while the
// approval screen shows changes its words.
TEST_F(OnboardingStepsTest, TheApprovalAndDoneScreensSayWhatTheGrantAllows) {
    const std::string approveControl =
        "It will see your sessions and can send prompts, approvals and voice to your agents.";
    const std::string doneControl =
        "It can now see your sessions and steer the agents on this Mac.";
    struct Case {
        std::string name;
        CoreDevicePermission ceiling;
        CoreDevicePermission chosen;
        std::string approve;
        std::string done;
    } cases[] = {
        {"view only chosen", CoreDevicePermission::control, CoreDevicePermission::view,
         "It will see your sessions.", "It can now see your sessions."},
        {"held to viewing by its ceiling", CoreDevicePermission::view,
         CoreDevicePermission::control, "It will see your sessions.",
         "It can now see your sessions."},
        {"view and control", CoreDevicePermission::control, CoreDevicePermission::control,
         approveControl, doneControl},
    };
    std::uint8_t key = 0x30;
    for (const auto& c : cases) {
        ++key;
        const auto pending = device(key, State::pending, c.ceiling, 100, "Tablet");
        flow_.setStage(Stage::addDevice);
        // The other choice first: the screen follows a flip made while it shows.
        flow_.setPermission(c.chosen == CoreDevicePermission::view ? CoreDevicePermission::control
                                                                   : CoreDevicePermission::view);
        refreshWith(installed(true), readout({pending}));
        flow_.setPermission(c.chosen);
        const Node approval = hostAddDeviceStep(inputs());
        ASSERT_EQ(approval.id, "onboarding.approve") << c.name;
        EXPECT_EQ(textOf(approval, "onboarding.approve.message"), c.approve) << c.name;

        start(flow_.approveDevice(pending));
        answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
        auto approved = pending;
        approved.status.state = State::approved;
        answerReloadShowing(installed(), readout({approved}));
        clock_.advance(HostOnboardingFlow::kApprovalHold);
        settle();
        ASSERT_EQ(flow_.stage(), Stage::done) << c.name;
        const Node done = hostDoneStep(inputs());
        EXPECT_EQ(textOf(done, "onboarding.done.message"), c.done) << c.name;

        if (c.approve != approveControl)
            for (const Node* screen : {&approval, &done}) {
                const std::string words = wordsOf(*screen);
                for (const char* promise : {"send", "steer", "prompt", "voice", "control"})
                    EXPECT_EQ(words.find(promise), std::string::npos)
                        << c.name << ", " << screen->id << ": " << promise;
            }
    }
}

} // namespace
} // namespace pelko::app
