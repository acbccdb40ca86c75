#include "app/shell/pelko_host_setup_app.h"

#include "app/shell/shell_texts.h"
#include "core/base/failure_description.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QVBoxLayout>
#include <boost/asio/post.hpp>
#include <future>

namespace pelko::app {

Node unavailableNode(const std::string& reason) {
    Node symbol = group("unavailable.symbol", NodeRole::Symbol, {});
    symbol.symbol = "exclamationmark.triangle";
    symbol.tone = NodeTone::Caution;
    return group("unavailable", NodeRole::Stack,
                 {group("unavailable.top", NodeRole::Spacer, {}), std::move(symbol),
                  text("unavailable.title", NodeRole::Heading, shell_texts::kUnavailableTitle),
                  literal("unavailable.reason", NodeRole::Text, reason),
                  group("unavailable.bottom", NodeRole::Spacer, {})});
}

namespace {

// Swallows the user's input to every window while installed.
class InputHold final : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::InputMethod:
            return true;
        default:
            return QObject::eventFilter(watched, event);
        }
    }
};

} // namespace

class PelkoHostSetupApp::PayloadCheck {
  public:
    PayloadCheck() { QCoreApplication::instance()->installEventFilter(&hold_); }
    ~PayloadCheck() { end(); }

    void end() {
        if (QCoreApplication* application = QCoreApplication::instance())
            application->removeEventFilter(&hold_);
        running = false;
    }

    bool running = true;
    QPointer<QWidget> window;
    QPointer<HostRootView> root;
    const NodeRenderer* renderer = nullptr;

  private:
    InputHold hold_;

  public:
    // Last, so destroyed first: waits for the thread.
    std::future<void> thread;
};

PelkoHostSetupApp::~PelkoHostSetupApp() = default;

bool PelkoHostSetupApp::checking() const {
    return check_ && check_->running;
}

PelkoHostSetupApp::PelkoHostSetupApp(const std::function<HostSetupComposition()>& build) {
    try {
        composition_.emplace(build());
    } catch (...) {
        error_ = describeFailure(std::current_exception());
    }
}

std::unique_ptr<QWidget> PelkoHostSetupApp::makeWindow(const NodeRenderer& renderer,
                                                       const RootInputs& inputs) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName("setup");
    window->setWindowTitle(shell_texts::kWindowTitle);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    if (!composition_ || error_) {
        showUnavailable(*window, renderer);
    } else if (!composition_->payloadCheck || check_) {
        layout->addWidget(new HostRootView(renderer, inputs(*composition_), window.get()));
    } else {
        auto given = inputs(*composition_);
        check_ = std::make_shared<PayloadCheck>();
        given.held = true;
        const auto main = given.main;
        auto* root = new HostRootView(renderer, std::move(given), window.get());
        layout->addWidget(root);
        check_->window = window.get();
        check_->root = root;
        check_->renderer = &renderer;
        // The end is seen on the main executor, and only while the application is still there.
        check_->thread =
            std::async(std::launch::async, [check = composition_->payloadCheck, main,
                                            weak = std::weak_ptr<PayloadCheck>(check_), this] {
                std::exception_ptr failure;
                try {
                    check();
                } catch (...) {
                    failure = std::current_exception();
                }
                boost::asio::post(main, [weak, failure, this] {
                    if (auto alive = weak.lock())
                        payloadChecked(failure);
                });
            });
    }
    window->resize(kWindowWidth, kWindowHeight);
    return window;
}

void PelkoHostSetupApp::showUnavailable(QWidget& window, const NodeRenderer& renderer) {
    auto* view = new NodeView(renderer, &window);
    view->setObjectName("unavailable.view");
    view->setMinimumSize(kUnavailableWidth, kUnavailableHeight);
    view->setNode(unavailableNode(error_.value_or("")));
    static_cast<QVBoxLayout*>(window.layout())->addWidget(view, 0, Qt::AlignCenter);
    if (window.isVisible())
        view->show();
}

void PelkoHostSetupApp::payloadChecked(const std::exception_ptr& failure) {
    auto check = check_;
    check->end();
    if (!failure) {
        if (check->root)
            check->root->start();
        return;
    }
    error_ = describeFailure(failure);
    if (!check->window)
        return;
    if (check->root) {
        check->window->layout()->removeWidget(check->root);
        check->root->hide();
        check->root->deleteLater();
    }
    showUnavailable(*check->window, *check->renderer);
}

} // namespace pelko::app
