#pragma once

// The model behind the onboarding: which step shows, the access the next device gets, the
// device whose denial waits for confirmation, the device just approved with the access it was
// given, and the one celebrated during the approval hold. It derives the host service's state
// from the setup controller's inspection and the device waiting for approval from its readout,
// computes the pairing words of a device and the access it would be given, and carries out
// install, start, invite, approve and deny through the controller.
// It owns no connection, file or timer; the approval hold waits on the injected clock.
//
//   HostOnboardingFlow flow(controller, accounts, HostOnboardingFlow::Install{relay, push},
//                           HostOnboardingFlow::Stage::running, clock);
//   co_spawn(main, flow.makeInvitation(), detached);
//   if (auto device = flow.pendingDevice()) show(flow.pairingWords(*device));
//
// Confined to the main executor. `working` is a flag for the screens, not a lock: two
// operations may overlap; the controller's `busy` keeps its work to one at a time.

#include "core-client/devices/device_entry.h"
#include "core-client/devices/device_permission.h"
#include "core/async/clock.h"
#include "core/async/observable.h"
#include "core/async/task_context.h"
#include "host-installation/setup_controller/host_accounts_controlling.h"
#include "host-installation/setup_controller/host_setup_controller.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// The host service as the onboarding's running step sees it.
struct HostSetupInstallState {
    enum class Case { failed, checking, absent, running, stopped };

    Case state = Case::checking;
    // The inspection's message, for `failed` only.
    std::string message;

    static HostSetupInstallState failed(std::string message) {
        return {Case::failed, std::move(message)};
    }
    static HostSetupInstallState of(Case state) { return {state, {}}; }

    friend bool operator==(const HostSetupInstallState&, const HostSetupInstallState&) = default;
};

class HostOnboardingFlow {
  public:
    enum class Stage { running, agents, addDevice, done };
    enum class Field {
        stage,
        permission,
        confirmingDeny,
        approvedName,
        approvedPermission,
        working,
        approving
    };

    // The install defaults of the carried payload.
    struct Install {
        std::string relay;
        std::optional<std::string> pushURL;
    };

    static constexpr std::chrono::milliseconds kApprovalHold{1100};

    HostOnboardingFlow(std::shared_ptr<HostSetupController> controller,
                       std::shared_ptr<HostAccountsControlling> accounts,
                       std::optional<Install> install, Stage stage, async::Clock& clock);

    Stage stage() const { return stage_; }
    void setStage(Stage stage);
    CoreDevicePermission permission() const { return permission_; }
    void setPermission(CoreDevicePermission permission);
    // The lower-case hexadecimal key of the device whose denial waits for confirmation.
    const std::optional<std::string>& confirmingDeny() const { return confirmingDeny_; }
    void setConfirmingDeny(std::optional<std::string> key);
    // The name of the device this flow approved last; never cleared.
    const std::optional<std::string>& approvedName() const { return approvedName_; }
    // The access given to that device; never cleared either.
    const std::optional<CoreDevicePermission>& approvedPermission() const {
        return approvedPermission_;
    }
    bool working() const { return working_; }
    // The key of the device during the approval hold.
    const std::optional<std::string>& approving() const { return approving_; }

    const std::shared_ptr<HostSetupController>& controller() const { return controller_; }
    const std::shared_ptr<HostAccountsControlling>& accounts() const { return accounts_; }
    const std::optional<Install>& install() const { return install_; }
    std::chrono::nanoseconds approvalHold() const { return approvalHold_; }
    void setApprovalHold(std::chrono::nanoseconds hold) { approvalHold_ = hold; }

    // Told once per change of a field; an equal value tells no one.
    [[nodiscard]] async::Subscription observe(std::function<void(const Field&)> callback) {
        return observers_.add(std::move(callback));
    }

    HostSetupInstallState installState() const;
    // The pending device created first; the first listed wins a tie.
    std::optional<CoreDeviceEntry> pendingDevice() const;
    // The access `device` gets when approved now: the chosen access, held to the device's
    // ceiling.
    CoreDevicePermission grantFor(const CoreDeviceEntry& device) const;
    // Never fails: words that cannot be made are logged and read as none.
    std::vector<std::string> pairingWords(const CoreDeviceEntry& device) const;

    async::Awaitable<void> installService();
    async::Awaitable<void> startService();
    async::Awaitable<void> makeInvitation();
    async::Awaitable<void> approveDevice(CoreDeviceEntry device);
    async::Awaitable<void> denyDevice(CoreDeviceEntry device);

  private:
    void setWorking(bool working);
    void setApprovedName(std::optional<std::string> name);
    void setApprovedPermission(std::optional<CoreDevicePermission> permission);
    void setApproving(std::optional<std::string> key);

    Stage stage_ = Stage::running;
    CoreDevicePermission permission_ = CoreDevicePermission::control;
    std::optional<std::string> confirmingDeny_;
    std::optional<std::string> approvedName_;
    std::optional<CoreDevicePermission> approvedPermission_;
    bool working_ = false;
    std::optional<std::string> approving_;
    std::shared_ptr<HostSetupController> controller_;
    std::shared_ptr<HostAccountsControlling> accounts_;
    std::optional<Install> install_;
    std::chrono::nanoseconds approvalHold_ = kApprovalHold;
    async::Clock& clock_;
    async::ObserverList<Field> observers_;
};

} // namespace pelko
