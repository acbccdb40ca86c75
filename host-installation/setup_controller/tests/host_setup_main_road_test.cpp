// The main road below the views: the real setup service installs the stand-in under the fake
// systemctl in a temporary home, and the onboarding flow with the setup and accounts controllers,
// on a main executor the test runs, take it from install through the agents step to an approved
// device.

#include "core/channel/core_direct_wire.h"
#include "host-installation/accounts/host_accounts_controller.h"
#include "host-installation/setup/testing/standin_setup_fixture.h"
#include "host-installation/setup_controller/host_onboarding_flow.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

namespace asio = boost::asio;
using Stage = HostOnboardingFlow::Stage;

// Coroutines on main_ advance while runUntil turns it, so the test thread decides when controller
// work progresses.
class HostSetupMainRoadTest : public test_support::StandinSetupFixture {
  protected:
    // The service gets real time here, before the test body calls service(); the approval hold has
    // its own virtual clock instead.
    HostSetupMainRoadTest() { serviceClock_ = &async::SystemClock::shared(); }

    // Starts `operation` on the main executor; the flag tells when it has ended.
    std::shared_ptr<bool> spawn(async::Awaitable<void> operation) {
        // The completion handler keeps its own reference to the flag, so the flag outlives the
        // caller's copy. It is set whether the coroutine returns or throws, and the exception is
        // dropped, so tests look at controller->error() for the outcome.
        auto ended = std::make_shared<bool>(false);
        asio::co_spawn(main_, std::move(operation), [ended](std::exception_ptr) { *ended = true; });
        return ended;
    }
    // Runs the main executor until `condition` holds.
    template <class Condition> void runUntil(Condition condition) {
        // The limit uses real time, so a condition that does not come true fails the test after
        // about 30 seconds instead of hanging it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition() && std::chrono::steady_clock::now() < deadline) {
            // An io_context that has run out of work stays stopped, and run_one_for would then
            // return at once without running handlers posted later.
            main_.restart();
            // At most one handler runs per turn, and the wait is capped at 20 ms, so the condition
            // is looked at again even when no handler arrives.
            main_.run_one_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(condition()) << "the main executor did not get there";
    }
    void run(async::Awaitable<void> operation) {
        auto ended = spawn(std::move(operation));
        runUntil([&] { return *ended; });
    }

    asio::io_context main_;
    // This clock moves when the test advances it, so the approval hold lasts until the test ends
    // it.
    async::VirtualClock holdClock_;
};

TEST_F(HostSetupMainRoadTest, InstallInviteApproveAndDone) {
    auto setup = service();
    auto controller = std::make_shared<HostSetupController>(setup, async::SystemClock::shared());
    auto accounts = std::make_shared<HostAccountsController>(setup, HostAccountsTiming::standard());
    // The .invalid domain is reserved and resolves to no real host, so the address cannot reach a
    // real Relay.
    HostOnboardingFlow flow(controller, accounts,
                            HostOnboardingFlow::Install{"https://relay.invalid", std::nullopt},
                            Stage::running, holdClock_);

    run(controller->refresh());
    EXPECT_EQ(flow.installState(), HostSetupInstallState::of(HostSetupInstallState::Case::absent));

    run(flow.installService());
    // The streamed dereference is evaluated when the expectation fails, which is exactly when an
    // error is present.
    EXPECT_FALSE(controller->error())
        << *controller->error() << " / " << controller->errorDetails().value_or("");
    EXPECT_EQ(controller->message(), "Host installed. It starts when you log in and remains "
                                     "available while this Mac is awake.");
    // The state is read afresh from the host before the flow is expected to show it as running.
    run(controller->refresh());
    EXPECT_EQ(flow.installState(), HostSetupInstallState::of(HostSetupInstallState::Case::running));
    ASSERT_TRUE(controller->connected());
    EXPECT_TRUE(controller->canInvite());

    flow.setStage(Stage::agents);
    // The agents step reads the host's accounts through the same service.
    run(flow.accounts()->load());
    EXPECT_FALSE(flow.accounts()->error()) << *flow.accounts()->error();
    // A present snapshot with no rows means the accounts were read and there are none, unlike a
    // load that gave nothing.
    ASSERT_TRUE(flow.accounts()->snapshot());
    EXPECT_FALSE(flow.accounts()->busy());
    EXPECT_TRUE(accounts->rows(HostAccountProvider::claude).empty());
    flow.setStage(Stage::addDevice);
    run(flow.makeInvitation());
    // This and the next check are fatal because enroll dereferences the invitation.
    ASSERT_FALSE(controller->error())
        << *controller->error() << " / " << controller->errorDetails().value_or("");
    ASSERT_TRUE(controller->invitation());
    EXPECT_FALSE(flow.pendingDevice());

    const std::string key = enroll(*controller->invitation(), "control");
    run(controller->refresh());
    const auto pending = flow.pendingDevice();
    ASSERT_TRUE(pending);
    EXPECT_EQ(pending->id(), key);
    // The host's key goes first and the device's second; the flow must arrive at the same words
    // from the same pair.
    const auto expected = CorePairingWords::words(controller->readout()->identity.publicKey,
                                                  pending->status.publicKey);
    EXPECT_EQ(flow.pairingWords(*pending),
              std::vector<std::string>(expected.begin(), expected.end()));

    // The approval hold waits on its own clock.
    auto approved = spawn(flow.approveDevice(*pending));
    // The second half ends the wait as soon as approval has failed, so the error is reported
    // without using up the 30 seconds.
    runUntil(
        [&] { return flow.approving().has_value() || (!flow.working() && controller->error()); });
    ASSERT_FALSE(controller->error()) << *controller->error();
    EXPECT_EQ(flow.approving(), key);
    EXPECT_EQ(flow.approvedName(), "Phone");
    EXPECT_EQ(controller->readout()->inventory.devices.at(0).status.state,
              CoreDeviceStatus::State::approved);
    // The flow has sent two commands by now, the invitation and the approval.
    EXPECT_EQ(controller->commands().size(), 2u);
    // The device is already approved on the host, yet the stage stays put until the hold runs out.
    EXPECT_EQ(flow.stage(), Stage::addDevice);
    holdClock_.advance(HostOnboardingFlow::kApprovalHold);
    runUntil([&] { return *approved; });
    EXPECT_EQ(flow.stage(), Stage::done);
    EXPECT_FALSE(flow.approving());

    run(controller->maintain(HostSetupMaintenance::uninstall, true));
    EXPECT_FALSE(controller->error()) << *controller->error();
    // The state is absent again right after uninstalling, with no separate refresh in the test.
    EXPECT_EQ(flow.installState(), HostSetupInstallState::of(HostSetupInstallState::Case::absent));
    run(controller->enterBackground());
}

} // namespace
} // namespace pelko
