/*
 * Bridges the app's platform interfaces to Qt: text crosses as UTF-8 and becomes a QString or QUrl
 * on the way, and Qt's four application states are folded into three activities. The state object
 * listens to one Qt signal and passes its changes on to observers, while activity() asks Qt
 * afresh.
 */
#include "app/foundation/qt_platform_services.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace pelko::app {

void QtPasteboard::setString(std::string_view text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

std::optional<std::string> QtPasteboard::string() const {
    QString text = QGuiApplication::clipboard()->text();
    // Null means the clipboard offers no text; a text that is merely empty still comes back as an
    // empty string.
    if (text.isNull())
        return std::nullopt;
    return text.toStdString();
}

// False when the desktop finds no browser to start (Qt says so only on the terminal); the caller
// says it in the window.
bool QtURLOpener::openChecked(std::string_view url) {
    // Strict parsing leaves a malformed address invalid instead of repairing it.
    return QDesktopServices::openUrl(QUrl::fromEncoded(
        QByteArray(url.data(), static_cast<qsizetype>(url.size())), QUrl::StrictMode));
}

void QtAccessibilityAnnouncer::announce(std::string_view text) {
    if (!source_)
        return;
    // The name is set before the alert goes out, so a reader that answers the event finds the new
    // message.
    source_->setAccessibleName(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    QAccessibleEvent alert(source_.data(), QAccessible::Alert);
    QAccessible::updateAccessibility(&alert);
}

namespace {

ApplicationActivity activityOf(Qt::ApplicationState state) {
    switch (state) {
    case Qt::ApplicationActive:
        return ApplicationActivity::active;
    case Qt::ApplicationInactive:
        return ApplicationActivity::inactive;
    case Qt::ApplicationSuspended:
    case Qt::ApplicationHidden:
        return ApplicationActivity::background;
    }
    return ApplicationActivity::inactive;
}

} // namespace

QtApplicationState::QtApplicationState() {
    connection_ = QObject::connect(
        qGuiApp, &QGuiApplication::applicationStateChanged, qGuiApp,
        [this](Qt::ApplicationState state) { observers_.notify(activityOf(state)); });
}

QtApplicationState::~QtApplicationState() {
    // The connection's context is the application, not this object, so without this the lambda
    // would outlive the `this` it captured.
    QObject::disconnect(connection_);
}

ApplicationActivity QtApplicationState::activity() const {
    return activityOf(QGuiApplication::applicationState());
}

async::Subscription QtApplicationState::observe(std::function<void(ApplicationActivity)> callback) {
    return observers_.add(std::move(callback));
}

} // namespace pelko::app
