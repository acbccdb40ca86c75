// The main road through the window, offscreen, in a temporary home: the application is built from
// a resource folder whose HostPayload carries the stand-in, under the fake systemctl. The
// onboarding installs and starts the host, skips the agents, makes a code, a device answers, its
// pairing words are those of the two keys, it is approved, and after the hold and Done the
// dashboard lists it. A second start opens the dashboard. Every screen is saved as a screenshot.
// A device given view only is told on the approval and done screens only that it sees the
// sessions.
// Beside the stopped original, the dashboard's replacement box creates and starts a replacement
// whose own root view opens bound to its socket.

#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_section_view.h"
#include "app/design_system/qr_code_matrix.h"
#include "app/foundation/testing/light_and_dark_palettes.h"
#include "app/shell/host_replacement_root_view.h"
#include "app/shell/tests/host_setup_app_road_fixture.h"
#include "core/channel/core_direct_wire.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>
#include <sodium.h>

namespace pelko::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Stage = HostOnboardingFlow::Stage;

class HostSetupAppMainRoadTest : public road_test::HostSetupAppRoadFixture {};

TEST_F(HostSetupAppMainRoadTest, OnboardingPairsTheFirstDeviceThenTheDashboardOpens) {
    start();
    ASSERT_TRUE(rootView().onboarding());
    EXPECT_EQ(rootView().onboarding()->flow().stage(), Stage::running);

    press("onboarding.running.install", "road-1-running-absent");
    press("onboarding.running.continue", "road-2-running");
    EXPECT_EQ(fakes_.runningProcesses().size(), 1u);
    // The agents step lists the host's accounts once they are read.
    ASSERT_TRUE(waitFor(
        "the agents step's accounts list",
        [&] { return findNode(rootView().onboarding()->node(), "accounts.list") != nullptr; },
        30s));
    press("onboarding.agents.skip", "road-3-agents");
    press("onboarding.add.make", "road-4-add-device");

    // The code screen; a device answers the code and the polling finds it.
    ASSERT_TRUE(waitFor(
        "the code screen's Copy link", [&] { return find("onboarding.code.copy"); }, 30s));
    testing::saveScreenshot(*window_, "road-5-code", 760);
    ASSERT_TRUE(controller().invitation());
    // The code on screen is the invitation's link, drawn module by module.
    auto* code = window_->findChild<QLabel*>("onboarding.code.qr");
    ASSERT_NE(code, nullptr);
    const auto matrix = QrCodeMatrix::encode(controller().invitation()->link());
    ASSERT_TRUE(matrix);
    const int module = code->property("pelkoQrModulePixels").toInt();
    ASSERT_GT(module, 0);
    EXPECT_EQ(code->pixmap().width(), matrix->side() * module);
    // In the middle of its step.
    auto* codeStep = window_->findChild<QWidget*>("onboarding.code");
    ASSERT_NE(codeStep, nullptr);
    EXPECT_NEAR(code->mapTo(codeStep, code->rect().center()).x(), codeStep->rect().center().x(), 1);
    const std::string key = enroll(*controller().invitation(), "control");
    ASSERT_TRUE(waitFor(
        "the approval screen of the device that answered",
        [&] { return find("onboarding.approve.confirm"); }, 30s));
    auto& flow = rootView().onboarding()->flow();
    const auto pending = flow.pendingDevice();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->id(), key);
    const auto expected = CorePairingWords::words(controller().readout()->identity.publicKey,
                                                  pending->status.publicKey);
    const std::vector<std::string> words(expected.begin(), expected.end());
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(flow.pairingWords(*pending), words);
    auto* firstWord = window_->findChild<QLabel*>("onboarding.approve.words.0");
    if (firstWord) {
        EXPECT_NE(firstWord->text().toStdString().find(words.front()), std::string::npos);
    }

    // Approve; during the hold the approval screen stays, with its badge.
    press("onboarding.approve.confirm", "road-6-approve");
    ASSERT_TRUE(waitFor(
        "the approval hold", [&] { return flow.approving().has_value(); }, 30s));
    EXPECT_TRUE(find("onboarding.approve.confirm")) << "the approval screen during the hold";
    EXPECT_TRUE(findNode(rootView().onboarding()->node(), "onboarding.approve.art.badge"));
    testing::saveScreenshot(*window_, "road-7-hold", 760);

    press("onboarding.done.finish", "road-8-done");
    ASSERT_TRUE(
        waitFor("the dashboard after Done", [&] { return rootView().dashboard() != nullptr; }));
    EXPECT_EQ(defaults().boolean(HostRootView::kOnboardedKey), true);
    ASSERT_TRUE(waitFor(
        "the dashboard's row of the approved device",
        [&] {
            return window_->findChild<QLabel*>(
                QString::fromStdString("devices.device." + key + ".state"));
        },
        30s));
    // The dashboard opens with the keyboard on its first control, in sight, so the first Tab
    // goes on from there.
    testing::OffscreenApplication::drainEvents();
    QWidget* keyboard = window_->focusWidget();
    ASSERT_TRUE(keyboard) << "no control holds the keyboard";
    HostSetupView* dashboard = rootView().dashboard();
    EXPECT_TRUE(dashboard->widget()->isAncestorOf(keyboard)) << testing::focusName(keyboard);
    EXPECT_TRUE(keyboard->focusPolicy() & Qt::TabFocus) << testing::focusName(keyboard);
    EXPECT_TRUE(dashboard->viewport()->rect().contains(
        QRect(keyboard->mapTo(dashboard->viewport(), QPoint(0, 0)), keyboard->size())))
        << testing::focusName(keyboard);
    const auto& devices = controller().readout()->inventory.devices;
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().status.state, CoreDeviceStatus::State::approved);
    // The dashboard's accounts section, in its place.
    auto* accounts =
        dynamic_cast<HostAccountsSectionView*>(window_->findChild<QWidget*>("root.accounts"));
    ASSERT_NE(accounts, nullptr);
    ASSERT_TRUE(waitFor(
        "the dashboard's accounts list",
        [&] { return findNode(accounts->node(), "accounts.list") != nullptr; }, 30s));
    EXPECT_TRUE(accounts->isVisible());
    // The providers' installations are the host readout's.
    ASSERT_TRUE(controller().readout());
    EXPECT_EQ(accounts->catalog(), controller().readout()->catalog);
    testing::saveScreenshot(*window_, "road-9-dashboard", 760);

    // A second start opens the dashboard.
    closeApp();
    start();
    EXPECT_TRUE(rootView().dashboard());
    EXPECT_FALSE(rootView().onboarding());
    // Without the onboarding the window opens at its own size, and the filled dashboard fits it.
    EXPECT_EQ(window_->size(),
              QSize(PelkoHostSetupApp::kWindowWidth, PelkoHostSetupApp::kWindowHeight));
    ASSERT_TRUE(waitFor(
        "the dashboard's readout", [&] { return controller().readout().has_value(); }, 30s));
    testing::OffscreenApplication::drainEvents();
    expectScreenFits("dashboard after a second start");
    // The sections the host's readout brings above the control the keyboard went to when the
    // window opened leave the column at its head.
    QWidget* opened = window_->focusWidget();
    ASSERT_TRUE(opened) << "no control holds the keyboard";
    EXPECT_TRUE(opened->focusPolicy() & Qt::TabFocus) << testing::focusName(opened);
    EXPECT_EQ(rootView().dashboard()->verticalScrollBar()->value(), 0)
        << "opened scrolled down, the keyboard on " << testing::focusName(opened);

    bool ended = false;
    boost::asio::co_spawn(main_.get_executor(),
                          controller().maintain(HostSetupMaintenance::uninstall, true),
                          [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(waitFor(
        "the uninstall's end", [&] { return ended; }, 30s));
}

// The owner picks "View only" before making the code. The approval screen then tells only that
// the device will see the sessions, nothing of sending prompts, approvals or voice, and after the
// approval the done screen only that it can see them; the host lists the device as viewing.
// The approval screen is shot in the light palette and in the one Qt's KDE theme makes of Breeze
// Dark.
TEST_F(HostSetupAppMainRoadTest, AViewOnlyDeviceIsToldOnlyThatItWillSeeTheSessions) {
    start();
    ASSERT_TRUE(rootView().onboarding());
    press("onboarding.running.install", "");
    press("onboarding.running.continue", "");
    press("onboarding.agents.skip", "");
    auto& flow = rootView().onboarding()->flow();
    ASSERT_TRUE(waitFor(
        "the access choice", [&] { return find("onboarding.add.make") != nullptr; }, 30s));
    // Whatever button the choice is drawn with, it is pressed as the owner presses it.
    auto* viewOnly = window_->findChild<QAbstractButton*>("onboarding.add.access.picker.view");
    ASSERT_NE(viewOnly, nullptr);
    viewOnly->click();
    ASSERT_TRUE(waitFor("View only chosen",
                        [&] { return flow.permission() == CoreDevicePermission::view; }));
    press("onboarding.add.make", "");
    ASSERT_TRUE(waitFor(
        "the code screen's Copy link", [&] { return find("onboarding.code.copy"); }, 30s));
    ASSERT_TRUE(controller().invitation());
    EXPECT_EQ(controller().invitation()->permission(), CoreDevicePermission::view);
    const std::string key = enroll(*controller().invitation(), "view");
    ASSERT_TRUE(waitFor(
        "the approval screen of the device that answered",
        [&] { return find("onboarding.approve.confirm"); }, 30s));

    // Nothing the screen shows or speaks promises more than seeing the sessions.
    const auto words = [](QWidget& root) {
        std::string all;
        for (QLabel* label : root.findChildren<QLabel*>())
            if (label->isVisible())
                all +=
                    label->text().toStdString() + " " + label->accessibleName().toStdString() + " ";
        return all;
    };
    const auto promisesOnlySight = [&](const std::string& screen, const std::string& sentence) {
        const std::string shown = words(*window_);
        EXPECT_NE(shown.find(sentence), std::string::npos) << screen << ": " << shown;
        for (const char* promise : {"send", "steer", "prompt", "voice"})
            EXPECT_EQ(shown.find(promise), std::string::npos) << screen << ": " << promise;
    };
    promisesOnlySight("approval", "It will see your sessions.");
    for (const auto& [look, palette] : {std::pair{"light", QApplication::palette()},
                                        std::pair{"kde-dark", testing::kdeBreezeDarkPalette()}}) {
        testing::ScopedPalette scoped(palette);
        rootView().onboarding()->redraw();
        testing::OffscreenApplication::drainEvents();
        EXPECT_TRUE(testing::saveAsShown(*window_, std::string("road-view-only-approve-") + look));
    }
    rootView().onboarding()->redraw();

    press("onboarding.approve.confirm", "");
    // Shot once the done screen has faded in over the picture of the step before it.
    ASSERT_TRUE(waitFor(
        "the done screen, settled",
        [&] {
            if (!find("onboarding.done.finish"))
                return false;
            for (QWidget* widget : window_->findChildren<QWidget*>())
                if (widget->graphicsEffect() || widget->objectName().endsWith(".leaving") ||
                    widget->objectName().endsWith(".moving"))
                    return false;
            return true;
        },
        30s));
    promisesOnlySight("done", "It can now see your sessions.");
    EXPECT_TRUE(testing::saveAsShown(*window_, "road-view-only-done"));
    const auto& devices = controller().readout()->inventory.devices;
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices.front().id(), key);
    EXPECT_EQ(devices.front().status.permission, CoreDevicePermission::view);
}

