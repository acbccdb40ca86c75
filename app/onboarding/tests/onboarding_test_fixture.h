/*
 * Tests run a real HostOnboardingFlow and HostSetupController and steer them from two sides: by
 * setting plain fields on FakeAccounts, and by answering the calls the setup service has received.
 * The inputs handed to a step share the fixture's flow and pasteboard, and their callbacks lead
 * back into the fixture, so what a step does can be read from its members afterwards.
 */
#pragma once

// The onboarding tests' setting: a flow over a scripted setup service and accounts controller,
// and helpers that read a step's tree.

#include "app/onboarding/host_onboarding_steps.h"
#include "core/async/one_shot.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <gtest/gtest.h>

namespace pelko::app::onboarding_test {

using namespace test_support;
using Stage = HostOnboardingFlow::Stage;
using InstallCase = HostSetupInstallState::Case;
using State = CoreDeviceStatus::State;

// The getters read the public fields directly, so a test's change shows at the next read. load()
// leaves the snapshot, busy flag and errors alone; a test that wants a load to bring accounts sets
// snapshot_ itself.
class FakeAccounts final : public HostAccountsControlling {
  public:
    const std::optional<CoreProviderAccountsSnapshot>& snapshot() const override {
        return snapshot_;
    }
    bool busy() const override { return busy_; }
    const std::optional<std::string>& error() const override { return error_; }
    std::optional<std::string> errorAccount() const override { return errorAccount_; }
    const std::optional<std::string>& signingIn() const override { return signingIn_; }
    async::Awaitable<void> load() override {
        // Counted before anything can throw or wait, so failed and held loads are included. A set
        // loadFailure wins over holdLoads.
        ++loads;
        if (loadFailure)
            std::rethrow_exception(loadFailure);
        if (!holdLoads)
            co_return;
        // Held until its task ends it: a load that is let go counts as ended.
        auto held = std::make_shared<async::OneShot<bool>>();
        // The coroutine's own `held` keeps the wait alive, so this weak pointer expires once the
        // load ends. A second held load replaces it, leaving the first out of reach from here.
        heldLoad = held;
        try {
            co_await held->wait();
        } catch (const Cancelled&) {
            // Rethrown after counting so that the awaiting task still sees a cancellation, not a
            // normal return.
            ++loadsCancelled;
            throw;
        }
    }

    std::optional<CoreProviderAccountsSnapshot> snapshot_;
    bool busy_ = false;
    std::optional<std::string> error_;
    std::optional<std::string> errorAccount_;
    std::optional<std::string> signingIn_;
    int loads = 0;
    // Thrown by load(), as a failure no step words.
    std::exception_ptr loadFailure;
    // When set, each load waits until it is cancelled or `heldLoad` is resumed.
    bool holdLoads = false;
    std::weak_ptr<async::OneShot<bool>> heldLoad;
    int loadsCancelled = 0;
};

// Reads only the direct children of the "<step id>.actions" node, in display order. A step without
// that node gives an empty list, the same as one holding nothing but spacers.
inline std::vector<std::string> actionIDs(const Node& step) {
    std::vector<std::string> ids;
    if (const Node* actions = findNode(step, step.id + ".actions"))
        for (const auto& child : actions->children)
            if (child.role != NodeRole::Spacer)
                ids.push_back(child.id);
    return ids;
}
inline std::string textOf(const Node& root, const std::string& id) {
    const Node* node = findNode(root, id);
    // The placeholder lets a failed comparison name the absent id instead of dereferencing null.
    return node ? node->text : "<missing " + id + ">";
}

class OnboardingTestBase : public SetupTestBase {
  protected:
    // The callbacks capture `this`, so they must not be called after the fixture is gone.
    HostOnboardingInputs inputs() {
        return {.flow = flow_,
                .pasteboard = pasteboard_,
                .spawn = [this](async::Awaitable<void> op) { start(std::move(op)); },
                .finish = [this] { ++finished_; },
                .now = json::Date::now(),
                .computerName = std::nullopt,
                .accountsList = {}};
    }
    void refreshWith(HostServiceInspection inspection,
                     std::optional<HostSetupReadout> shown = std::nullopt) {
        // The refresh must be started first, since the answers below are for the calls it makes,
        // in this order. The administrations page is always empty, and without `shown` no readout
        // is answered.
        start(controller_->refresh());
        answer(service_->inspections, std::move(inspection));
        answer(service_->administrations, page({}));
        if (shown)
            answer(service_->readouts, std::move(*shown));
    }

    // Members are initialised in declaration order, so controller_ and accounts_ must stay above
    // flow_, which is constructed from them.
    std::shared_ptr<HostSetupController> controller_ =
        std::make_shared<HostSetupController>(service_, clock_);
    std::shared_ptr<FakeAccounts> accounts_ = std::make_shared<FakeAccounts>();
    HostOnboardingFlow flow_{controller_, accounts_,
                             HostOnboardingFlow::Install{"https://relay.invalid", std::nullopt},
                             Stage::running, clock_};
    MemoryPasteboard pasteboard_;
    int finished_ = 0;
};

} // namespace pelko::app::onboarding_test
