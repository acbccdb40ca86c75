#pragma once

// The operations a relay connection runs, so that closing can cancel them and wait until the
// last one has ended.
//
//   T value = co_await operations->run(executor, body);  // disconnected once closed
//   operations->close();                                 // cancels them, refuses new ones
//   co_await operations->waitUntilIdle();                // returns once no operation runs

#include "core/async/join.h"
#include "core/async/task.h"
#include "core/async/task_context.h"
#include "core/async/task_group.h"

#include <cstddef>
#include <functional>
#include <memory>

namespace pelko {

class CoreRelayOperations : public std::enable_shared_from_this<CoreRelayOperations> {
  public:
    static std::shared_ptr<CoreRelayOperations> make() {
        return std::shared_ptr<CoreRelayOperations>(new CoreRelayOperations());
    }
    CoreRelayOperations(const CoreRelayOperations&) = delete;
    CoreRelayOperations& operator=(const CoreRelayOperations&) = delete;

    // Cancels every running operation and refuses new ones. Operations count as running until
    // they end.
    void close() { running_.close(); }
    // Returns once no operation runs. Never fails, and is not cancelled.
    async::Awaitable<void> waitUntilIdle();

    // Runs `body()` as an operation of its own task on `executor`, cancelled by close() and by
    // the caller's cancellation; LocalCoreError disconnected once closed. The caller waits for
    // the body's own outcome even when it is cancelled meanwhile, and gets that outcome: the
    // operation ends, and what it holds (a gate, say) is given back, only once the body has
    // ended.
    template <class F>
    auto run(const async::asio::any_io_executor& executor, F body)
        -> async::Awaitable<typename std::invoke_result_t<F&>::value_type> {
        const auto context = co_await async::currentContext();
        const auto started = running_.spawnUnlessClosed(executor, context, std::move(body));
        if (!started)
            throwDisconnected();
        const auto task = *started;
        const std::function<void()> cancel = [task] { task.cancel(); };
        co_return co_await async::join(task, cancel);
    }

    bool isClosed() const { return running_.isClosed(); }
    std::size_t activeCount() const { return running_.size(); }

  private:
    CoreRelayOperations() = default;
    [[noreturn]] static void throwDisconnected();

    // Each operation's outcome is its caller's.
    async::TaskGroup running_{async::TaskGroup::Failures::leftToTheirAwaiters};
};

} // namespace pelko
