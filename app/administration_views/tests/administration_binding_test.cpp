// The administration boxes on Qt, offscreen: each button reaches its controller operation,
// controls are disabled while the controller is busy, the maintenance confirmation names the
// sessions it ends and confirms with the owner's leave, and each box saves screenshots of its
// main states.

#include "app/administration_views/host_administration_binding.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core/platform/strings_table.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <QAccessible>
#include <QPushButton>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using namespace test_support;
using Kind = HostAdministrationIntent::Kind;
using State = CoreDeviceStatus::State;
using Maintenance = HostSetupMaintenance;

// 2026-01-15 12:00 UTC.
constexpr double kNow = 1768478400;

// Drives a real controller and binding over a fake service. An operation started here stays
// pending until the test answers the service calls it made, in the order it makes them, which is
// how the tests hold the controller busy for as long as they need.
class AdministrationBoxesTest : public SetupTestBase {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    // `view_` is declared before `administration_`, so by member order it would be destroyed after
    // the binding whose nodes it shows. Resetting it first removes the widgets while everything
    // their buttons refer to is still there, and the last drain handles events left over from
    // that.
    void TearDown() override {
        view_.reset();
        SetupTestBase::TearDown();
        testing::OffscreenApplication::drainEvents();
    }

    // Runs one full refresh with the given answers, using the readout's own administration page
    // for the administration call. A failed assertion here leaves only this helper, so the test
    // that called it goes on.
    void reloadWith(HostServiceInspection inspection, HostSetupReadout shown) {
        start(controller_.refresh());
        answerReload(std::move(inspection), shown.administration, shown);
        ASSERT_FALSE(controller_.busy());
    }
    // Shows `node` and returns the button named `id`.
    void show(Node node) {
        // One view serves the whole test and later calls swap its node. A node is a snapshot, so a
        // test has to show it again after the controller or the confirmation changes.
        if (!view_)
            view_ = std::make_unique<NodeView>(renderer_);
        view_->setNode(std::move(node));
    }
    QPushButton* button(const std::string& id) { return testing::buttonNamed(*view_, id); }
    // Settling after the press lets work queued by the button's handler run before the next check
    // looks at its effects.
    void click(const std::string& id) {
        testing::pressButton(*view_, id);
        settle();
    }
    // Counts from the last time `calls` was cleared, or from the start of the test if it never
    // was.
    long calls(const std::string& op) const {
        const auto ops = service_->ops();
        return std::count(ops.begin(), ops.end(), op);
    }
    // The time and the locale are fixed so that expiry texts and screenshots do not vary with the
    // machine or the day.
    Node devices() {
        return administration_.devices([this] { ++added_; }, {.now = kNow, .locale = "en_US"});
    }

    HostSetupController controller_{service_, clock_};
    // The design system is registered inside the initializer, so the renderer is complete before
    // `show` can hand it to a view.
    NodeRenderer renderer_ = [] {
        NodeRenderer renderer;
        registerDesignSystem(renderer);
        return renderer;
    }();
    std::unique_ptr<NodeView> view_;
    int changes_ = 0;
    int added_ = 0;
    // Declared after the controller and the counters it refers to, so it is built after them and
    // destroyed before them. The 64 'c' characters are the digest of the daemon this application
    // carries, which the update test compares with the installed one. The last callback counts
    // change notices.
    HostAdministrationBinding administration_{controller_,
                                              io_.get_executor(),
                                              "1.2.0",
                                              std::string(64, 'c'),
                                              [](const CoreProviderInstallation& entry) {
                                                  return entry.version ? "v" + *entry.version
                                                                       : "Installed";
                                              },
                                              [this] { ++changes_; }};
};

