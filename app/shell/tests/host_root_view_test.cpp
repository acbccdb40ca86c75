// The root view on a virtual clock over a scripted setup service: which screen the window opens
// on, finishing the onboarding, the 2-second polling while the owner waits, and the foreground
// marks; and the polling predicate as a table.

#include "app/design_system/pelko_design_system.h"
#include "app/foundation/qt_main_executor.h"
#include "app/foundation/testing/offscreen_harness.h"
#include "app/shell/host_root_polling.h"
#include "app/shell/host_root_view.h"
#include "core/base/tests/temp_dir.h"
#include "host-installation/setup_controller/tests/fake_host_setup_service.h"

#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace pelko::app {
namespace {

using namespace setup_controller_test;
using namespace std::chrono_literals;
using State = CoreDeviceStatus::State;

TEST(HostRootPolling, PollsWhileTheOwnerWaits) {
    const auto none = std::optional<HostServiceInspection>();
    const auto running = std::optional(installed(true));
    const auto stopped = std::optional(installed(false));
    const auto missing = std::optional(absent());
    const auto quiet = std::optional(readout({device(1, State::approved)}));
    const auto waitingDevice =
        std::optional(readout({device(1, State::approved), device(2, State::pending)}));
    const auto noReadout = std::optional<HostSetupReadout>();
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

class HostRootViewTest : public ::testing::Test {
  protected:
    HostRootViewTest() { registerDesignSystem(renderer_); }
    void TearDown() override {
        root_.reset();
        for (int i = 0; i < 20; ++i) {
            service_->endAll();
            testing::OffscreenApplication::drainEvents();
        }
    }

    platform::UserDefaults defaults() const {
        return platform::UserDefaults(temp_.path() / "defaults.json");
    }
    void open() {
        root_ = std::make_unique<HostRootView>(renderer_,
                                               HostRootView::Inputs{.composition = composition_,
                                                                    .main = main_.get_executor(),
                                                                    .clock = clock_,
                                                                    .activity = activity_,
                                                                    .defaults = defaults(),
                                                                    .pasteboard = pasteboard_,
                                                                    .opener = opener_,
                                                                    .computerName = "Test Mac"});
        root_->resize(760, 820);
        root_->show();
        settle();
    }
    // Answers every read waiting: the host is absent.
    void settle() {
        for (int round = 0; round < 10; ++round) {
            testing::OffscreenApplication::drainEvents();
            while (!service_->inspections.empty()) {
                service_->inspections.front()->resume(absent());
                service_->inspections.pop_front();
            }
            while (!service_->administrations.empty()) {
                service_->administrations.front()->resume(page({}));
                service_->administrations.pop_front();
            }
        }
    }
    long count(const std::string& op) const {
        const auto ops = service_->ops();
        return std::count(ops.begin(), ops.end(), op);
    }
    void tick() {
        clock_.advance(HostRootView::kPollInterval);
        settle();
    }

    QtMainContext main_;
    test_support::TempDir temp_;
    async::VirtualClock clock_;
    std::shared_ptr<FakeSetupService> service_ = std::make_shared<FakeSetupService>();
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
};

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
    EXPECT_EQ(defaults().boolean(HostRootView::kOnboardedKey), true);
    EXPECT_TRUE(root_->onboarded());
    EXPECT_FALSE(root_->onboarding());
    ASSERT_TRUE(root_->dashboard());

    // The next start opens the dashboard.
    root_.reset();
    settle();
    open();
    EXPECT_TRUE(root_->dashboard());
    EXPECT_FALSE(root_->onboarding());
}

TEST_F(HostRootViewTest, PollsEveryTwoSecondsOnlyWhileTheOwnerWaits) {
    struct Case {
        std::string name;
        bool onboarded;
        long inspectsAfterThreeTicks;
    } cases[] = {{"onboarding, host absent", false, 4}, {"finished, host absent", true, 1}};
    for (const auto& c : cases) {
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

TEST_F(HostRootViewTest, TheAddDeviceSheetStartsAFreshFlowAtAddDevice) {
    defaults().set(HostRootView::kOnboardedKey, true);
    open();
    ASSERT_TRUE(root_->dashboard());
    for (int round = 0; round < 2; ++round) {
        root_->openAddDevice();
        settle();
        ASSERT_TRUE(root_->sheet());
        EXPECT_TRUE(root_->adding());
        EXPECT_EQ(root_->sheet()->flow().stage(), HostOnboardingFlow::Stage::addDevice);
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

} // namespace
} // namespace pelko::app
