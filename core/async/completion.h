#pragma once

// Internal: a type-erased pending completion of signature void(std::exception_ptr, T), used by
// OneShot, AsyncStream and VirtualClock. complete() may be called from any thread; the handler
// then runs on its own associated executor (for a coroutine: the coroutine's executor), never
// inline in the caller. The handler's cancellation slot is cleared just before it runs.

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/system_executor.hpp>
#include <exception>
#include <memory>
#include <utility>

namespace pelko::async::detail {

template <class T> class Completion {
  public:
    virtual ~Completion() = default;
    // Consumes the completion; call at most once.
    virtual void complete(std::exception_ptr error, T value) = 0;
};

template <class T, class Handler> class HandlerCompletion final : public Completion<T> {
  public:
    explicit HandlerCompletion(Handler handler)
        : work_(boost::asio::prefer(
              boost::asio::get_associated_executor(handler, boost::asio::system_executor()),
              boost::asio::execution::outstanding_work.tracked)),
          handler_(std::move(handler)) {}

    void complete(std::exception_ptr error, T value) override {
        auto work = std::move(work_);
        boost::asio::post(work, [handler = std::move(handler_), error = std::move(error),
                                 value = std::move(value)]() mutable {
            boost::asio::get_associated_cancellation_slot(handler).clear();
            std::move(handler)(std::move(error), std::move(value));
        });
    }

  private:
    using Executor = std::decay_t<decltype(boost::asio::prefer(
        boost::asio::get_associated_executor(std::declval<Handler&>(),
                                             boost::asio::system_executor()),
        boost::asio::execution::outstanding_work.tracked))>;
    Executor work_;
    Handler handler_;
};

template <class T, class Handler> std::unique_ptr<Completion<T>> makeCompletion(Handler&& handler) {
    return std::make_unique<HandlerCompletion<T, std::decay_t<Handler>>>(
        std::forward<Handler>(handler));
}

} // namespace pelko::async::detail
