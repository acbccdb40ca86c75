// The dashboard offscreen against the stand-in host under the fake systemctl, in a temporary
// home, pressing its widgets the way an owner would: the install form installs and starts the
// host; a pending device is revoked through the review and its receipt is listed, and "Check
// outcome" reads it again without sending the revocation again; stop, through its confirmation,
// shows the host stopped, and start brings it back.

#include "app/dashboard/host_setup_view.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core/bytes/byte_helpers.h"
#include "core/files/atomic_file.h"
#include "core/platform/strings_table.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest/QTest>
#include <algorithm>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using namespace std::chrono_literals;

class HostSetupViewStandinTest : public test_support::StandinSetupFixture {
  protected:
    // As on the desktop the screenshots show: the texts name this computer with Linux's word.
    platform::ScopedThisDeviceWord word_{"computer"};
    void TearDown() override {
        startWatch_ = {};
        view_.reset();
        testing::OffscreenApplication::drainEvents();
        StandinSetupFixture::TearDown();
    }

    QPushButton* find(const std::string& id) {
        return view_->findChild<QPushButton*>(QString::fromStdString(id));
    }
    std::string textOf(const std::string& id) {
        auto* label = view_->findChild<QLabel*>(QString::fromStdString(id));
        // As it is read: without the breaks a long word (a key) was given for the layout.
        return label ? label->accessibleName().isEmpty() ? label->text().toStdString()
                                                         : label->accessibleName().toStdString()
                     : std::string();
    }
    // Presses the button once the controller is idle; a button that starts a controller
    // operation is waited for until the controller has been busy and is idle again.
    void press(const std::string& id, bool starts = true) {
        ASSERT_TRUE(testing::processEventsUntil([&] {
            return !controller_->busy() && find(id) && find(id)->isEnabled();
        })) << id
            << " never became pressable";
        const auto started = watchStart();
        find(id)->click();
        if (!starts)
            return;
        waitForOperation(id, *started);
    }
    // Whether the controller has become busy since the call: a quick operation may start and end
    // within one pass of the event loop, where a look at busy() alone would miss it.
    std::shared_ptr<bool> watchStart() {
        auto started = std::make_shared<bool>(false);
        startWatch_ =
            controller_->observe([this, started](const HostSetupController::Field& field) {
                if (field == HostSetupController::Field::busy && controller_->busy())
                    *started = true;
            });
        return started;
    }
    void waitForOperation(const std::string& id, const bool& started) {
        ASSERT_TRUE(testing::processEventsUntil([&] { return started; }, 5s))
            << id << " started nothing";
        ASSERT_TRUE(testing::processEventsUntil([&] { return !controller_->busy(); }, 30s));
    }
    async::Subscription startWatch_;
    // Presses the button from the keyboard, as an owner tabbing to it would, so the focus is
    // where the press came from; then waits as press() does.
    void pressFromKeyboard(const std::string& id, Qt::Key key, bool starts = true) {
        ASSERT_TRUE(testing::processEventsUntil([&] {
            return !controller_->busy() && find(id) && find(id)->isEnabled();
        })) << id
            << " never became pressable";
        QPushButton* button = find(id);
        view_->ensureWidgetVisible(button);
        button->setFocus(Qt::TabFocusReason);
        const auto started = watchStart();
        QTest::keyClick(button, key);
        if (!starts)
            return;
        waitForOperation(id, *started);
    }
    // The window as it is, at its own size and scroll position (saveScreenshot lays it out at
    // its preferred size instead, and takes it off the screen).
    void saveWindow(const char* name) {
        testing::OffscreenApplication::drainEvents();
        EXPECT_TRUE(testing::saveAsShown(*view_, name));
    }
    QWidget* widget(const std::string& id) {
        return view_->findChild<QWidget*>(QString::fromStdString(id));
    }
    bool inViewport(const std::string& id) {
        QWidget* shown = widget(id);
        if (shown == nullptr)
            return false;
        const QRect rect(shown->mapTo(view_->viewport(), QPoint(0, 0)), shown->size());
        return view_->viewport()->rect().contains(rect);
    }
    // Whether the keyboard focus is on `id` or inside it.
    bool focusIn(const std::string& id) {
        QWidget* focused = QApplication::focusWidget();
        QWidget* place = widget(id);
        return focused && place && (focused == place || place->isAncestorOf(focused));
    }
    // Every button of the dashboard is the design system's capsule, as wide as its label.
    void expectCapsulesOnly() {
        const auto buttons = view_->widget()->findChildren<QPushButton*>();
        ASSERT_FALSE(buttons.empty());
        for (QPushButton* button : buttons) {
            if (!button->isVisibleTo(view_.get()))
                continue;
            EXPECT_TRUE(button->property("pelkoCapsule").isValid())
                << button->objectName().toStdString() << " is a bare push button";
            EXPECT_LE(button->width(), kCapsuleMaxWidth) << button->objectName().toStdString();
        }
    }
    void expectNoError() {
        EXPECT_FALSE(controller_->error())
            << *controller_->error() << " / " << controller_->errorDetails().value_or("");
    }

