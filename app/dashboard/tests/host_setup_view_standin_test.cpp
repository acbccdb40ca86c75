// The dashboard offscreen against the stand-in host under the fake systemctl, in a temporary
// home, pressing its widgets the way an owner would: the install form installs and starts the
// host; a pending device is revoked through the review and its receipt is listed, and "Check
// outcome" reads it again without sending the revocation again; stop, through its confirmation,
// shows the host stopped, and start brings it back.

#include "app/dashboard/host_setup_view.h"
#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "core/platform/strings_table.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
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
        view_.reset();
        testing::OffscreenApplication::drainEvents();
        StandinSetupFixture::TearDown();
    }

    QPushButton* find(const std::string& id) {
        return view_->findChild<QPushButton*>(QString::fromStdString(id));
    }
    std::string textOf(const std::string& id) {
        auto* label = view_->findChild<QLabel*>(QString::fromStdString(id));
        return label ? label->text().toStdString() : std::string();
    }
    // Presses the button once the controller is idle; a button that starts a controller
    // operation is waited for until the controller has been busy and is idle again.
    void press(const std::string& id, bool starts = true) {
        ASSERT_TRUE(testing::processEventsUntil([&] {
            return !controller_->busy() && find(id) && find(id)->isEnabled();
        })) << id
            << " never became pressable";
        find(id)->click();
        if (!starts)
            return;
        ASSERT_TRUE(testing::processEventsUntil([&] { return controller_->busy(); }, 5s))
            << id << " started nothing";
        ASSERT_TRUE(testing::processEventsUntil([&] { return !controller_->busy(); }, 30s));
    }
    void expectNoError() {
        EXPECT_FALSE(controller_->error())
            << *controller_->error() << " / " << controller_->errorDetails().value_or("");
    }

    QtMainContext main_;
    std::shared_ptr<HostSetupController> controller_ =
        std::make_shared<HostSetupController>(service(), async::SystemClock::shared());
    HostSetupPayload payload_ = [] {
        HostSetupPayload payload;
        payload.version = "1.0.0";
        payload.build = 1;
        payload.relay = "https://relay.invalid";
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
    press("devices.device." + key + ".revoke", false);
    ASSERT_TRUE(find("review.confirm"));
    EXPECT_TRUE(controller_->review());
    testing::saveScreenshot(*view_->widget(), "dashboard-standin-review", 760);
    recordRequests();
    press("review.confirm");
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
    testing::saveScreenshot(*view_->widget(), "dashboard-standin-running", 760);

    // Stop asks first; confirming stops the host, start brings it back.
    press("maintenance.button.stop", false);
    ASSERT_TRUE(find("maintenance.confirmation.confirm"));
    press("maintenance.confirmation.confirm");
    expectNoError();
    EXPECT_EQ(textOf("dashboard.installed.state.text"), "Host service stopped");
    testing::saveScreenshot(*view_->widget(), "dashboard-standin-stopped", 760);
    press("maintenance.button.start");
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