TEST_F(HostSetupAppMainRoadTest, WithoutAConnectedRelayNoCodeIsOffered) {
    fs::remove(control() / "relay.json");
    start();
    press("onboarding.running.install", "");
    press("onboarding.running.continue", "");
    press("onboarding.agents.skip", "");
    ASSERT_TRUE(waitFor(
        "the add-device step with the host's readout",
        [&] { return find("onboarding.add.make") && controller().readout().has_value(); }, 30s));
    testing::OffscreenApplication::drainEvents();
    EXPECT_FALSE(controller().readout()->relayPairing().ready());
    EXPECT_FALSE(find("onboarding.add.make")->isEnabled());
    auto* relay = window_->findChild<QLabel*>("onboarding.add.relay.value");
    ASSERT_NE(relay, nullptr);
    EXPECT_EQ(relay->text().toStdString(), "Connecting…");
    testing::saveScreenshot(*window_, "road-relay-not-connected", 760);
}

TEST_F(HostSetupAppMainRoadTest, TheReplacementBoxOpensTheReplacementsOwnRootView) {
    defaults().set(HostRootView::kOnboardedKey, true);
    start();
    ASSERT_TRUE(rootView().dashboard());
    const std::string relay = app_->composition()->payload.relay;
    ASSERT_TRUE(waitFor(
        "the first inspection", [&] { return controller().inspection() && !controller().busy(); },
        30s));
    run([&] { return controller().install(relay, std::nullopt); });
    ASSERT_EQ(fakes_.runningProcesses().size(), 1u) << controller().errorDetails().value_or("");
    ASSERT_FALSE(controller().error()) << controller().errorDetails().value_or("");
    run([&] { return controller().maintain(HostSetupMaintenance::stop, true); });
    ASSERT_FALSE(controller().error()) << controller().errorDetails().value_or("");
    EXPECT_TRUE(fakes_.runningProcesses().empty()) << "the original is stopped";

    auto* box = dynamic_cast<HostReplacementView*>(rootView().dashboard()->replacement());
    ASSERT_TRUE(box);
    auto& replacements = *app_->composition()->replacement;
    const auto state = [&]() -> const HostReplacementController::State& {
        return replacements.state();
    };
    ASSERT_TRUE(waitFor(
        "the replacements' first load", [&] { return !state().busy; }, 30s));
    box->findChild<QPushButton*>("replacement.create")->click();
    ASSERT_TRUE(waitFor(
        "the replacement's creation sheet",
        [&] { return box->sheet() != nullptr || (state().error && !state().busy); }, 60s));
    ASSERT_TRUE(box->sheet()) << state().errorDetails.value_or("");
    auto* confirm = box->sheet()->findChild<QPushButton*>("replacementSheet.confirm");
    ASSERT_TRUE(confirm);
    confirm->click();
    ASSERT_TRUE(waitFor(
        "the replacement ready", [&] { return replacementSettled(state()); }, 60s));
    ASSERT_FALSE(state().error) << state().errorDetails.value_or("");
    const HostReplacementRecord ready = state().records.front();
    ASSERT_TRUE(ready.creation && ready.creation->host);
    testing::saveScreenshot(*window_, "road-replacement-ready", 760);

    const QString open =
        QString::fromStdString("replacement.row." + ready.id.string() + ".primary");
    ASSERT_TRUE(waitFor("the replacement row's Open", [&] {
        auto* button = box->findChild<QPushButton*>(open);
        return button && button->isEnabled() && !state().busy;
    }));
    box->findChild<QPushButton*>(open)->click();
    ASSERT_TRUE(box->setupSheet());
    HostReplacementRootView* root = nullptr;
    ASSERT_TRUE(waitFor("the replacement's own root view", [&] {
        return (root = HostReplacementRootView::in(*box->setupSheet())) != nullptr;
    }));
    // Its own root view, over its own service: the replacement's socket answers as the fresh host.
    const auto& composition = root->composition();
    EXPECT_FALSE(composition.updater);
    EXPECT_EQ(composition.configuration, ready.configuration());
    auto& replacement = *composition.controller;
    ASSERT_TRUE(waitFor(
        "the replacement's readout",
        [&] { return replacement.readout().has_value() && !replacement.busy(); }, 30s))
        << replacement.errorDetails().value_or("");
    EXPECT_EQ(replacement.readout()->identity.hostID.text(), *ready.creation->host);
    EXPECT_NE(replacement.readout()->identity.hostID.text(),
              controller().readout() ? controller().readout()->identity.hostID.text() : "");
    ASSERT_TRUE(root->root()->dashboard());
    testing::saveScreenshot(*box->setupSheet(), "road-replacement-setup", 760);

    box->setupSheet()->findChild<QPushButton*>("replacementSetup.done")->click();
    EXPECT_FALSE(box->setupSheet());
    testing::OffscreenApplication::drainEvents();
}

} // namespace
} // namespace pelko::app
