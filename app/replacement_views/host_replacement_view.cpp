#include "app/replacement_views/host_replacement_view.h"

#include "app/foundation/keyboard_room.h"
#include "app/replacement_views/host_replacement_sheet_frame.h"
#include "app/replacement_views/replacement_views_texts.h"
#include "host-installation/replacement/host_replacement_service_texts.h"

#include <QShowEvent>
#include <QVBoxLayout>

namespace pelko::app {

namespace texts = replacement_views_texts;
using Phase = HostReplacementRecord::Phase;

namespace {

// Prepares a review, then opens the newest saved review, whether or not this prepare saved it.
async::Awaitable<void> prepareThenOpen(HostReplacementController& controller) {
    co_await controller.prepare();
    for (const auto& record : controller.state().records)
        if (record.phase == Phase::reviewed) {
            controller.review(record);
            break;
        }
}

// Confirms the review, then shows what the confirmation came to, while the box is there.
async::Awaitable<void> confirmThenShow(HostReplacementController& controller,
                                       QPointer<HostReplacementView> view, Uuid confirmed) {
    co_await controller.confirm();
    if (view)
        view->showOutcome(confirmed);
}

} // namespace

HostReplacementView::HostReplacementView(const NodeRenderer& renderer, Inputs inputs,
                                         QWidget* parent)
    : QWidget(parent), renderer_(renderer), inputs_(std::move(inputs)),
      computer_(replacementComputerName(inputs_.computerName)), box_(new NodeView(renderer)),
      tasks_(inputs_.main) {
    setObjectName(QStringLiteral("replacement.view"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(box_);
    seen_ = inputs_.controller.observe([this](const auto&) { redraw(); });
    if (inputs_.setup)
        setupSeen_ = inputs_.setup->observe([this](const HostSetupController::Field& field) {
            if (field == HostSetupController::Field::inspection)
                redraw();
        });
    redraw();
}

HostReplacementView::~HostReplacementView() {
    seen_ = {};
    setupSeen_ = {};
    delete setup_;
    delete sheet_;
}

HostReplacementBoxActions HostReplacementView::actions() {
    auto& controller = inputs_.controller;
    return {
        .create = [this, &controller] { start(prepareThenOpen(controller)); },
        .newer = [&controller] { controller.previousPage(); },
        .older = [&controller] { controller.nextPage(); },
        .tryAgain =
            [&controller](const HostReplacementRecord& record) { controller.review(record); },
        .open =
            [this](const HostReplacementRecord& record) {
                opened_ = record;
                syncSetup();
            },
        .review = [&controller](const HostReplacementRecord& record) { controller.review(record); },
        .check = [this, &controller](
                     const HostReplacementRecord& record) { start(controller.check(record)); },
        .dismiss = [this, &controller](
                       const HostReplacementRecord& record) { start(controller.dismiss(record)); },
    };
}

std::optional<std::string> HostReplacementView::createRefusal() const {
    if (!inputs_.setup || !inputs_.setup->inspection())
        return std::nullopt;
    const auto* installed =
        std::get_if<HostServiceInspection::Installed>(&inputs_.setup->inspection()->value);
    // The replacement service refuses while the original runs or its update waits.
    if (installed && (installed->snapshot.active || installed->snapshot.updatePending))
        return platform::localized(host_replacement_service_texts::kStopFirst);
    return std::nullopt;
}

void HostReplacementView::redraw() {
    box_->setNode(replacementBoxNode(inputs_.controller, computer_, actions(), inputs_.pasteboard,
                                     inputs_.dates, createRefusal()));
    syncSheet();
}

Node HostReplacementView::sheetTree(const HostReplacementRecord& record) {
    auto& controller = inputs_.controller;
    return replacementSheetNode(
        record, computer_, controller.state(), detailsShown_,
        {.cancel = [&controller] { controller.cancel(); },
         .confirm = [this, &controller,
                     id = record.id] { start(confirmThenShow(controller, this, id)); },
         .showDetails =
             [this](bool shown) {
                 detailsShown_ = shown;
                 syncSheet();
             }},
        inputs_.pasteboard, inputs_.dates, createRefusal());
}

const Node* HostReplacementView::sheetNode() const {
    return sheet_ && sheetView_ ? &sheetView_->node() : nullptr;
}

void HostReplacementView::syncSheet() {
    const auto& confirmation = inputs_.controller.state().confirmation;
    if (!confirmation) {
        if (sheet_) {
            QDialog* closing = sheet_;
            sheet_ = nullptr;
            sheetView_ = nullptr;
            sheetRecord_.reset();
            closing->disconnect(this);
            closing->hide();
            closing->deleteLater();
        }
        return;
    }
    if (!sheet_ || sheetRecord_ != confirmation->id) {
        if (!sheet_) {
            sheet_ = new QDialog(window());
            sheet_->setObjectName(QStringLiteral("replacementSheet.dialog"));
            sheet_->setWindowModality(Qt::WindowModal);
            auto* layout = new QVBoxLayout(sheet_);
            layout->setContentsMargins(24, 24, 24, 24);
            sheetView_ = new NodeView(renderer_);
            // 480 wide with its margins; on a screen with less room it narrows, and what is
            // taller than the screen scrolls.
            auto* body = new SheetBody(sheetView_, 480 - 48);
            body->setObjectName(QStringLiteral("replacementSheet.body"));
            layout->addWidget(body);
            // Closed by the platform (or its Escape): the binding receives none.
            connect(sheet_, &QDialog::rejected, this, [this] { inputs_.controller.cancel(); });
        }
        sheetRecord_ = confirmation->id;
        detailsShown_ = false;
    }
    sheetView_->setNode(sheetTree(*confirmation));
    // Named as it is titled, for assistive technology and the window's title bar.
    sheet_->setWindowTitle(QString::fromStdString(replacementSheetTitle(*confirmation, computer_)));
    // The sheet follows what it shows (the details open below the lines).
    fitSheet(*sheet_);
    if (!sheet_->isVisible()) {
        // It opens with the keyboard on its safe choice, as a confirmation of what cannot be
        // undone does: going on creates a host, which cannot be taken back here.
        if (auto* cancel =
                sheetView_->findChild<QWidget*>(QStringLiteral("replacementSheet.cancel")))
            cancel->setFocus(Qt::OtherFocusReason);
        sheet_->show();
    }
}

void HostReplacementView::showOutcome(const Uuid& confirmed) {
    const auto& state = inputs_.controller.state();
    // Not taken (the sheet is still open), or something else runs now.
    if (state.busy || state.confirmation)
        return;
    const bool failed = state.failed == confirmed;
    const std::string outcome =
        failed ? std::string("replacement.notice") : "replacement.row." + confirmed.string();
    QWidget* shown = box_->findChild<QWidget*>(QString::fromStdString(outcome));
    if (shown == nullptr)
        return;
    // The keyboard the window gives back once the sheet has gone, unless the owner took it
    // elsewhere in the window meanwhile.
    QWidget* keyboard = window()->focusWidget();
    QWidget* control = shown->findChild<QWidget*>(
        QString::fromStdString(outcome + (failed ? ".tryAgain" : ".primary")));
    const bool leads = control && control->isEnabled() && (!keyboard || isAncestorOf(keyboard));
    if (leads)
        control->setFocus(Qt::OtherFocusReason);
    keepInSightAfterRedraw(*shown);
    if (leads)
        keepInSightAfterRedraw(*control);
}

void HostReplacementView::syncSetup() {
    if (!opened_) {
        if (setup_) {
            QDialog* closing = setup_;
            setup_ = nullptr;
            closing->hide();
            closing->deleteLater();
        }
        return;
    }
    if (setup_)
        return;
    setup_ = new QDialog(window());
    setup_->setObjectName(QStringLiteral("replacementSetup.dialog"));
    setup_->setWindowTitle(QString::fromStdString(platform::localized(texts::kSetupTitle)));
    setup_->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(setup_);
    layout->setContentsMargins(0, 0, 0, 0);
    auto close = [this] {
        opened_.reset();
        syncSetup();
    };
    layout->addWidget(new HostReplacementSetup(renderer_, *opened_, inputs_.rootView, close));
    connect(setup_, &QDialog::rejected, this, close);
    fitSheet(*setup_);
    setup_->show();
}

void HostReplacementView::appear() {
    tasks_.start(inputs_.controller.refresh(), inputs_.owner);
}

void HostReplacementView::start(async::Awaitable<void> operation) {
    // What a button started runs to its end even when the box goes, as long as something holds
    // the controller for it; without an owner it cannot outlive the box.
    if (inputs_.owner)
        tasks_.finish(std::move(operation), inputs_.owner);
    else
        tasks_.start(std::move(operation));
}

void HostReplacementView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!event->spontaneous())
        appear();
}

} // namespace pelko::app
