#pragma once

// A value delivered once, awaited by any number of waiters.
//
//   pelko::async::OneShot<int> ready;
//   // any coroutine, any thread:
//   int v = co_await ready.wait();          // Cancelled if this waiter's operation is cancelled
//   // any thread, once:
//   ready.resume(42);                       // true the first time, false afterwards
//   ready.fail(std::make_exception_ptr(SomeError{}));   // or deliver an error instead
//
// Every waiter is resumed exactly once: with the value (waiters arriving after resume() get it
// at once), with the error, or with pelko::Cancelled when its own operation is cancelled, which
// leaves the other waiters waiting. A OneShot destroyed before delivery resumes its waiters with
// pelko::Cancelled. Waiters resume on their own executors, never inside resume().
// T must be copyable and default-constructible (each waiter gets its own copy).

#include "core/async/completion.h"
#include "core/base/error.h"

#include <boost/asio/async_result.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace pelko::async {

template <class T> class OneShot {
  public:
    OneShot() : state_(std::make_shared<State>()) {}
    OneShot(const OneShot&) = delete;
    OneShot& operator=(const OneShot&) = delete;
    ~OneShot() {
        // Once delivered, every waiter has its outcome: no cancellation is made for nobody. A
        // delivery racing this check still wins once, in deliver().
        if (!isDelivered())
            state_->deliver(std::make_exception_ptr(Cancelled{}), T{});
    }

    bool resume(T value) { return state_->deliver(nullptr, std::move(value)); }
    bool fail(std::exception_ptr error) { return state_->deliver(std::move(error), T{}); }
    bool isDelivered() const {
        std::lock_guard lock(state_->mutex);
        return state_->delivered;
    }
    std::size_t waiterCount() const {
        std::lock_guard lock(state_->mutex);
        return state_->waiters.size();
    }

    template <class Token = boost::asio::use_awaitable_t<>> auto wait(Token&& token = {}) {
        return boost::asio::async_initiate<Token, void(std::exception_ptr, T)>(
            [state = state_](auto handler) { state->add(std::move(handler)); }, token);
    }

  private:
    struct State : std::enable_shared_from_this<State> {
        std::mutex mutex;
        bool delivered = false;
        std::exception_ptr error;
        T value{};
        std::uint64_t nextId = 0;
        std::map<std::uint64_t, std::unique_ptr<detail::Completion<T>>> waiters;

        template <class Handler> void add(Handler handler) {
            auto slot = boost::asio::get_associated_cancellation_slot(handler);
            auto completion = detail::makeCompletion<T>(std::move(handler));
            std::unique_lock lock(mutex);
            if (delivered) {
                auto error_copy = error;
                T value_copy = value;
                lock.unlock();
                completion->complete(std::move(error_copy), std::move(value_copy));
                return;
            }
            auto id = nextId++;
            waiters.emplace(id, std::move(completion));
            if (slot.is_connected()) {
                slot.assign([weak = this->weak_from_this(), id](boost::asio::cancellation_type) {
                    if (auto self = weak.lock())
                        self->cancel(id);
                });
            }
        }

        void cancel(std::uint64_t id) {
            std::unique_ptr<detail::Completion<T>> completion;
            {
                std::lock_guard lock(mutex);
                auto found = waiters.find(id);
                if (found == waiters.end())
                    return; // already resumed
                completion = std::move(found->second);
                waiters.erase(found);
            }
            completion->complete(std::make_exception_ptr(Cancelled{}), T{});
        }

        bool deliver(std::exception_ptr e, T v) {
            std::map<std::uint64_t, std::unique_ptr<detail::Completion<T>>> taken;
            {
                std::lock_guard lock(mutex);
                if (delivered)
                    return false;
                delivered = true;
                error = std::move(e);
                value = std::move(v);
                taken.swap(waiters);
            }
            for (auto& [id, completion] : taken)
                completion->complete(error, value);
            return true;
        }
    };

    std::shared_ptr<State> state_;
};

} // namespace pelko::async
