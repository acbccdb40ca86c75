#include "app/shell/host_trust_pairing_window.h"

#include "app/foundation/keyboard_room.h"
#include "app/foundation/screen_room.h"
#include "app/key_trust_views/key_trust_views_texts.h"
#include "app/onboarding/onboarding_texts.h"

#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

namespace pelko::app {

HostTrustPairingWindow::HostTrustPairingWindow(const NodeRenderer& renderer, Inputs inputs,
                                               QWidget* parent)
    : QDialog(parent), inputs_(std::move(inputs)), view_(new NodeView(renderer)),
      scroll_(new QScrollArea) {
    setObjectName(QStringLiteral("root.pairing"));
    // Named as the sheet is titled, for assistive technology and the title bar.
    setWindowTitle(
        QString::fromStdString(platform::localized(key_trust_views_texts::kPairingTitle)));
    setModal(true);
    setMinimumSize(withinScreen(*this, {620, 500}));
    scroll_->setObjectName(QStringLiteral("pairing.scroll"));
    scroll_->setWidgetResizable(true);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The keyboard belongs to the sheet's controls, as in the other sheets: first in the focus
    // chain, the scroll area would take it when the window opens. Keys the controls leave still
    // scroll it.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* column = new QWidget;
    auto* columnLayout = new QVBoxLayout(column);
    columnLayout->setContentsMargins(24, 24, 24, 24);
    columnLayout->addWidget(view_);
    columnLayout->addStretch(1);
    scroll_->setWidget(column);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);

    sheet_ = std::make_unique<HostTrustPairingBinding>(
        inputs_.context, inputs_.services.setup, inputs_.clock, inputs_.main, inputs_.activity,
        HostTrustPairingBinding::Hooks{.addDevice = [this] { openAdding(); },
                                       .dismiss = [this] { done(QDialog::Accepted); },
                                       .changed = [this] { redraw(); }},
        inputs_.services.accounts);
    controllerSeen_ =
        sheet_->controller().observe([this](const HostSetupController::Field&) { redraw(); });
    // Any way the window closes ends the loop; "Close" has ended it already.
    QObject::connect(this, &QDialog::finished, this, [this](int) { sheet_->close(); });
    redraw();
    sheet_->open();
}

HostTrustPairingWindow::~HostTrustPairingWindow() {
    if (adding_)
        delete adding_.data();
    controllerSeen_ = {};
    sheet_->close();
}

void HostTrustPairingWindow::redraw() {
    const double now =
        std::chrono::duration<double>(inputs_.clock.wallNow().time_since_epoch()).count();
    view_->setNode(sheet_->node({.now = now, .locale = inputs_.locale}));
    if (keyboardWanted_)
        QTimer::singleShot(0, this, [this] { takeKeyboard(); });
}

// The window opens at its head. Until the key's host has been read, every control but "Refresh
// this key's status" and "Close" at its end is off: the window holds the keyboard itself, as the
// dashboard does, rather than let the platform give it to the refresh button, which would then
// keep its place on the screen as the devices came in above it, the title scrolled away.
void HostTrustPairingWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous() || opened_)
        return;
    opened_ = true;
    keyboardWanted_ = true;
    if (!controlHoldsKeyboard(*this))
        setFocus(Qt::OtherFocusReason);
    QTimer::singleShot(0, this, [this] { takeKeyboard(); });
}

void HostTrustPairingWindow::takeKeyboard() {
    const HostSetupController& controller = sheet_->controller();
    if (!keyboardWanted_ || controller.busy() || !controller.inspection())
        return;
    keyboardWanted_ = false;
    giveFirstControlInView(*scroll_);
}

void HostTrustPairingWindow::openAdding() {
    if (adding_ || !inputs_.addDeviceView)
        return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("root.pairing.add"));
    dialog->setWindowTitle(
        QString::fromStdString(platform::localized(onboarding_texts::kAddTitle)));
    dialog->setModal(true);
    auto* layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    auto view = inputs_.addDeviceView(
        sheet_->sharedController(), sheet_->accounts(),
        [dialog = QPointer<QDialog>(dialog)] {
            if (dialog)
                dialog->done(QDialog::Accepted);
        },
        dialog);
    layout->addWidget(view.release());
    // Finished by the flow, or dismissed by the platform: either way the owner is no longer adding.
    QObject::connect(dialog, &QDialog::finished, this, [this, dialog](int) {
        if (adding_ == dialog)
            adding_ = nullptr;
        sheet_->finishAdding();
        dialog->deleteLater();
    });
    adding_ = dialog;
    dialog->open();
}

} // namespace pelko::app
