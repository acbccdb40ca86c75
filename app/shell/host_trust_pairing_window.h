#pragma once

// The pairing sheet of a reviewed host key as a window over the dashboard: the sheet's node tree
// redrawn whenever its own controller changes, and the onboarding's add-device flow as a sheet of
// its own over the sheet's controllers while the owner adds a device. Closing it, by "Close" or
// by the platform, ends the sheet's refresh loop and sends its controller to the background.
//
//   auto* window = new HostTrustPairingWindow(renderer, {.context = context,
//                                                        .services = makeServices(context),
//                                                        ...}, parent);
//   window->open();

#include "app/foundation/node_renderer.h"
#include "app/key_trust_views/host_trust_pairing_binding.h"
#include "app/shell/host_setup_composition.h"

#include <QDialog>
#include <QPointer>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <string>

namespace pelko::app {

class HostTrustPairingWindow : public QDialog {
  public:
    // The add-device flow's view over the sheet's controllers; `finish` closes it.
    using AddDeviceView =
        std::function<std::unique_ptr<QWidget>(std::shared_ptr<HostSetupController> controller,
                                               std::shared_ptr<HostAccountsController> accounts,
                                               std::function<void()> finish, QWidget* parent)>;

    struct Inputs {
        CoreTrustContext context;
        HostPairingServices services;
        async::Clock& clock;
        async::MainExecutor main;
        ApplicationState& activity;
        AddDeviceView addDeviceView;
        // Dates are written in this locale; empty: the environment's.
        std::string locale;
    };

    HostTrustPairingWindow(const NodeRenderer& renderer, Inputs inputs, QWidget* parent = nullptr);
    ~HostTrustPairingWindow() override;

    HostTrustPairingBinding& sheet() { return *sheet_; }
    // The add-device flow's window while it shows.
    QDialog* adding() const { return adding_; }
    void redraw();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    void openAdding();
    // Once the key's host has been read, the keyboard the window held goes to its first control.
    void takeKeyboard();

    Inputs inputs_;
    NodeView* view_;
    QScrollArea* scroll_;
    std::unique_ptr<HostTrustPairingBinding> sheet_;
    QPointer<QDialog> adding_;
    async::Subscription controllerSeen_;
    // Shown, and the keyboard not yet given to its first control.
    bool opened_ = false;
    bool keyboardWanted_ = false;
};

} // namespace pelko::app
