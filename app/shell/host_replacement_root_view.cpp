/*
 * Hosts a second root view over a composition this widget keeps on the heap, finds that widget
 * again by object name, and takes the two down in a fixed order.
 */
#include "app/shell/host_replacement_root_view.h"

#include <QVBoxLayout>

namespace pelko::app {

HostReplacementRootView::HostReplacementRootView(const NodeRenderer& renderer,
                                                 HostSetupComposition composition,
                                                 const HostRootView::Inputs& like,
                                                 RetiredCompositions retired, QWidget* parent)
    : QWidget(parent), composition_(std::make_shared<HostSetupComposition>(std::move(composition))),
      retired_(std::move(retired)) {
    setObjectName(QStringLiteral("replacementRoot"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    root_ = new HostRootView(renderer,
                             {.composition = *composition_,
                              .main = like.main,
                              .clock = like.clock,
                              .activity = like.activity,
                              .defaults = like.defaults,
                              .pasteboard = like.pasteboard,
                              .opener = like.opener,
                              .computerName = like.computerName},
                             this);
    layout->addWidget(root_);
}

// The search covers the sheet's whole subtree; no match, or a match of another type, gives null.
HostReplacementRootView* HostReplacementRootView::in(const QWidget& sheet) {
    // Not a Q_OBJECT: found by its name, then checked for its type.
    return dynamic_cast<HostReplacementRootView*>(
        sheet.findChild<QWidget*>(QStringLiteral("replacementRoot")));
}

HostReplacementRootView::~HostReplacementRootView() {
    // Left to Qt, this child would be deleted in the QWidget base destructor, after composition_
    // and the other members are already gone.
    delete root_;
    // With a null list the composition is simply released along with this widget's members.
    if (retired_)
        retired_->push_back(std::move(composition_));
}

} // namespace pelko::app