    QtMainContext main_;
    std::shared_ptr<HostSetupController> controller_ =
        std::make_shared<HostSetupController>(service(), async::SystemClock::shared());
    // As a loaded payload does, it names the digest of the daemon the service installs.
    HostSetupPayload payload_ = [this] {
        HostSetupPayload payload;
        payload.version = "1.0.0";
        payload.build = 1;
        payload.relay = "https://relay.invalid";
        payload.binarySHA256 =
            coreHexString(CoreDigest::sha256(files::readChecked(this->payload())));
        return payload;
    }();
    NodeRenderer renderer_ = [] {
        NodeRenderer renderer;
        registerDesignSystem(renderer);
        return renderer;
    }();
    MemoryPasteboard pasteboard_;
    RecordingURLOpener opener_;
    std::unique_ptr<HostSetupView> view_;
};

TEST_F(HostSetupViewStandinTest, InstallRevokeCheckStopAndStart) {
    view_ = std::make_unique<HostSetupView>(renderer_,
                                            HostSetupView::Inputs{.payload = payload_,
                                                                  .controller = *controller_,
                                                                  .updater = nullptr,
                                                                  .main = main_.get_executor(),
                                                                  .pasteboard = pasteboard_,
                                                                  .opener = opener_,
                                                                  .addDevice = [] {},
                                                                  .accounts = nullptr,
                                                                  .stateWords = {},
                                                                  .computerName = "Test computer",
                                                                  .locale = "en_US",
                                                                  .now = {}});
    view_->resize(760, 820);
    view_->show();

    // Install and start: the form the absent host shows.
    press("dashboard.status.refresh");
    ASSERT_TRUE(view_->findChild<QLineEdit*>("dashboard.install.relay"));
    press("dashboard.install.submit");
    expectNoError();
    press("dashboard.status.refresh");
    expectNoError();
    EXPECT_EQ(textOf("dashboard.installed.state.text"), "Host service running");
    ASSERT_TRUE(controller_->readout());
    EXPECT_EQ(fakes_.runningProcesses().size(), 1u);

    // A device answers an invitation and waits; revoking it goes through the review.
    controller_->prepareInvite(CoreDevicePermission::control);
    press("review.confirm");
    expectNoError();
    ASSERT_TRUE(controller_->invitation());
    const std::string key = enroll(*controller_->invitation(), "control");
    press("dashboard.status.refresh");
    ASSERT_TRUE(find("devices.device." + key + ".revoke"));
    // In a small window, from the keyboard: the review that opens (a device's removal, which
    // cannot be undone) offers the focus to its safe choice, in sight, so neither Return nor
    // Space removes the device by itself; Escape cancels.
    view_->resize(900, 600);
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    pressFromKeyboard("devices.device." + key + ".revoke", Qt::Key_Space, false);
    ASSERT_TRUE(find("review.confirm"));
    EXPECT_TRUE(controller_->review());
    EXPECT_TRUE(find("review.cancel")->hasFocus());
    EXPECT_TRUE(testing::processEventsUntil([&] { return inViewport("review.cancel"); }));
    EXPECT_EQ(find("review.cancel")->property("pelkoCapsule").toString(), "secondary");
    testing::saveScreenshot(*view_->widget(), "dashboard-standin-review", 760);
    saveWindow("dashboard-standin-review-900x600");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(testing::processEventsUntil([&] { return !controller_->review(); }))
        << "Escape cancels the review";
    pressFromKeyboard("devices.device." + key + ".revoke", Qt::Key_Space, false);
    ASSERT_TRUE(find("review.confirm"));
    recordRequests();
    pressFromKeyboard("review.confirm", Qt::Key_Return);
    expectNoError();
    auto sent = requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "device.revoke"), 1);

    // Its receipt is listed; checking reads it again and sends nothing again.
    const auto revocation = std::find_if(
        controller_->commands().begin(), controller_->commands().end(),
        [](const CorePendingCommand& command) { return command.operation == "device.revoke"; });
    ASSERT_NE(revocation, controller_->commands().end());
    const std::string row = "administration.command." + revocation->id.string();
    EXPECT_EQ(textOf(row + ".title"), "Remove a device");
    EXPECT_EQ(textOf(row + ".subject"), key);
    EXPECT_FALSE(textOf(row + ".lifecycle").empty());
    recordRequests();
    press(row + ".check");
    expectNoError();
    sent = requests();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "device.revoke"), 0)
        << "checking never sends the command again";
    EXPECT_EQ(textOf("devices.device." + key + ".state"), "Access removed");
    EXPECT_EQ(textOf(row + ".checked"),
              "Checked just now. The host's receipt says what is shown above.")
        << "the check shows what it read";
    testing::saveScreenshot(*view_->widget(), "dashboard-standin-running", 760);
    expectCapsulesOnly();
    view_->resize(1600, 1000);
    testing::OffscreenApplication::drainEvents();
    expectCapsulesOnly();
    saveWindow("dashboard-standin-running-1600x1000");
    view_->resize(900, 600);
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));

    // Stop asks first, its confirmation in sight with the focus on its safe choice: Return
    // there cancels, as Space does, and stops nothing. Escape cancels it as well, and the section
    // stays in sight with the focus in it rather than the column jumping away.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Space}) {
        pressFromKeyboard("maintenance.button.stop", Qt::Key_Space, false);
        ASSERT_TRUE(find("maintenance.confirmation.confirm"));
        EXPECT_TRUE(find("maintenance.confirmation.cancel")->hasFocus())
            << testing::focusName(QApplication::focusWidget());
        EXPECT_TRUE(testing::processEventsUntil(
            [&] { return inViewport("maintenance.confirmation.cancel"); }));
        QTest::keyClick(QApplication::focusWidget(), key);
        ASSERT_TRUE(testing::processEventsUntil([&] {
            return find("maintenance.confirmation.confirm") == nullptr;
        })) << "the safe choice cancels";
        EXPECT_FALSE(controller_->busy()) << "and stops nothing";
        EXPECT_TRUE(find("maintenance.button.stop")->hasFocus()) << "back on the stop button";
    }
    EXPECT_EQ(textOf("dashboard.installed.state.text"), "Host service running");
    pressFromKeyboard("maintenance.button.stop", Qt::Key_Space, false);
    ASSERT_TRUE(find("maintenance.confirmation.confirm"));
    saveWindow("dashboard-standin-confirm-stop-900x600");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(testing::processEventsUntil(
        [&] { return find("maintenance.confirmation.confirm") == nullptr; }));
    EXPECT_TRUE(focusIn("maintenance")) << testing::focusName(QApplication::focusWidget());
    EXPECT_TRUE(testing::processEventsUntil([&] { return inViewport("maintenance.buttons"); }));
    // Return confirms; when the host has stopped the section and its result are still in sight.
    pressFromKeyboard("maintenance.button.stop", Qt::Key_Space, false);
    ASSERT_TRUE(find("maintenance.confirmation.confirm"));
    pressFromKeyboard("maintenance.confirmation.confirm", Qt::Key_Return);
    expectNoError();
    EXPECT_EQ(textOf("dashboard.installed.state.text"), "Host service stopped");
    // The stopped host reports no version, yet it has the daemon this application carries.
    EXPECT_FALSE(find("maintenance.button.update"));
    EXPECT_TRUE(focusIn("maintenance")) << testing::focusName(QApplication::focusWidget());
    EXPECT_TRUE(testing::processEventsUntil([&] { return inViewport("maintenance.buttons"); }));
    saveWindow("dashboard-standin-stopped-900x600");
    view_->resize(760, 820);
    testing::saveScreenshot(*view_->widget(), "dashboard-standin-stopped", 760);
    view_->resize(900, 600);
    view_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view_.get()));
    // Start from the keyboard: the running host's sections above grow, yet the section stands
    // where it stood, and the button that took Start's place has the focus, rather than the page
    // scrolling away.
    const auto place = [&](const char* id) {
        testing::OffscreenApplication::drainEvents();
        return widget(id)->mapTo(view_->viewport(), QPoint(0, 0)).y();
    };
    // Pressed where the owner sees the whole section: one cut by the window's edge is scrolled
    // whole into view when the keyboard passes to it, which is not the page moving away.
    view_->ensureWidgetVisible(widget("maintenance"), 24, 24);
    const int before = place("maintenance");
    pressFromKeyboard("maintenance.button.start", Qt::Key_Space);
    ASSERT_TRUE(focusIn("maintenance.button.stop"))
        << testing::focusName(QApplication::focusWidget());
    EXPECT_EQ(place("maintenance"), before);
    EXPECT_TRUE(inViewport("maintenance.button.stop"));
    saveWindow("dashboard-standin-started-900x600");
    // At the window's least size nothing scrolls sideways, and every label is whole.
    view_->resize(620, 540);
    testing::OffscreenApplication::drainEvents();
    EXPECT_FALSE(view_->horizontalScrollBar()->isVisible());
    view_->ensureWidgetVisible(widget("maintenance"));
    saveWindow("dashboard-standin-started-620x540");
    expectNoError();
    EXPECT_EQ(textOf("dashboard.installed.state.text"), "Host service running");

    bool ended = false;
    boost::asio::co_spawn(main_.get_executor(),
                          controller_->maintain(HostSetupMaintenance::uninstall, true),
                          [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }, 30s));
    ended = false;
    boost::asio::co_spawn(main_.get_executor(), controller_->enterBackground(),
                          [&](std::exception_ptr) { ended = true; });
    ASSERT_TRUE(testing::processEventsUntil([&] { return ended; }, 30s));
}

} // namespace
} // namespace pelko::app
