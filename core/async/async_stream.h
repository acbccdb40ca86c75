#pragma once

// A stream of values from producers on any thread to one consumer coroutine.
//
//   auto stream = std::make_shared<pelko::async::AsyncStream<Update>>(
//       pelko::async::Buffering::newest);               // or Buffering::unbounded
//   stream->onTermination([](pelko::async::Termination why) { ... });   // called once
//   stream->yield(update);                              // any thread
//   stream->finish();                                   // ends the stream for the consumer
//   while (auto next = co_await stream->next()) use(*next);    // nullopt once finished
//
// `newest` keeps at most one buffered value, the latest: a slow consumer sees the newest state,
// never a backlog. `unbounded` keeps every value in order. finish() ends the stream for
// producers at once (the hook runs with `finished`); the consumer still reads what is buffered,
// then gets nullopt. fail(error) is finish() whose end the consumer sees as that error, once.
// cancel(), or cancelling the consumer's pending next(), terminates the stream at once: the
// buffer is dropped, the pending next() throws pelko::Cancelled, later ones give nullopt, and the
// hook runs with `cancelled`. The hook runs exactly once, outside the stream's lock, on the
// thread that ended the stream. Keep the stream in a shared_ptr (next() holds a reference).

#include "core/async/completion.h"
#include "core/base/error.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <utility>

namespace pelko::async {

enum class Buffering { unbounded, newest };
enum class Termination { finished, cancelled };
enum class YieldResult { enqueued, replacedOlder, terminated };

template <class T> class AsyncStream : public std::enable_shared_from_this<AsyncStream<T>> {
  public:
    explicit AsyncStream(Buffering buffering = Buffering::unbounded) : buffering_(buffering) {}
    AsyncStream(const AsyncStream&) = delete;
    AsyncStream& operator=(const AsyncStream&) = delete;
    ~AsyncStream() {
        if (waiter_)
            waiter_->complete(std::make_exception_ptr(Cancelled{}), std::nullopt);
    }

    void onTermination(std::function<void(Termination)> hook) {
        std::unique_lock lock(mutex_);
        if (terminated_) {
            auto why = *terminated_;
            lock.unlock();
            if (hook)
                hook(why);
            return;
        }
        hook_ = std::move(hook);
    }

    YieldResult yield(T value) {
        std::unique_ptr<detail::Completion<std::optional<T>>> waiter;
        YieldResult result = YieldResult::enqueued;
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return YieldResult::terminated;
            if (waiter_) {
                waiter = std::move(waiter_);
            } else {
                if (buffering_ == Buffering::newest && !buffer_.empty()) {
                    buffer_.clear();
                    result = YieldResult::replacedOlder;
                }
                buffer_.push_back(std::move(value));
            }
        }
        if (waiter)
            waiter->complete(nullptr, std::move(value));
        return result;
    }

    void finish() { end(nullptr); }
    void fail(std::exception_ptr error) { end(std::move(error)); }
    void cancel() { terminate(Termination::cancelled); }

    bool isTerminated() const {
        std::lock_guard lock(mutex_);
        return terminated_.has_value();
    }

    // One consumer at a time; a second concurrent next() fails with std::logic_error.
    template <class Token = boost::asio::use_awaitable_t<>> auto next(Token&& token = {}) {
        return boost::asio::async_initiate<Token, void(std::exception_ptr, std::optional<T>)>(
            [self = this->shared_from_this()](auto handler) {
                self->addWaiter(std::move(handler));
            },
            token);
    }

  private:
    template <class Handler> void addWaiter(Handler handler) {
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto completion = detail::makeCompletion<std::optional<T>>(std::move(handler));
        std::exception_ptr error;
        std::optional<T> value;
        {
            std::lock_guard lock(mutex_);
            if (waiter_) {
                error = std::make_exception_ptr(std::logic_error("AsyncStream has one consumer"));
            } else if (!buffer_.empty()) {
                value = std::move(buffer_.front());
                buffer_.pop_front();
            } else if (finished_) {
                error = std::exchange(failure_, nullptr); // nullopt, or the failure once
            } else {
                waiter_ = std::move(completion);
                if (slot.is_connected()) {
                    slot.assign([weak = this->weak_from_this()](boost::asio::cancellation_type) {
                        if (auto self = weak.lock())
                            self->terminate(Termination::cancelled);
                    });
                }
                return;
            }
        }
        completion->complete(std::move(error), std::move(value));
    }

    void end(std::exception_ptr error) {
        std::unique_ptr<detail::Completion<std::optional<T>>> waiter;
        std::function<void(Termination)> hook;
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            finished_ = true;
            terminated_ = Termination::finished;
            hook = std::move(hook_);
            if (waiter_) {
                // A waiting consumer means the buffer is empty: it gets the end (and the error)
                // now.
                waiter = std::move(waiter_);
            } else {
                failure_ = std::move(error);
            }
        }
        if (waiter)
            waiter->complete(std::move(error), std::nullopt);
        if (hook)
            hook(Termination::finished);
    }

    void terminate(Termination why) {
        std::unique_ptr<detail::Completion<std::optional<T>>> waiter;
        std::function<void(Termination)> hook;
        {
            std::lock_guard lock(mutex_);
            if (finished_)
                return;
            finished_ = true;
            terminated_ = why;
            buffer_.clear();
            failure_ = nullptr;
            hook = std::move(hook_);
            waiter = std::move(waiter_);
        }
        if (waiter)
            waiter->complete(std::make_exception_ptr(Cancelled{}), std::nullopt);
        if (hook)
            hook(why);
    }

    const Buffering buffering_;
    mutable std::mutex mutex_;
    std::deque<T> buffer_;
    std::unique_ptr<detail::Completion<std::optional<T>>> waiter_;
    std::function<void(Termination)> hook_;
    bool finished_ = false;
    std::exception_ptr failure_;
    std::optional<Termination> terminated_;
};

} // namespace pelko::async
