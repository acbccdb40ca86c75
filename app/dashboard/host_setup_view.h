#pragma once

// The dashboard on Qt: one scrolling column of the dashboard's own sections and the boxes it
// arranges, redrawn from the controllers whenever they change, reloading its install form and
// checking for updates each time it is shown.
//
//   HostSetupView view(renderer, {.payload = payload, .controller = controller,
//                                 .updater = updater.get(), .main = main.get_executor(),
//                                 .pasteboard = pasteboard, .opener = opener,
//                                 .addDevice = [&] { showAddDevice(); }});
//   view.show();
//
// The host-key panel and the data-erasure box fill their places ("dashboard.trust",
// "dashboard.erasure") when their controllers are given; the replacement box is a widget of its
// own, shown at "dashboard.replacement".

#include "app/administration_views/host_administration_binding.h"
#include "app/dashboard/host_setup_dashboard.h"
#include "app/erasure_views/host_data_erasure_binding.h"
#include "app/foundation/app_tasks.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/platform_services.h"
#include "app/key_trust_views/host_trust_binding.h"

#include <QScrollArea>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace pelko::app {

// The dashboard's node tree from its content and the boxes' trees.
struct HostSetupDashboardNodes {
    std::optional<Node> devices;
    std::optional<Node> review;
    std::optional<Node> providers;
    std::optional<Node> administration;
    Node maintenance;
};
struct HostSetupDashboardActions {
    std::function<void(const std::string& relay)> editRelay;
    std::function<void(const std::string& push)> editPush;
    std::function<void()> install;
    std::function<void()> copyDetails;
    std::function<void()> openOffer;
    std::function<void()> later;
    std::function<void()> refresh;
    std::function<void()> checkForUpdates;
    std::function<void()> adoptHost;
};
// The accounts section is a widget of its own: the column holds its place, an empty
// "dashboard.accounts", after the review while a readout exists.
Node dashboardNode(const HostSetupDashboardContent& content, const std::string& relay,
                   const std::string& pushURL, HostSetupDashboardNodes boxes,
                   const HostSetupDashboardActions& actions);

class HostSetupView : public QScrollArea {
  public:
    // The least size of the window while it shows the dashboard, where the screen has room.
    static constexpr int kMinimumWidth = 620;
    static constexpr int kMinimumHeight = 540;

    struct Inputs {
        const HostSetupPayload& payload;
        HostSetupController& controller;
        HostUpdateController* updater = nullptr;
        async::MainExecutor main;
        Pasteboard& pasteboard;
        URLOpener& opener;
        std::function<void()> addDevice;
        // The accounts section, shown in its place while a readout exists; the view takes it
        // over. None leaves the place empty.
        QWidget* accounts = nullptr;
        // The providers' installation words; the accounts views' unless given.
        HostProvidersContent::StateWords stateWords;
        std::optional<std::string> computerName;
        // Relative dates: the locale and the current moment (seconds since 1970).
        std::string locale;
        std::function<double()> now;
        // The replacement box, shown at its place; the view takes it over. None leaves the
        // place empty.
        QWidget* replacement = nullptr;
        // The host-key panel and the data-erasure box over these controllers; none leaves the
        // place empty. "Manage devices for this key…" asks the window for the pairing sheet.
        std::shared_ptr<HostDataErasureController> erasure = nullptr;
        std::shared_ptr<HostTrustController> trust = nullptr;
        std::function<void(const CoreTrustContext&)> managePairing = {};
        // Told when the host read is another than the one read before, once the view has
        // dropped what its own boxes held of the old one: what the window shows of the old host
        // outside the view (its accounts, a pairing sheet of its key) goes too.
        std::function<void()> hostReplaced = {};
        // Holds `controller` for what the administration boxes' buttons started, so that it runs
        // to its end when the view goes; none: it is cancelled with the view.
        std::shared_ptr<const void> controllerOwner = nullptr;
    };

    HostSetupView(const NodeRenderer& renderer, Inputs inputs, QWidget* parent = nullptr);
    ~HostSetupView() override;

    // The column above the accounts section, and the one below it.
    const Node& node() const { return upper_->node(); }
    const Node& lowerNode() const { return lower_->node(); }
    // The column below the replacement box, when there is one.
    const Node& tailNode() const { return tail_->node(); }
    QWidget* replacement() const { return inputs_.replacement; }
    HostSetupDashboard& dashboard() { return dashboard_; }
    HostAdministrationBinding& administrationBinding() { return administration_; }
    // The host-key panel, when its controller was given.
    HostTrustBinding* trustBinding() { return trustBinding_ ? &*trustBinding_ : nullptr; }
    // Redraws at once from the controllers.
    void redraw();
    // What showing the dashboard starts; called by showEvent.
    void appear();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    Node splitAtReplacement(Node& lower) const;
    void placeTrustAndErasure();
    // Told of every change of the setup controller: notes the host read, and when it is another
    // than the one read before, drops what the boxes held of the old one.
    void setupChanged(HostSetupController::Field field);
    void hostChanged();
    // After "Use the new host": the new host's id comes into view, with the keyboard on the
    // first control after it.
    void showAdoptedHost();
    // An act pressed here (a box's button, install, refresh or "Use the new host") begins and
    // ends. One that ends in a failure of its own brings the error row into view with the
    // keyboard; one that brought what asks for the owner's next step brings that.
    void actBegan();
    void actEnded();
    // Whether the error row was there to show.
    bool showFailure();
    // Whether it brought any, given the ids the column showed when it was pressed.
    bool showNextStep(const std::set<std::string>& shown);
    // Whether the keyboard is in another window (the owner went on there meanwhile).
    bool keyboardElsewhere() const;
    void takeKeyboard();
    async::Awaitable<void> told(async::Awaitable<void> act);

    Inputs inputs_;
    HostSetupDashboard dashboard_;
    HostAdministrationBinding administration_;
    NodeView* upper_;
    NodeView* lower_;
    NodeView* tail_;
    async::Subscription controllerSeen_;
    async::Subscription updaterSeen_;
    // The host-key panel and the data-erasure box.
    std::optional<HostDataErasureBinding> erasureBinding_;
    std::optional<HostTrustBinding> trustBinding_;
    async::Subscription erasureSeen_;
    async::Subscription trustSeen_;
    // The host last read (hexadecimal), kept while it is stopped: the key records of another one
    // offer no step.
    std::optional<std::string> host_;
    // The deletions seen complete, and the controller's message written before the latest of them
    // (a stop's "Host identity, history … are retained"), which that deletion made untrue.
    std::set<std::string> erasuresComplete_;
    bool erasuresSeen_ = false;
    std::optional<std::string> outdatedMessage_;
    void erasureChanged();
    // "Use the new host" was pressed here and has not ended yet.
    bool adopting_ = false;
    // The offer's last "Open" found no way to open the download's page; the offer says so.
    bool offerUnopened_ = false;
    // How often the controller's error has changed, and the count when the act pressed here
    // began: an act that ends with an error it set (not one shown before it) failed.
    int errorChanges_ = 0;
    std::optional<int> errorsAtPress_;
    // The ids of the column's nodes when it began.
    std::set<std::string> shownAtPress_;
    std::shared_ptr<const std::function<void()>> actEnded_;
    // Shown, and the keyboard not yet given to its first control.
    bool keyboardWanted_ = false;
    // "Check for Updates" pressed here: asked, then running, until its result is shown.
    enum class Check { none, asked, running };
    Check check_ = Check::none;
    void showCheckResult();
    AppTasks tasks_;
};

} // namespace pelko::app
