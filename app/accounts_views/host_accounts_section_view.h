#pragma once

// The accounts section as a widget: it draws the section from the latest input, keeps the
// views' own state across redraws, plays the list's haptics and asks for a refresh each time it
// is shown.
//
//   HostAccountsSectionView section(renderer, binding, services);
//   auto seen = binding.observe([&] { section.setInput(binding.read()); });
//   section.setInput(binding.read());

#include "app/accounts_views/host_accounts_list.h"
#include "app/accounts_views/host_accounts_view_input.h"
#include "app/foundation/node_renderer.h"
#include "app/foundation/platform_services.h"

#include <QWidget>
#include <optional>

namespace pelko {

class HostAccountsSectionView : public QWidget {
  public:
    HostAccountsSectionView(const app::NodeRenderer& renderer, HostAccountsOperations& operations,
                            app::ViewServices services, QWidget* parent = nullptr);

    void setInput(HostAccountsViewInput input);
    void setCatalog(std::optional<CoreHostCatalog> catalog);
    const std::optional<CoreHostCatalog>& catalog() const { return catalog_; }
    // The clock of the checked, reset and expiry lines; the system's unless a test sets one.
    void setNow(std::function<json::Date()> now);

    const app::Node& node() const { return view_->node(); }
    const HostAccountsViewState& viewState() const { return state_; }
    // How long the last redraw animated: the motion for state changes after a new revision or
    // sign-in, none under reduced motion.
    int lastTransitionMilliseconds() const { return view_->lastTransitionMilliseconds(); }
    void redraw();

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    HostAccountsOperations& operations_;
    app::ViewServices services_;
    app::NodeView* view_;
    HostAccountsViewInput input_;
    std::optional<CoreHostCatalog> catalog_;
    HostAccountsViewState state_;
    HostAccountsFeedback feedback_;
    std::function<json::Date()> now_ = json::Date::now;
    // What the list animates on: the configuration's revision (none without a snapshot) and the
    // account signing in.
    std::optional<std::optional<std::uint64_t>> shownRevision_;
    std::optional<std::string> shownSigningIn_;
    bool animateNext_ = false;
};

} // namespace pelko
