#pragma once

// The sheet in which devices are enrolled for a newly published host key: which host and which
// new key are meant, the devices, the review and the saved administration commands of a setup
// controller of its own (its service carries the reviewed trust context, so the invitations and
// approvals it prepares are for that key), the controller's error, and the refresh and close
// buttons. While the application is active the controller refreshes at once and then every two
// seconds on the given clock; in the background it does not, and the controller leaves the
// foreground. Closing the sheet ends the loop and sends its controller to the background; the
// dashboard's own controllers are not touched.
//
//   HostTrustPairingBinding sheet(context, serviceWithContext, clock, main, application,
//                               {.addDevice = openAddDevice, .dismiss = closeSheet,
//                                .changed = redraw});
//   sheet.open();
//   view.setNode(sheet.node(wording));
//
// Confined to the main executor.

#include "app/administration_views/host_administration_binding.h"
#include "app/foundation/app_tasks.h"
#include "app/foundation/platform_services.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/accounts/host_accounts_controller.h"

#include <chrono>
#include <functional>
#include <memory>

namespace pelko::app {

class HostTrustPairingBinding {
  public:
    static constexpr std::chrono::seconds kRefreshInterval{2};

    struct Hooks {
        // The devices box's add button: the window shows the onboarding's add-device flow over
        // controller() (the flow belongs to the window).
        std::function<void()> addDevice;
        // "Close": the presenter removes the sheet (after close() ran).
        std::function<void()> dismiss;
        // The sheet's own state changed (the controller's changes come through its observers).
        std::function<void()> changed;
    };

    // `accountsService` (the same service, for the add-device flow) gets an accounts controller of
    // the sheet's own with the standard timing; none: no accounts controller.
    HostTrustPairingBinding(CoreTrustContext context, std::shared_ptr<HostSetupServing> service,
                            async::Clock& clock, async::MainExecutor main,
                            ApplicationState& application, Hooks hooks,
                            std::shared_ptr<CoreProviderAccountsService> accountsService = nullptr);
    ~HostTrustPairingBinding();
    HostTrustPairingBinding(const HostTrustPairingBinding&) = delete;
    HostTrustPairingBinding& operator=(const HostTrustPairingBinding&) = delete;

    // The sheet appears: follows the application's activity from now on.
    void open();
    // The sheet goes away: the loop ends (a pending sleep at once) and the controller leaves the
    // foreground. Idempotent.
    void close();

    Node node(const HostDevicesContent::Wording& wording);

    // The new key as lower-case hexadecimal, two digits per byte.
    static std::string keyLine(const CoreTrustContext& context);

    HostSetupController& controller() { return *controller_; }
    // The sheet's own controllers, for the add-device flow.
    const std::shared_ptr<HostSetupController>& sharedController() const { return controller_; }
    const std::shared_ptr<HostAccountsController>& accounts() const { return accounts_; }
    const CoreTrustContext& context() const { return context_; }
    bool adding() const { return adding_; }
    // The add-device flow finished or was cancelled.
    void finishAdding();
    bool refreshing() const { return loop_.valid() && !loop_.isDone(); }

  private:
    void follow(ApplicationActivity activity);
    void stopLoop();
    // Runs `operation` of the controller, which stays alive until it ends.
    void start(async::Awaitable<void> (HostSetupController::*operation)());
    static async::Awaitable<void> refreshLoop(std::shared_ptr<HostSetupController> controller,
                                              async::Clock& clock,
                                              std::shared_ptr<const bool> running);

    CoreTrustContext context_;
    async::Clock& clock_;
    async::MainExecutor main_;
    ApplicationState& application_;
    Hooks hooks_;
    std::shared_ptr<HostSetupController> controller_;
    std::shared_ptr<HostAccountsController> accounts_;
    HostAdministrationBinding administration_;
    async::Subscription activity_;
    async::TaskHandle<void> loop_;
    // Cleared when the loop is stopped: a refresh cut short by the cancellation returns normally,
    // and the loop must not sleep again after it.
    std::shared_ptr<bool> running_;
    bool open_ = false;
    bool adding_ = false;
    AppTasks tasks_;
};

} // namespace pelko::app
