/*
 * Makes the application's main window and decides what it shows: the root view, or a notice with
 * the reason when the composition could not be built or its payload fails the check. When the
 * composition carries a deferred check, the root view is shown held and input is swallowed while
 * the check runs on a thread of its own, started after the first paint. The result is posted to
 * the main executor, where payloadChecked either starts the root view or puts the notice in its
 * place.
 */
#include "app/shell/pelko_host_setup_app.h"

#include "app/foundation/screen_room.h"
#include "app/shell/shell_texts.h"
#include "core/base/failure_description.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <boost/asio/post.hpp>
#include <chrono>
#include <future>
#include <utility>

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
            // Painting, resizing, timers and closing still pass, so the window keeps drawing and
            // can be closed during the hold.
            return QObject::eventFilter(watched, event);
        }
    }
};

// Runs `then` once, soon after the window's first paint has been drawn, or after kLatest if the
// window has not painted by then (one shown minimised, say).
class AfterFirstPaint final : public QObject {
  public:
    static constexpr std::chrono::milliseconds kLatest{1000};

    AfterFirstPaint(QWidget& window, std::function<void()> then)
        : QObject(&window), then_(std::move(then)) {
        window.installEventFilter(this);
        QTimer::singleShot(kLatest, this, [this] { run(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // The filter sees the event before the window has painted, so the run is queued behind it.
        // Several paints may queue several runs.
        if (event->type() == QEvent::Paint && then_)
            QTimer::singleShot(0, this, [this] { run(); });
        return QObject::eventFilter(watched, event);
    }

  private:
    void run() {
        // Emptied before the call, so later runs do nothing: after a paint at 50 ms, the timer at
        // 1000 ms finds no function left.
        if (auto then = std::exchange(then_, {}))
            then();
    }

    std::function<void()> then_;
};

} // namespace

// The state of one deferred check. It holds the input from its construction, before the window has
// even painted, and needs the QCoreApplication to exist by then.
class PelkoHostSetupApp::PayloadCheck {
  public:
    PayloadCheck() { QCoreApplication::instance()->installEventFilter(&hold_); }
    ~PayloadCheck() { end(); }

    // Runs when the result arrives and again from the destructor, so it must bear repeating; by
    // the second time the application object may be gone.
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

// Blocks while a check is still running, because the future from std::async waits in its
// destructor. A result posted by then finds its weak pointer expired and does not touch this
// object.
PelkoHostSetupApp::~PelkoHostSetupApp() = default;

bool PelkoHostSetupApp::checking() const {
    return check_ && check_->running;
}

PelkoHostSetupApp::PelkoHostSetupApp(const std::function<HostSetupComposition()>& build) {
    try {
        // If build throws, composition_ stays empty and error_ holds the text that makeWindow
        // shows.
        composition_.emplace(build());
    } catch (...) {
        error_ = describeFailure(std::current_exception());
    }
}

std::unique_ptr<QWidget>
PelkoHostSetupApp::makeWindow(const NodeRenderer& renderer, const RootInputs& inputs,
                              const std::function<void()>& beforeMeasuring) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName("setup");
    window->setWindowTitle(shell_texts::kWindowTitle);
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // error_ is tested too, because a failed deferred check sets it while composition_ remains.
    // Once check_ exists, a further window does not begin a second check.
    if (!composition_ || error_) {
        showUnavailable(*window, renderer);
    } else if (!composition_->payloadCheck || check_) {
        layout->addWidget(new HostRootView(renderer, inputs(*composition_), window.get()));
    } else {
        auto given = inputs(*composition_);
        check_ = std::make_shared<PayloadCheck>();
        given.held = true;
        // Copied before given is moved into the root view.
        const auto main = given.main;
        auto* root = new HostRootView(renderer, std::move(given), window.get());
        layout->addWidget(root);
        // The window and root are held weakly, since the user may close them before the check
        // ends; the renderer is a plain pointer and must outlive it.
        check_->window = window.get();
        check_->root = root;
        check_->renderer = &renderer;
        // The daemon is read and hashed once the window has painted, so the first frame does not
        // share the processor with it.
        new AfterFirstPaint(*window, [this, check = composition_->payloadCheck, main,
                                      weak = std::weak_ptr<PayloadCheck>(check_)] {
            if (auto alive = weak.lock())
                alive->thread = startCheck(check, main, weak);
        });
    }
    if (beforeMeasuring)
        beforeMeasuring();
    // Within the screen's room, where the content scrolls; and no smaller than its content's
    // least size, which is itself held within the room.
    window->resize(
        withinScreen(*window, {kWindowWidth, kWindowHeight}).expandedTo(window->minimumSizeHint()));
    return window;
}

std::future<void> PelkoHostSetupApp::startCheck(std::function<void()> check,
                                                boost::asio::any_io_executor main,
                                                std::weak_ptr<PayloadCheck> weak) {
    // The end is seen on the main executor, and only while the application is still there.
    return std::async(std::launch::async, [check = std::move(check), main = std::move(main),
                                           weak = std::move(weak), this] {
        // Nobody reads the future's result, so a failure is carried to the main executor as an
        // exception_ptr; null means the check passed.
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

void PelkoHostSetupApp::showUnavailable(QWidget& window, const NodeRenderer& renderer) {
    auto* view = new NodeView(renderer, &window);
    view->setObjectName("unavailable.view");
    view->setMinimumSize(kUnavailableWidth, kUnavailableHeight);
    view->setNode(unavailableNode(error_.value_or("")));
    static_cast<QVBoxLayout*>(window.layout())->addWidget(view, 0, Qt::AlignCenter);
    // Before the window is first shown, the view appears along with it; after a deferred check the
    // window may already be on screen, so the view is shown explicitly.
    if (window.isVisible())
        view->show();
}

void PelkoHostSetupApp::payloadChecked(const std::exception_ptr& failure) {
    auto check = check_;
    // Input is released first, for either outcome.
    check->end();
    if (!failure) {
        if (check->root)
            check->root->start();
        return;
    }
    // Recorded even if the window has closed, so that one made later shows the reason, and before
    // showUnavailable, which reads it.
    error_ = describeFailure(failure);
    if (!check->window)
        return;
    if (check->root) {
        check->window->layout()->removeWidget(check->root);
        // deleteLater leaves the root alive until the event loop runs again, so it is hidden now
        // to keep it from showing beside the notice. composition_ is kept, as the root still
        // refers to it.
        check->root->hide();
        check->root->deleteLater();
    }
    showUnavailable(*check->window, *check->renderer);
}

} // namespace pelko::app
