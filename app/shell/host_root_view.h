#pragma once

// The content of the application's window: the onboarding until it is finished (remembered under
// "PelkoHostOnboarded" in the user defaults), the dashboard after, and the add-device onboarding
// as a sheet over the dashboard. While the application is active it marks the setup controller
// in the foreground, refreshes it at once and then ticks every 2 seconds: each tick drops an
// expired invitation and refreshes while the owner waits for the host (needsPolling).
//
//   HostRootView root(renderer, {.composition = composition, .main = main.get_executor(),
//                                .clock = clock, .activity = activity, .defaults = defaults,
//                                .pasteboard = pasteboard, .opener = opener});

#include "app/accounts_views/host_accounts_binding.h"
#include "app/dashboard/host_setup_view.h"
#include "app/foundation/app_tasks.h"
#include "app/foundation/qt_platform_services.h"
#include "app/onboarding/host_onboarding_view.h"
#include "app/replacement_views/host_replacement_view.h"
#include "app/shell/host_setup_composition.h"
#include "app/shell/host_trust_pairing_window.h"
#include "core/async/task.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <vector>

namespace pelko::app {

class HostRootView : public QWidget {
  public:
    static constexpr std::string_view kOnboardedKey = "PelkoHostOnboarded";
    static constexpr std::chrono::seconds kPollInterval{2};

    struct Inputs {
        HostSetupComposition& composition;
        async::MainExecutor main;
        // The polling tick, the toast's timer and the approval hold run on it.
        async::Clock& clock;
        ApplicationState& activity;
        platform::UserDefaults defaults;
        Pasteboard& pasteboard;
        URLOpener& opener;
        std::optional<std::string> computerName = std::nullopt;
        // Shown without following the application's phase (no foreground or background mark,
        // refresh or polling) until `start`.
        bool held = false;
        // Asked once, after the view appears, whether the application should offer to move
        // itself into Applications, given its display name; none: the platform's own check,
        // which decides there is nothing to move outside macOS.
        std::function<void(std::string_view displayName)> launchCheck = {};
    };
    static constexpr std::string_view kDisplayName = "Pelko Host";

    HostRootView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent = nullptr);
    ~HostRootView() override;

    // Follows the application's phase from now on, and asks the launch-location check; once.
    void start();
    bool onboarded() const { return onboarded_; }
    bool adding() const { return adding_; }
    HostOnboardingView* onboarding() const { return onboarding_; }
    HostSetupView* dashboard() const { return dashboard_; }
    HostOnboardingView* sheet() const { return sheet_ ? sheetView_.data() : nullptr; }
    QDialog* sheetWindow() const { return sheet_; }

    // The dashboard's add-device action: opens the sheet with a fresh flow.
    void openAddDevice();
    bool needsPolling() const;

    // The host-key panel's "Manage devices for this key…": the pairing sheet of that key over
    // services of its own (none while one shows, or without the composition's pairing services).
    void openPairing(const CoreTrustContext& context);
    HostTrustPairingWindow* pairing() const { return pairing_; }

  private:
    std::shared_ptr<HostOnboardingFlow> newFlow(HostOnboardingFlow::Stage stage) const;
    std::unique_ptr<HostOnboardingView> onboardingView(std::shared_ptr<HostOnboardingFlow> flow,
                                                       std::function<void()> finish,
                                                       QWidget* parent);
    std::unique_ptr<HostOnboardingView>
    onboardingView(std::shared_ptr<HostOnboardingFlow> flow,
                   std::shared_ptr<HostAccountsController> accounts, std::function<void()> finish,
                   QWidget* parent);
    void showOnboarding();
    void showDashboard();
    void hostReplaced();
    void hostAnswered();
    QWidget* replacementBox();
    QWidget* replacementRoot(const HostReplacementSetupPlan& plan);
    void finishOnboarding();
    void closeAddDevice();
    void phaseChanged(ApplicationActivity activity);
    async::Awaitable<void> followPhase(ApplicationActivity activity, std::uint64_t generation);
    void stopPolling();
    static async::Awaitable<void> leaveForeground(std::weak_ptr<HostSetupController> controller);
    void checkLaunchLocation();

    // The accounts list of the agents step and the dashboard's accounts section, both drawn
    // through one binding to the composition's accounts controller (none without one).
    struct OnboardingAccounts;
    std::function<std::optional<Node>()>
    onboardingAccountsList(std::shared_ptr<std::function<void()>> redraw) const;
    QWidget* dashboardAccounts();

    const NodeRenderer& renderer_;
    Inputs inputs_;
    bool onboarded_ = false;
    bool adding_ = false;
    HostOnboardingView* onboarding_ = nullptr;
    HostSetupView* dashboard_ = nullptr;
    QPointer<QDialog> sheet_;
    QPointer<HostOnboardingView> sheetView_;
    QPointer<HostTrustPairingWindow> pairing_;
    std::uint64_t phaseGeneration_ = 0;
    // The current phase's loop; cancelled when the phase changes or the view goes, so its sleep
    // does not outlive the view.
    async::TaskHandle<void> polling_;
    // The loop's operations, and those the onboarding's steps start, each holding what it works
    // on until it ends: a step's operation outlives its step and its sheet, not the window.
    AppTasks operations_{inputs_.main};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    async::Subscription activitySeen_;
    // The replacements' compositions whose sheets have closed.
    std::shared_ptr<std::vector<std::shared_ptr<HostSetupComposition>>> retired_ =
        std::make_shared<std::vector<std::shared_ptr<HostSetupComposition>>>();

    // Accounts (see onboardingAccountsList and dashboardAccounts).
    std::shared_ptr<HostAccountsBinding> accountsBinding_;
    NoHaptics accountsHaptics_;
    QtReduceMotion accountsReduceMotion_;
    async::Subscription dashboardAccountsSeen_;
    async::Subscription dashboardCatalogSeen_;
    async::Subscription hostAnswersSeen_;
};

} // namespace pelko::app
