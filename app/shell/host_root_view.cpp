#include "app/shell/host_root_view.h"

#include "app/accounts_views/host_accounts_list.h"
#include "app/accounts_views/host_accounts_section_view.h"
#include "app/onboarding/onboarding_texts.h"
#include "app/shell/host_replacement_root_view.h"
#include "app/shell/host_root_polling.h"
#include "core-client/install_prompt/mac_app_install_prompt.h"

#include <QVBoxLayout>
#include <boost/asio/post.hpp>

namespace pelko::app {

using Stage = HostOnboardingFlow::Stage;

HostRootView::HostRootView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent)
    : QWidget(parent), renderer_(renderer), inputs_(std::move(inputs)) {
    setObjectName("root");
    if (inputs_.composition.accounts) {
        accountsBinding_ =
            std::make_shared<HostAccountsBinding>(inputs_.composition.accounts, inputs_.main);
        hostAnswersSeen_ = inputs_.composition.controller->observe(
            [this](const HostSetupController::Field& field) {
                if (field == HostSetupController::Field::busy)
                    hostAnswered();
            });
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    try {
        onboarded_ = inputs_.defaults.boolean(kOnboardedKey).value_or(false);
    } catch (...) {
        onboarded_ = false; // an unreadable value counts as not finished
    }
    if (onboarded_)
        showDashboard();
    else
        showOnboarding();
    if (!inputs_.held)
        start();
}

void HostRootView::start() {
    if (activitySeen_.active())
        return;
    activitySeen_ =
        inputs_.activity.observe([this](ApplicationActivity activity) { phaseChanged(activity); });
    // The window is being shown, so its first check and polling start now, whatever the
    // activity says: a window opened behind another one, or on a desktop without a window
    // manager, may never be activated. Later changes of the activity stop and resume the polling.
    phaseChanged(ApplicationActivity::active);
    checkLaunchLocation();
}

// Posted, so the first frame is drawn before the check looks at where the program lies; it may
// show a modal alert and block while it moves the application.
void HostRootView::checkLaunchLocation() {
    boost::asio::post(inputs_.main, [check = inputs_.launchCheck, alive = alive_] {
        if (!*alive)
            return;
        if (check) {
            check(kDisplayName);
            return;
        }
        MacAppInstallPrompt::System system = MacAppInstallPrompt::System::current();
        MacAppInstallPrompt::run(kDisplayName, system);
    });
}

HostRootView::~HostRootView() {
    *alive_ = false;
    hostAnswersSeen_.cancel();
    ++phaseGeneration_;
    stopPolling();
    if (sheet_)
        delete sheet_.data();
    if (pairing_)
        delete pairing_.data();
    AppTasks::detach(inputs_.main, leaveForeground(inputs_.composition.controller));
}

// Whatever still owns the controller when this runs; after the composition has gone there is no
// connection left to close.
async::Awaitable<void> HostRootView::leaveForeground(std::weak_ptr<HostSetupController> weak) {
    if (auto controller = weak.lock())
        co_await controller->enterBackground();
}

std::shared_ptr<HostOnboardingFlow> HostRootView::newFlow(Stage stage) const {
    const auto& payload = inputs_.composition.payload;
    return std::make_shared<HostOnboardingFlow>(
        inputs_.composition.controller, inputs_.composition.accounts,
        HostOnboardingFlow::Install{payload.relay, payload.pushURL}, stage, inputs_.clock);
}

std::unique_ptr<HostOnboardingView>
HostRootView::onboardingView(std::shared_ptr<HostOnboardingFlow> flow, std::function<void()> finish,
                             QWidget* parent) {
    return onboardingView(std::move(flow), inputs_.composition.accounts, std::move(finish), parent);
}

// The accounts list is the window's own; another flow's accounts (the pairing sheet's) get none,
// and their flow starts past the agents step anyway.
std::unique_ptr<HostOnboardingView>
HostRootView::onboardingView(std::shared_ptr<HostOnboardingFlow> flow,
                             std::shared_ptr<HostAccountsController> accounts,
                             std::function<void()> finish, QWidget* parent) {
    const bool windowAccounts = accounts == inputs_.composition.accounts;
    auto redraw = std::make_shared<std::function<void()>>();
    auto view = std::make_unique<HostOnboardingView>(
        renderer_,
        HostOnboardingView::Inputs{
            .flow = std::move(flow),
            .finish = std::move(finish),
            .main = inputs_.main,
            .clock = inputs_.clock,
            .pasteboard = inputs_.pasteboard,
            .computerName = inputs_.computerName,
            .accountsList = windowAccounts ? onboardingAccountsList(redraw) : nullptr,
            .now = {},
            .observeAccounts = accounts ? std::function<async::Subscription(std::function<void()>)>(
                                              [accounts](std::function<void()> changed) {
                                                  return accounts->observe(
                                                      [changed = std::move(changed)](
                                                          const HostAccountsController::Field&) {
                                                          changed();
                                                      });
                                              })
                                        : nullptr,
            .operations = &operations_},
        parent);
    *redraw = [view = QPointer<HostOnboardingView>(view.get())] {
        if (view)
            view->redraw();
    };
    return view;
}

void HostRootView::showOnboarding() {
    onboarding_ = onboardingView(
                      newFlow(Stage::running), [this] { finishOnboarding(); }, this)
                      .release();
    layout()->addWidget(onboarding_);
}

void HostRootView::showDashboard() {
    dashboard_ = new HostSetupView(
        renderer_,
        HostSetupView::Inputs{
            .payload = inputs_.composition.payload,
            .controller = *inputs_.composition.controller,
            .updater = inputs_.composition.updater.get(),
            .main = inputs_.main,
            .pasteboard = inputs_.pasteboard,
            .opener = inputs_.opener,
            .addDevice = [this] { openAddDevice(); },
            .accounts = dashboardAccounts(),
            .stateWords = {},
            .computerName = inputs_.computerName,
            // Empty: dates follow this computer's locale.
            .locale = {},
            .now = {},
            .replacement = replacementBox(),
            .erasure = inputs_.composition.dataErasure,
            .trust = inputs_.composition.trust,
            .managePairing = [this](const CoreTrustContext& context) { openPairing(context); },
            .hostReplaced = [this] { hostReplaced(); },
            .controllerOwner = inputs_.composition.controller},
        this);
    layout()->addWidget(dashboard_);
}

// Another host answers at this computer's endpoint: the accounts shown are the old host's until
// they are read again, and a pairing sheet of the old host's key has no host left to pair with.
void HostRootView::hostReplaced() {
    if (accountsBinding_)
        accountsBinding_->refresh();
    if (pairing_)
        pairing_->reject();
}

// Each read of the host that ends with the host read: accounts last left without the host's
// answer are read again, so the list shown through a silence comes up to date once the host
// answers, with no press of anyone's.
void HostRootView::hostAnswered() {
    const auto& controller = *inputs_.composition.controller;
    const auto& accounts = *inputs_.composition.accounts;
    if (controller.busy() || !controller.connected() || !accounts.awaitingHost() ||
        accounts.busy() || accounts.signingIn())
        return;
    accountsBinding_->refresh();
}

// The replacement box over the composition's controller; none without one.
QWidget* HostRootView::replacementBox() {
    if (!inputs_.composition.replacement)
        return nullptr;
    return new HostReplacementView(
        renderer_,
        {.controller = *inputs_.composition.replacement,
         .main = inputs_.main,
         .pasteboard = inputs_.pasteboard,
         .computerName = inputs_.computerName,
         .dates = {.locale = {}, .timeZone = {}},
         .rootView = [this](const HostReplacementSetupPlan& plan) { return replacementRoot(plan); },
         .setup = inputs_.composition.controller.get(),
         .owner = inputs_.composition.replacement});
}

// A ready replacement's own root view, over a second composition built for its plan.
QWidget* HostRootView::replacementRoot(const HostReplacementSetupPlan& plan) {
    if (!inputs_.composition.replacementSetup)
        return nullptr;
    return new HostReplacementRootView(renderer_, inputs_.composition.replacementSetup(plan),
                                       inputs_, retired_);
}

// The key is written first, so quitting right after still opens the dashboard next time.
void HostRootView::finishOnboarding() {
    try {
        inputs_.defaults.set(kOnboardedKey, true);
    } catch (...) {
        // Written without reporting: the dashboard shows either way for this run.
    }
    onboarded_ = true;
    if (onboarding_) {
        layout()->removeWidget(onboarding_);
        onboarding_->hide();
        onboarding_->deleteLater(); // its own Done button is still on the stack
        onboarding_ = nullptr;
    }
    showDashboard();
    if (dashboard_->isVisible() || isVisible())
        dashboard_->show();
}

void HostRootView::openAddDevice() {
    if (sheet_)
        return;
    adding_ = true;
    auto* dialog = new QDialog(this);
    dialog->setObjectName("root.sheet");
    // Named as its first step is titled, for assistive technology and the title bar.
    dialog->setWindowTitle(
        QString::fromStdString(platform::localized(onboarding_texts::kAddTitle)));
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto view = onboardingView(
        newFlow(Stage::addDevice), [this] { closeAddDevice(); }, dialog);
    sheetView_ = view.get();
    layout->addWidget(view.release());
    // Closed by the platform (Escape, the window's close button) as well as by its finish.
    QObject::connect(dialog, &QDialog::finished, this, [this, dialog](int) {
        adding_ = false;
        if (sheet_ == dialog)
            sheet_ = nullptr;
        dialog->deleteLater();
    });
    sheet_ = dialog;
    dialog->open();
}

void HostRootView::closeAddDevice() {
    if (sheet_)
        sheet_->done(QDialog::Accepted);
    adding_ = false;
}

// The sheet's add-device flow is the onboarding's, over the sheet's own controllers and without
// install settings.
void HostRootView::openPairing(const CoreTrustContext& context) {
    if (pairing_ || !inputs_.composition.pairingServices)
        return;
    auto addDeviceView = [this](std::shared_ptr<HostSetupController> controller,
                                std::shared_ptr<HostAccountsController> accounts,
                                std::function<void()> finish,
                                QWidget* parent) -> std::unique_ptr<QWidget> {
        auto flow = std::make_shared<HostOnboardingFlow>(
            std::move(controller), accounts, std::nullopt, Stage::addDevice, inputs_.clock);
        return onboardingView(std::move(flow), accounts, std::move(finish), parent);
    };
    auto* window =
        new HostTrustPairingWindow(renderer_,
                                   {.context = context,
                                    .services = inputs_.composition.pairingServices(context),
                                    .clock = inputs_.clock,
                                    .main = inputs_.main,
                                    .activity = inputs_.activity,
                                    .addDeviceView = std::move(addDeviceView),
                                    .locale = {}},
                                   this);
    QObject::connect(window, &QDialog::finished, this, [this, window](int) {
        if (pairing_ == window)
            pairing_ = nullptr;
        if (dashboard_ && dashboard_->trustBinding())
            dashboard_->trustBinding()->closePairing();
        window->deleteLater();
    });
    pairing_ = window;
    window->open();
}

bool HostRootView::needsPolling() const {
    const auto& controller = *inputs_.composition.controller;
    return app::needsPolling({.inspection = controller.inspection(),
                              .invitationShown = controller.invitation().has_value(),
                              .canInvite = controller.canInvite(),
                              .readout = controller.readout(),
                              .onboarded = onboarded_,
                              .adding = adding_});
}

void HostRootView::stopPolling() {
    polling_.cancel();
    polling_ = {};
}

void HostRootView::phaseChanged(ApplicationActivity activity) {
    stopPolling();
    const auto generation = ++phaseGeneration_;
    polling_ = async::spawnTask(inputs_.main, async::emptyContext(), [this, activity, generation] {
        return followPhase(activity, generation);
    });
}

// One loop per phase. A newer phase cancels the old one: its sleep, or its wait for a refresh,
// ends at once, while the refresh itself runs to its end as its own task (a cancelled refresh
// would show the owner a failure nobody caused). The view going away cancels the refreshes too:
// each holds the controller, and one left waiting on a service that stops would hold it for
// good. The generation check covers a wake already on its way.
async::Awaitable<void> HostRootView::followPhase(ApplicationActivity activity,
                                                 std::uint64_t generation) {
    auto alive = alive_;
    async::Clock& clock = inputs_.clock;
    const auto current = [&] { return *alive && phaseGeneration_ == generation; };
    // Each operation is its own task, named before it is awaited.
    AppTasks& tasks = operations_;
    const auto& controller = inputs_.composition.controller;
    if (activity != ApplicationActivity::active) {
        auto leaving = tasks.run(controller->enterBackground(), controller);
        co_await std::move(leaving);
        co_return;
    }
    controller->enterForeground();
    auto first = tasks.run(controller->refresh(), controller);
    co_await std::move(first);
    while (current()) {
        co_await clock.sleep(kPollInterval);
        if (!current())
            co_return;
        inputs_.composition.controller->dropExpiredInvitation();
        // A poll keeps the words of what a press did not do, which would otherwise show for no
        // more than the 2 seconds up to it.
        if (needsPolling()) {
            auto refresh = tasks.run(controller->poll(), controller);
            co_await std::move(refresh);
        }
    }
}

// ---- Accounts ------------------------------------------------------------------------------

namespace {

std::optional<CoreHostCatalog> hostCatalog(const HostSetupController* controller) {
    if (controller == nullptr || !controller->readout())
        return std::nullopt;
    return controller->readout()->catalog;
}

} // namespace

// The agents step's list keeps the input it was drawn from and the rows' own state between
// redraws, since the list's controls refer to both.
struct HostRootView::OnboardingAccounts {
    HostAccountsViewInput input;
    HostAccountsViewState state;
};

std::function<std::optional<Node>()>
HostRootView::onboardingAccountsList(std::shared_ptr<std::function<void()>> redraw) const {
    if (!accountsBinding_)
        return {};
    return [binding = accountsBinding_, held = std::make_shared<OnboardingAccounts>(),
            controller = std::weak_ptr(inputs_.composition.controller), redraw = std::move(redraw),
            &pasteboard = inputs_.pasteboard, &opener = inputs_.opener]() -> std::optional<Node> {
        held->input = binding->read();
        HostAccountsViewContext context{
            held->input, *binding, held->state, pasteboard, opener, [redraw] {
                if (*redraw)
                    (*redraw)();
            }};
        return hostAccountsList(context, hostCatalog(controller.lock().get()));
    };
}

QWidget* HostRootView::dashboardAccounts() {
    if (!accountsBinding_)
        return nullptr;
    auto* section = new HostAccountsSectionView(
        renderer_, *accountsBinding_,
        ViewServices{inputs_.pasteboard, inputs_.opener, accountsHaptics_, accountsReduceMotion_,
                     inputs_.activity});
    section->setObjectName("root.accounts");
    section->setInput(accountsBinding_->read());
    // The providers' installations come with the host's readout.
    section->setCatalog(hostCatalog(inputs_.composition.controller.get()));
    dashboardCatalogSeen_ = inputs_.composition.controller->observe(
        [section = QPointer<HostAccountsSectionView>(section),
         controller = inputs_.composition.controller.get()](const HostSetupController::Field&) {
            if (!section)
                return;
            auto catalog = hostCatalog(controller);
            if (catalog != section->catalog())
                section->setCatalog(std::move(catalog));
        });
    dashboardAccountsSeen_ = accountsBinding_->observe(
        [section = QPointer<HostAccountsSectionView>(section), binding = accountsBinding_.get()] {
            if (section)
                section->setInput(binding->read());
        });
    return section;
}

} // namespace pelko::app
