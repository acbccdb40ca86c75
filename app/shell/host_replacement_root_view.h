#pragma once

// A ready replacement's root view inside its setup sheet: a HostRootView bound to the
// replacement's own composition, which this widget owns. The root view goes first, so nothing of
// it outlives the controllers; the composition itself is handed to `retired`, which keeps it for
// work of its controllers still on its way (a refresh the owner started right before Done).
//
//   new HostReplacementRootView(renderer, composition.replacementSetup(plan), inputs, retired);

#include "app/shell/host_root_view.h"

#include <memory>
#include <vector>

namespace pelko::app {

// Compositions whose views have gone; released with the window.
using RetiredCompositions = std::shared_ptr<std::vector<std::shared_ptr<HostSetupComposition>>>;

class HostReplacementRootView : public QWidget {
  public:
    // `like`: the window's own inputs, all but the composition taken over.
    HostReplacementRootView(const NodeRenderer& renderer, HostSetupComposition composition,
                            const HostRootView::Inputs& like, RetiredCompositions retired,
                            QWidget* parent = nullptr);
    ~HostReplacementRootView() override;

    // The one inside `sheet`, if any.
    static HostReplacementRootView* in(const QWidget& sheet);

    HostRootView* root() const { return root_; }
    const HostSetupComposition& composition() const { return *composition_; }

  private:
    std::shared_ptr<HostSetupComposition> composition_;
    RetiredCompositions retired_;
    HostRootView* root_;
};

} // namespace pelko::app
