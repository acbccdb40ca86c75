/*
 * Rebuilds the whole section node from the stored input, catalog, row state and clock whenever one
 * of the setters runs or a view asks for it through the context's callback. Only setInput plays
 * haptics and can arm the animation, which the redraw that follows uses up.
 */
#include "app/accounts_views/host_accounts_section_view.h"

#include "app/accounts_views/host_accounts_section.h"
#include "app/design_system/pelko_design_system.h"

#include <QShowEvent>
#include <QVBoxLayout>
#include <set>

namespace pelko {

// The operations are kept by reference and must outlive the widget. The draw at the end uses an
// empty input, so a node exists before the first setInput.
HostAccountsSectionView::HostAccountsSectionView(const app::NodeRenderer& renderer,
                                                 HostAccountsOperations& operations,
                                                 app::ViewServices services, QWidget* parent)
    : QWidget(parent), operations_(operations), services_(services),
      view_(new app::NodeView(renderer, this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    redraw();
}

void HostAccountsSectionView::setInput(HostAccountsViewInput input) {
    input_ = std::move(input);
    feedback_.update(input_, services_.haptics);
    std::optional<std::uint64_t> revision;
    if (input_.snapshot)
        revision = input_.snapshot->configuration.revision;
    // The outer optional is empty only before the first input, which therefore never animates.
    // After that, going from no snapshot to revision 5 animates, and a second 5 with the same
    // account signing in does not.
    if (shownRevision_ && (*shownRevision_ != revision || shownSigningIn_ != input_.signingIn))
        animateNext_ = true;
    shownRevision_ = revision;
    shownSigningIn_ = input_.signingIn;
    redraw();
}

void HostAccountsSectionView::setCatalog(std::optional<CoreHostCatalog> catalog) {
    catalog_ = std::move(catalog);
    redraw();
}

void HostAccountsSectionView::setNow(std::function<json::Date()> now) {
    now_ = std::move(now);
    redraw();
}

void HostAccountsSectionView::redraw() {
    // A row's own state lasts while the row is listed; one that comes back starts afresh.
    std::set<std::string> listed;
    for (HostAccountProvider provider : HostAccountProvider::allCases())
        for (const HostAccountRow& row : input_.of(provider).rows)
            listed.insert(row.id());
    std::erase_if(state_.rows, [&](const auto& entry) { return !listed.contains(entry.first); });

    // View functions change state_ in place through this reference. The clock is read once, so one
    // tree uses one time.
    HostAccountsViewContext context{input_,
                                    operations_,
                                    state_,
                                    services_.pasteboard,
                                    services_.urlOpener,
                                    [this] { redraw(); },
                                    now_()};
    const int milliseconds =
        animateNext_ ? app::Motion::stateChangeMilliseconds(services_.reduceMotion.reduceMotion())
                     : 0;
    // Cleared here so that the next redraw, such as one after a row's own button, does not animate
    // again.
    animateNext_ = false;
    view_->setNode(hostAccountsSection(context, catalog_), milliseconds);
}

void HostAccountsSectionView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each appearance reads the accounts again (a window merely uncovered is no appearance).
    if (!event->spontaneous())
        operations_.refresh();
}

} // namespace pelko
