#pragma once

// Lets coroutines take turns at a piece of work that spans several awaits (a strand alone does
// not: a coroutine leaves it at each await). One caller holds the turn; the others wait in the
// order they asked and get it as each turn ends.
//
//   auto turn = co_await turns_.next();   // held until `turn` is destroyed
//
// A caller cancelled while it waits gets `Cancelled` and never holds the turn.

#include "core/async/task_context.h"
#include "core/base/error.h"

#include <boost/asio/experimental/channel.hpp>
#include <boost/system/system_error.hpp>
#include <utility>

namespace pelko::async {

class TurnQueue {
  public:
    explicit TurnQueue(const asio::any_io_executor& executor) : channel_(executor, 1) {}
    TurnQueue(const TurnQueue&) = delete;
    TurnQueue& operator=(const TurnQueue&) = delete;

    class Turn {
      public:
        Turn(Turn&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)) {}
        Turn& operator=(Turn&&) = delete;
        ~Turn() {
            // Frees the one slot, which lets the longest waiting caller in.
            if (queue_)
                queue_->channel_.try_receive([](boost::system::error_code) {});
        }

      private:
        friend class TurnQueue;
        explicit Turn(TurnQueue* queue) : queue_(queue) {}
        TurnQueue* queue_;
    };

    Awaitable<Turn> next() {
        try {
            co_await channel_.async_send(boost::system::error_code{}, asio::use_awaitable);
        } catch (const boost::system::system_error&) {
            throw Cancelled{}; // only a cancelled wait ends the send without taking the slot
        }
        co_return Turn(this);
    }

  private:
    asio::experimental::channel<void(boost::system::error_code)> channel_;
};

} // namespace pelko::async
