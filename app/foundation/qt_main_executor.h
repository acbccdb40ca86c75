#pragma once

// The application's main executor: work posted to it runs on Qt's event loop, in the thread that
// created the context (the GUI thread). It meets Asio's executor requirements, so it converts to
// pelko::async::MainExecutor and works with post, co_spawn and timers:
//
//   QApplication app(argc, argv);
//   QtMainContext main;
//   HostAccountsController accounts(main.get_executor());
//   boost::asio::co_spawn(main.get_executor(), accounts.refresh(), boost::asio::detached);
//   app.exec();
//
// execute() may be called from any thread. Work still queued when the context is destroyed is
// dropped, as with an io_context that is never run again.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <boost/asio/execution.hpp>
#include <boost/asio/execution_context.hpp>
#include <memory>
#include <type_traits>
#include <utility>

namespace pelko::app {

class QtMainExecutor;

namespace detail {

class QtMainEvent : public QEvent {
  public:
    static QEvent::Type eventType();
    QtMainEvent() : QEvent(eventType()) {}
    virtual void run() = 0;
};

template <class F> class QtMainFunctionEvent final : public QtMainEvent {
  public:
    explicit QtMainFunctionEvent(F&& function) : function_(std::move(function)) {}
    void run() override { std::move(function_)(); }

  private:
    F function_;
};

// Runs the posted functions; a plain QObject overriding event(), so no meta-object is needed.
class QtMainReceiver final : public QObject {
  public:
    bool event(QEvent* event) override;
};

} // namespace detail

class QtMainContext : public boost::asio::execution_context {
  public:
    // Needs a QCoreApplication; call on the thread that runs its event loop.
    QtMainContext();
    ~QtMainContext();
    QtMainContext(const QtMainContext&) = delete;
    QtMainContext& operator=(const QtMainContext&) = delete;

    QtMainExecutor get_executor() noexcept;

  private:
    friend class QtMainExecutor;
    std::unique_ptr<detail::QtMainReceiver> receiver_;
};

class QtMainExecutor {
  public:
    explicit QtMainExecutor(QtMainContext& context) noexcept : context_(&context) {}

    QtMainContext& context() const noexcept { return *context_; }

    boost::asio::execution_context& query(boost::asio::execution::context_t) const noexcept {
        return *context_;
    }
    static constexpr boost::asio::execution::blocking_t::never_t
    query(boost::asio::execution::blocking_t) noexcept {
        return boost::asio::execution::blocking.never;
    }

    template <class F> void execute(F&& function) const {
        using Function = std::decay_t<F>;
        QCoreApplication::postEvent(
            context_->receiver_.get(),
            new detail::QtMainFunctionEvent<Function>(Function(std::forward<F>(function))));
    }

    friend bool operator==(const QtMainExecutor& a, const QtMainExecutor& b) noexcept {
        return a.context_ == b.context_;
    }
    friend bool operator!=(const QtMainExecutor& a, const QtMainExecutor& b) noexcept {
        return a.context_ != b.context_;
    }

  private:
    QtMainContext* context_;
};

inline QtMainExecutor QtMainContext::get_executor() noexcept {
    return QtMainExecutor(*this);
}

static_assert(boost::asio::execution::is_executor<QtMainExecutor>::value);

} // namespace pelko::app