// The common starting point: one approved device, one revoked device, and an invitation that
// expires a day after `kNow`, at 1768478400 + 86400 = 1768564800. The relay status has no upgraded
// route, which puts the relay box in its offer stage.
HostSetupReadout listed() {
    auto out = readout({device(1, State::approved, CoreDevicePermission::control, 100, "Phone"),
                        device(2, State::revoked, CoreDevicePermission::control, 100, "Old")},
                       {inviteEntry("00112233445566778899aabbccddeeff",
                                    static_cast<std::int64_t>(kNow) + 86'400)});
    out.relayStatus = relayStatus(false, false);
    return out;
}

// Walks the three kinds of review that the devices box can open. Each button only prepares a
// review in the controller, which the test then shows as a node of its own, and the dispatch count
// at the end proves that none of it was sent.
TEST_F(AdministrationBoxesTest, DevicesButtonsPrepareReviewsAndAddRunsTheParentsAction) {
    reloadWith(installed(), listed());
    show(devices());
    testing::saveScreenshot(*view_, "devices-listed");
    EXPECT_FALSE(view_->findChild<QPushButton*>(
        QString::fromStdString("devices.device." + keyText(2) + ".revoke")))
        << "a revoked device has no revoke button";

    click("devices.add");
    EXPECT_EQ(added_, 1);
    click("devices.device." + keyText(1) + ".revoke");
    // A fatal check, because the lines below dereference the review.
    ASSERT_TRUE(controller_.review());
    EXPECT_EQ(controller_.review()->kind, Kind::revoke);
    EXPECT_EQ(controller_.review()->subject, keyText(1));

    show(*administration_.review());
    testing::saveScreenshot(*view_, "review-revoke");
    ASSERT_TRUE(findNode(view_->node(), "review.confirm"));
    EXPECT_EQ(findNode(view_->node(), "review.confirm")->tone, NodeTone::Destructive)
        << "removing a device is red";
    // Only the removal is red: cancelling it destroys nothing.
    EXPECT_EQ(findNode(view_->node(), "review.cancel")->tone, NodeTone::Normal);
    EXPECT_EQ(button("review.cancel")->property("pelkoCapsule").toString(), "secondary");
    EXPECT_EQ(button("review.confirm")->property("pelkoCapsule").toString(), "destructive");
    click("review.cancel");
    EXPECT_FALSE(controller_.review()) << "cancelling sends nothing";

    // The view still holds the review node, so the devices box has to be shown again before its
    // buttons can be found.
    show(devices());
    click("devices.invitation.00112233445566778899aabbccddeeff.revoke");
    ASSERT_TRUE(controller_.review());
    EXPECT_EQ(controller_.review()->kind, Kind::revokeInvitation);
    show(*administration_.review());
    click("review.cancel");

    show(devices());
    click("relayUpgrade.upgrade");
    ASSERT_TRUE(controller_.review());
    EXPECT_EQ(controller_.review()->kind, Kind::enableRelayV2);
    show(*administration_.review());
    testing::saveScreenshot(*view_, "review-relay-upgrade");
    // Enabling the upgrade is not among the destructive kinds of `toneOf`, so its confirm button
    // has the accent tone where the removal's was red.
    EXPECT_EQ(findNode(view_->node(), "review.confirm")->tone, NodeTone::Accent);
    EXPECT_EQ(calls("dispatch"), 0);
}

// Confirming empties the controller's review before the command goes out, so the same review
// cannot be confirmed a second time. The dispatch is left unanswered through the middle of the
// test to keep the controller busy.
TEST_F(AdministrationBoxesTest, ConfirmingAReviewSendsItOnceAndBusyDisablesOnlyConfirm) {
    reloadWith(installed(), listed());
    controller_.prepareRemoval(keyText(1));
    show(*administration_.review());
    click("review.confirm");
    EXPECT_FALSE(controller_.review()) << "cleared before sending";
    ASSERT_EQ(calls("dispatch"), 1);
    EXPECT_TRUE(controller_.busy());

    // A review prepared earlier stays on screen while the controller is busy.
    auto held = HostReviewContent::of(
        HostAdministrationIntent(Uuid::random(), host(), Kind::enableRelayV2, json::Date{1}),
        std::nullopt, true);
    // The press has already cleared the controller's own review, so this one is built directly
    // with busy set to true and with handlers that do nothing. It needs no readout because
    // enabling the upgrade names no device.
    show(reviewNode(*held, {[] {}, [] {}}));
    EXPECT_FALSE(button("review.confirm")->isEnabled());
    EXPECT_TRUE(button("review.cancel")->isEnabled());

    show(devices());
    EXPECT_FALSE(button("devices.add")->isEnabled());
    EXPECT_FALSE(button("devices.device." + keyText(1) + ".revoke")->isEnabled());
    EXPECT_FALSE(button("relayUpgrade.upgrade")->isEnabled());
    testing::saveScreenshot(*view_, "devices-busy");
    // Ends the dispatch held open since the confirmation. The answer carries no invitation, as a
    // removal makes none.
    answer(service_->dispatches, std::optional<CoreEnrollmentInvitation>());
}

// Follows a saved command's check, both paging directions and a provider's inspection through to
// the service. The recorded calls are cleared before each press, so comparing the whole list of
// operations also proves that nothing else was called.
TEST_F(AdministrationBoxesTest, SavedCommandsCheckAndPageProvidersInspect) {
    auto shown = listed();
    shown.administration = page({3, 2});
    // Both flags are set so that the older and the newer button are offered on the same page.
    shown.administration.page->hasOlder = true;
    shown.administration.page->hasNewer = true;
    // Resizing leaves exactly one provider, whether the fixture's catalog had none or several, so
    // indexing the first entry is valid.
    shown.catalog.providers.resize(1);
    shown.catalog.providers[0].id = "claude";
    shown.catalog.providers[0].executableName = "claude";
    shown.catalog.providers[0].state = CoreProviderInstallation::State::ready;
    shown.catalog.providers[0].version = "1.0.3";
    reloadWith(installed(), shown);
    ASSERT_FALSE(controller_.commands().empty());
    const auto first = controller_.commands()[0];

    show(*administration_.administration());
    testing::saveScreenshot(*view_, "saved-commands");
    service_->calls.clear();
    click("administration.command." + first.id.string() + ".check");
    ASSERT_EQ(service_->ops(), std::vector<std::string>{"check"});
    EXPECT_EQ(service_->calls[0].text, first.id.string());
    answer(service_->checks);
    // A check is followed by a full reload, so the inspection, the administration page and the
    // readout have to be answered in this order. Leaving one out would keep the controller busy
    // and the paging buttons below disabled.
    answer(service_->inspections, installed());
    answer(service_->administrations, shown.administration);
    answer(service_->readouts, shown);

    show(*administration_.administration());
    service_->calls.clear();
    click("administration.older");
    ASSERT_EQ(service_->ops(), std::vector<std::string>{"administration"});
    EXPECT_TRUE(service_->calls[0].olderThan);
    // Answers with the same page, whose flags still offer both directions, so the newer button is
    // there for the next press.
    answer(service_->administrations, shown.administration);
    show(*administration_.administration());
    service_->calls.clear();
    click("administration.newer");
    ASSERT_EQ(service_->ops(), std::vector<std::string>{"administration"});
    EXPECT_TRUE(service_->calls[0].newerThan);
    answer(service_->administrations, shown.administration);

    show(administration_.providers());
    service_->calls.clear();
    click("providers.provider.claude.inspect");
    ASSERT_EQ(service_->ops(), std::vector<std::string>{"provider"});
    EXPECT_EQ(service_->calls[0].text, "claude");
    // The inspection result is a copy of the catalog entry with an action and an executable path
    // added. The path is what makes the executable row appear in the box.
    auto inspected = shown.catalog.providers[0];
    inspected.action = "Ready to run";
    inspected.executable = "/usr/local/bin/claude";
    answer(service_->providers, inspected);
    show(administration_.providers());
    testing::saveScreenshot(*view_, "providers-inspected");
    EXPECT_TRUE(view_->findChild<QWidget*>("providers.inspection.executable"));
    // The program's bare file name is said to be one, not strung between the agent and its
    // state.
    const Node providers = administration_.providers();
    const std::string id = "providers.provider." + shown.catalog.providers[0].id;
    EXPECT_EQ(findNode(providers, id + ".name")->text,
              "Program: " + shown.catalog.providers[0].executableName);
    // The name node must exist in the box but not inside the line node, so the search is repeated
    // from the line alone.
    const Node* line = findNode(providers, id + ".line");
    ASSERT_TRUE(line);
    EXPECT_FALSE(findNode(*line, id + ".name"));
}

// What assistive technology reads as the name of the control `id` of `view`.
std::string spokenName(const QWidget& view, const std::string& id) {
    auto* control = view.findChild<QWidget*>(QString::fromStdString(id));
    // A non-fatal check, since the fatal form cannot be used in a function that returns a value. A
    // missing control is reported with its id and then read as an empty name.
    EXPECT_NE(control, nullptr) << id;
    QAccessibleInterface* read = control ? QAccessible::queryAccessibleInterface(control) : nullptr;
    return read ? read->text(QAccessible::Name).toStdString() : std::string();
}

// A screen reader moving from button to button tells each row's button from its neighbours': a
// device's and a code's "Revoke", a saved command's "Check outcome" and a provider's "Inspect
// installation" are read with their words and what they act on.
TEST_F(AdministrationBoxesTest, EachRowsButtonIsReadWithWhatItActsOn) {
    // Two approved devices and two invitations, so each kind of row has a neighbour it could be
    // confused with. The invitations differ in their expiry, one day and seven days after `kNow`.
    auto shown = readout(
        {device(1, State::approved, CoreDevicePermission::control, 100, "Phone"),
         device(3, State::approved, CoreDevicePermission::view, 100, "Tablet")},
        {inviteEntry("00112233445566778899aabbccddeeff", static_cast<std::int64_t>(kNow) + 86'400),
         inviteEntry("ffeeddccbbaa99887766554433221100",
                     static_cast<std::int64_t>(kNow) + 7 * 86'400)});
    shown.relayStatus = relayStatus(false, false);
    shown.catalog.providers.resize(2);
    // The tuples hold pointers to the catalog entries, so the loop changes `shown` itself although
    // it iterates over copies. The provider is set along with the id because the agent in the
    // spoken label is derived from it.
    for (auto [entry, id, provider] :
         {std::tuple{&shown.catalog.providers[0], "claude", CoreSessionLaunch::Provider::claude},
          std::tuple{&shown.catalog.providers[1], "codex", CoreSessionLaunch::Provider::codex}}) {
        entry->id = id;
        entry->executableName = id;
        entry->provider = provider;
    }
    reloadWith(installed(), shown);

    const auto namesOf = [this](const std::vector<std::string>& ids) {
        std::vector<std::string> names;
        for (const std::string& id : ids)
            names.push_back(spokenName(*view_, id));
        return names;
    };
    // Takes its list by value so that sorting leaves the caller's order alone; the checks by index
    // depend on that order. After sorting, equal names are neighbours, so one adjacent search
    // finds a duplicate.
    const auto distinct = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    };
    show(devices());
    const auto revokes = namesOf({"devices.device." + keyText(1) + ".revoke",
                                  "devices.device." + keyText(3) + ".revoke",
                                  "devices.invitation.00112233445566778899aabbccddeeff.revoke",
                                  "devices.invitation.ffeeddccbbaa99887766554433221100.revoke"});
    EXPECT_EQ(revokes[0], "Revoke Phone");
    EXPECT_EQ(revokes[1], "Revoke Tablet");
    // The exact words for the invitations are left open: they have to differ from each other and
    // from the devices, and the loop below checks how they start.
    EXPECT_TRUE(distinct(revokes)) << revokes[2] << " / " << revokes[3];
    for (const std::string& name : revokes)
        EXPECT_TRUE(name.starts_with("Revoke")) << name;

    // Two saved commands of one kind, each for its own device.
    auto administration = page({2, 1});
    std::vector<CorePendingCommand> commands;
    std::vector<HostAdministrationIntent> intents;
    for (const std::uint8_t key : {1, 3}) {
        commands.push_back(command("device.revoke", CoreCommand::State::dispatched));
        // The intent takes the id of its command, which ties the two together, and its subject
        // picks the device. Key 1 therefore reads as "Phone" and key 3 as "Tablet".
        HostAdministrationIntent intent(commands.back().id, host(), Kind::revoke, json::Date{1});
        intent.subject = keyText(key);
        intents.push_back(std::move(intent));
    }
    // The content is built directly from these lists, without the controller, so its saved
    // commands play no part. The handlers are left empty because the names are read and nothing is
    // pressed.
    show(administrationNode(*HostAdministrationContent::of(administration, commands, intents, false,
                                                           std::nullopt, shown),
                            {}));
    const auto checks = namesOf({"administration.command." + commands[0].id.string() + ".check",
                                 "administration.command." + commands[1].id.string() + ".check"});
    EXPECT_EQ(checks[0], "Check outcome of Remove a device for Phone");
    EXPECT_EQ(checks[1], "Check outcome of Remove a device for Tablet");

    // Two codes made, which act on no device and show alike, are told apart by their place among
    // the rows that would read alike; a command of its own kind keeps its plain name.
    std::vector<CorePendingCommand> codes;
    for (int i = 0; i < 2; ++i)
        codes.push_back(command("device.invite", CoreCommand::State::dispatched));
    codes.push_back(commands[0]);
    // Only the removal's intent is passed, so the two invitations have nothing to name. The
    // numbering counts rows that would read alike, not the whole list: three rows give "1 of 2"
    // and "2 of 2" and leave the removal unnumbered.
    show(administrationNode(*HostAdministrationContent::of(page({3, 2, 1}), codes, {intents[0]},
                                                           false, std::nullopt, shown),
                            {}));
    const auto codeChecks = namesOf({"administration.command." + codes[0].id.string() + ".check",
                                     "administration.command." + codes[1].id.string() + ".check",
                                     "administration.command." + codes[2].id.string() + ".check"});
    EXPECT_EQ(codeChecks[0], "Check outcome of Make a code, 1 of 2");
    EXPECT_EQ(codeChecks[1], "Check outcome of Make a code, 2 of 2");
    EXPECT_EQ(codeChecks[2], "Check outcome of Remove a device for Phone");

    show(administration_.providers());
    const auto inspects =
        namesOf({"providers.provider.claude.inspect", "providers.provider.codex.inspect"});
    EXPECT_TRUE(distinct(inspects)) << inspects[0];
    for (const std::string& name : inspects)
        EXPECT_TRUE(name.starts_with("Inspect installation")) << name;
}

HostSetupReadout withSessions(int count) {
    return withRunningSessions(listed(), count);
}

// A stopped host reports no version, yet its record names the daemon it has: the one this
// application carries is not offered again as an update.
TEST_F(AdministrationBoxesTest, TheUpdateIsNotOfferedForTheCarriedDaemonOfAStoppedHost) {
    // The installed digest is compared with the binding's 64 'c' characters: the same digest means
    // no update is offered, while 64 'd' characters count as another daemon and bring the button
    // back.
    const struct {
        const char* name;
        std::string installedSHA256;
        bool offered;
    } cases[] = {{"carried daemon", std::string(64, 'c'), false},
                 {"another daemon", std::string(64, 'd'), true}};
    for (const auto& c : cases) {
        auto stopped = installed(false);
        // `std::get` throws if the inspection holds another alternative, so this relies on
        // `installed` returning the installed one.
        std::get<HostServiceInspection::Installed>(stopped.value)
            .snapshot.installation.binarySHA256 = c.installedSHA256;
        // A stopped host is not read: no readout, so no version.
        start(controller_.refresh());
        answerReload(stopped, listed().administration);
        ASSERT_FALSE(controller_.busy());
        ASSERT_FALSE(controller_.readout() && controller_.readout()->status) << c.name;
        show(administration_.maintenance());
        EXPECT_TRUE(button("maintenance.button.start")) << c.name;
        // The update button is looked up as a plain widget because its absence is the expected
        // result in the first case.
        EXPECT_EQ(view_->findChild<QWidget*>("maintenance.button.update") != nullptr, c.offered)
            << c.name;
        EXPECT_TRUE(button("maintenance.button.uninstall")) << c.name;
    }
    // Taken after the loop, so it shows the last case, the one with the update on offer.
    testing::saveScreenshot(*view_, "maintenance-stopped-other-daemon");
}

// A poll's refresh that runs while the stop confirmation is open leaves it pressable, and a
// press then is not dropped: the stop waits for the refresh to end and then runs.
TEST_F(AdministrationBoxesTest, AConfirmationPressedDuringAPollActsOnceThePollEnds) {
    reloadWith(installed(true), withSessions(1));
    show(administration_.maintenance());
    click("maintenance.button.stop");
    show(administration_.maintenance());
    ASSERT_TRUE(button("maintenance.confirmation.confirm")->isEnabled());

    // Started and deliberately left unanswered, which keeps the controller busy while the
    // confirmation is shown again and pressed.
    start(controller_.refresh());
    ASSERT_TRUE(controller_.busy());
    show(administration_.maintenance());
    ASSERT_TRUE(button("maintenance.confirmation.confirm")->isEnabled())
        << "a refresh turns the confirmation off";
    EXPECT_TRUE(view_->findChild<QWidget*>("maintenance.buttons")->isEnabled());
    click("maintenance.confirmation.confirm");
    settle();
    // The refresh's own call is still the latest one, which shows that the accepted press is
    // waiting.
    EXPECT_NE(service_->ops().back(), "maintain") << "nothing stops while the refresh runs";

    // Answering the refresh frees the controller, and the waiting stop then reaches the service
    // without another press.
    answerReload(installed(true), withSessions(1).administration, withSessions(1));
    ASSERT_EQ(service_->ops().back(), "maintain") << "the press was dropped";
    EXPECT_EQ(service_->calls.back().action, Maintenance::stop);
    EXPECT_TRUE(service_->calls.back().confirmed);
    answer(service_->maintains);
    // After the act the controller reads the host again. A stopped host gives no readout, so two
    // answers are enough to make it idle.
    answer(service_->inspections, installed(false));
    answer(service_->administrations, listed().administration);
    EXPECT_FALSE(controller_.busy());
}

// Goes through the stop twice, first cancelled and then confirmed, and then starts the host again
// to show the act that needs no question.
TEST_F(AdministrationBoxesTest, StopAsksFirstNamingItsSessionsAndStartActsAtOnce) {
    reloadWith(installed(true), withSessions(3));
    show(administration_.maintenance());
    testing::saveScreenshot(*view_, "maintenance-running");
    service_->calls.clear();
    click("maintenance.button.stop");
    // The first press changes only the binding's own state and sends one change notice, the cue
    // for the owner to show the box again with the confirmation.
    EXPECT_EQ(administration_.confirming(), Maintenance::stop);
    EXPECT_EQ(changes_, 1);
    EXPECT_TRUE(service_->calls.empty()) << "nothing starts before confirming";

    show(administration_.maintenance());
    testing::saveScreenshot(*view_, "maintenance-confirm-stop");
    // Session rows are numbered from zero, so three running sessions give the ids ending in 0, 1
    // and 2.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(view_->findChild<QWidget*>(
            QString::fromStdString("maintenance.confirmation.session." + std::to_string(i))));
    EXPECT_TRUE(view_->findChild<QWidget*>("maintenance.confirmation.heading"));
    click("maintenance.confirmation.cancel");
    EXPECT_FALSE(administration_.confirming());
    EXPECT_TRUE(service_->calls.empty()) << "cancelling starts nothing";

    show(administration_.maintenance());
    click("maintenance.button.stop");
    show(administration_.maintenance());
    click("maintenance.confirmation.confirm");
    EXPECT_FALSE(administration_.confirming());
    ASSERT_EQ(service_->ops(), std::vector<std::string>{"maintain"});
    EXPECT_EQ(service_->calls[0].action, Maintenance::stop);
    EXPECT_TRUE(service_->calls[0].confirmed);
    EXPECT_TRUE(controller_.busy());

    // The maintain call is still unanswered, so this shows the box in the middle of the act, with
    // its progress row and its buttons disabled.
    show(administration_.maintenance());
    testing::saveScreenshot(*view_, "maintenance-stopping");
    EXPECT_TRUE(view_->findChild<QWidget*>("maintenance.progress"));
    for (const char* id :
         {"maintenance.button.stop", "maintenance.button.update", "maintenance.button.uninstall"})
        EXPECT_FALSE(button(id)->isEnabled()) << id;
    answer(service_->maintains);
    answer(service_->inspections, installed(false));
    answer(service_->administrations, listed().administration);
    ASSERT_FALSE(controller_.busy()) << "a stopped host is not read";

    show(administration_.maintenance());
    EXPECT_FALSE(view_->findChild<QWidget*>("maintenance.progress"));
    service_->calls.clear();
    click("maintenance.button.start");
    EXPECT_FALSE(administration_.confirming()) << "start asks nothing";
    ASSERT_EQ(service_->ops(), std::vector<std::string>{"maintain"});
    EXPECT_EQ(service_->calls[0].action, Maintenance::start);
    // The service is told the act is confirmed although no question was shown: for a start the
    // press itself counts as the leave.
    EXPECT_TRUE(service_->calls[0].confirmed);
    answer(service_->maintains);
}

// An act started in boxes that then go away is carried to its end by the controller: the host
// starts, and the controller reads it again, with nothing left showing it.
TEST_F(AdministrationBoxesTest, AnActStartedInBoxesThatGoRunsToItsEnd) {
    // The controller is shared here, unlike the fixture's, and the binding receives both a
    // reference and the shared pointer. The weak pointer lets the test see when the controller is
    // destroyed without keeping it alive itself.
    auto owned = std::make_shared<HostSetupController>(service_, clock_);
    std::weak_ptr<HostSetupController> watched = owned;
    auto boxes = std::make_unique<HostAdministrationBinding>(
        *owned, io_.get_executor(), "1.2.0", std::string(64, 'c'),
        [](const CoreProviderInstallation&) { return std::string("Installed"); }, nullptr, owned);
    start(owned->refresh());
    answerReload(installed(false), listed().administration);
    ASSERT_FALSE(owned->busy());
    show(boxes->maintenance());
    service_->calls.clear();
    click("maintenance.button.start");
    ASSERT_EQ(service_->ops(), std::vector<std::string>{"maintain"});
    ASSERT_TRUE(owned->busy());

    // Drops the view, the binding and the test's own pointer, so whatever still holds the
    // controller afterwards must be the running act.
    view_.reset();
    boxes.reset();
    owned.reset();
    settle();
    ASSERT_FALSE(watched.expired()) << "the act holds its controller";
    answer(service_->maintains);
    answer(service_->inspections, installed(true));
    // The calls were cleared before the press, so this one inspection cannot come from the first
    // refresh.
    EXPECT_EQ(calls("inspect"), 1) << "the controller read the host after the act";
    answer(service_->administrations, listed().administration);
    answer(service_->readouts, listed());
    // The readout was the last pending answer. With it the act finishes and releases the final
    // shared pointer.
    EXPECT_TRUE(watched.expired()) << "let go once the act ended";
}

TEST_F(AdministrationBoxesTest, MaintenanceButtonsFollowTheInstallation) {
    // The name serves as both the trace label and the screenshot's file name, and `buttons` lists
    // the expected ids in the order they appear.
    struct Case {
        const char* name;
        HostServiceInspection inspection;
        std::vector<std::string> buttons;
    };
    const std::vector<Case> cases = {
        {"maintenance-absent", absent(), {}},
        {"maintenance-update-pending",
         installed(true, true),
         {"maintenance.button.completeUpdate", "maintenance.button.recover"}},
        {"maintenance-attention", attention(), {"maintenance.button.recover"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        start(controller_.refresh());
        answer(service_->inspections, c.inspection);
        answer(service_->administrations, page({}));
        // Not every state here has to lead to a readout request, so one is answered only if it is
        // pending.
        if (!service_->readouts.empty())
            answer(service_->readouts, listed());
        show(administration_.maintenance());
        // Collecting the ids of all button nodes checks for extra buttons as well as missing ones,
        // and comparing the lists also fixes their order. An absent host must therefore show no
        // button at all.
        std::vector<std::string> shown;
        for (const Node* node : allNodes(view_->node()))
            if (node->role == NodeRole::Button)
                shown.push_back(node->id);
        EXPECT_EQ(shown, c.buttons);
        EXPECT_FALSE(testing::saveScreenshot(*view_, c.name).empty());
    }
    // The attention case ran last and is still loaded, so its recover button is there to press.
    show(administration_.maintenance());
    click("maintenance.button.recover");
    EXPECT_EQ(administration_.confirming(), Maintenance::recover) << "recovering asks first";
}

// The arguments of `relayStatus` step through the stages: none for unknown, then not upgraded,
// upgraded but waiting, upgraded and ready, and with a third `true` also retired. Each status goes
// through a full reload, so the box is built from the controller's readout.
TEST_F(AdministrationBoxesTest, ScreenshotsOfTheRelayUpgradeStages) {
    auto shown = listed();
    const std::vector<std::pair<const char*, std::optional<CoreRelayStatus>>> stages = {
        {"relay-upgrade-unknown", std::nullopt},
        {"relay-upgrade-offer", relayStatus(false, false)},
        {"relay-upgrade-waiting", relayStatus(true, false)},
        {"relay-upgrade-ready", relayStatus(true, true)},
        {"relay-upgrade-retired", relayStatus(true, true, true)}};
    for (const auto& [name, status] : stages) {
        shown.relayStatus = status;
        reloadWith(installed(), shown);
        show(administration_.relayUpgrade());
        EXPECT_FALSE(testing::saveScreenshot(*view_, name).empty()) << name;
    }
    // The loop ended on the retired stage, which has no retirement button, so the ready status is
    // loaded again before pressing it.
    shown.relayStatus = relayStatus(true, true);
    reloadWith(installed(), shown);
    show(administration_.relayUpgrade());
    click("relayUpgrade.retire");
    ASSERT_TRUE(controller_.review());
    EXPECT_EQ(controller_.review()->kind, Kind::retireLegacyRelay);
    show(*administration_.review());
    EXPECT_FALSE(testing::saveScreenshot(*view_, "review-retire").empty());
}

} // namespace
} // namespace pelko::app
