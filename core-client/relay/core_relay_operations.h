#pragma once

// The operations a relay connection runs, so that closing can cancel them and wait until the
// last one has ended. Cancel actions run, and waiters resume, only after the lock is released.
//
//   Uuid id = operations->begin();          // disconnected once closed
//   if (!operations->setCancel(id, [task] { task.cancel(); })) task.cancel();
//   ...
//   operations->finish(id);
//   operations->close();                    // closes the table
//   co_await operations->waitUntilIdle();           // returns once no operation runs

#include "core/async/completion.h"
#include "core/async/join.h"
#include "core/async/task.h"
#include "core/base/uuid.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <variant>
#include <vector>

namespace pelko {

class CoreRelayOperations : public std::enable_shared_from_this<CoreRelayOperations> {
  public:
    struct Entry {
        std::function<void()> cancel; // absent until the operation's task has started
    };

    static std::shared_ptr<CoreRelayOperations> make() {
        return std::shared_ptr<CoreRelayOperations>(new CoreRelayOperations());
    }
    CoreRelayOperations(const CoreRelayOperations&) = delete;
    CoreRelayOperations& operator=(const CoreRelayOperations&) = delete;
    ~CoreRelayOperations();

    // Registers an operation without cancel action; LocalCoreError disconnected once closed.
    Uuid begin();
    // Gives a registered operation its cancel action; false when the table was closed
    // meanwhile, and the caller cancels at once.
    bool setCancel(const Uuid& id, std::function<void()> cancel);
    // Removes one operation; the last one out resumes every waiter.
    void finish(const Uuid& id);
    // Closes the table and runs the cancel action of every operation that has one. Operations
    // stay registered until they end.
    void close();
    // Returns once no operation is registered. Never fails.
    async::Awaitable<void> waitUntilIdle();

    // Runs `body()` as an operation of its own task on `executor`, cancelled by close() and by
    // the caller's cancellation. The caller waits for the body's own outcome even when it is
    // cancelled meanwhile, and gets that outcome: the operation ends, and what it holds (a gate,
    // say) is given back, only once the body has ended.
    template <class F>
    auto run(const async::asio::any_io_executor& executor, F body)
        -> async::Awaitable<typename std::invoke_result_t<F&>::value_type> {
        const Uuid id = begin();
        // Ends the operation after the outcome, or when this frame goes without one.
        struct Ending {
            std::shared_ptr<CoreRelayOperations> operations;
            Uuid id;
            ~Ending() { operations->finish(id); }
        } ending{shared_from_this(), id};
        auto task = co_await async::spawnTask(executor, body);
        const std::function<void()> cancel = [task] { task.cancel(); };
        if (!setCancel(id, cancel))
            task.cancel();
        co_return co_await async::join(task, cancel);
    }

    bool isClosed() const;
    std::size_t activeCount() const;

  private:
    using Waiter = std::unique_ptr<async::detail::Completion<std::monostate>>;

    CoreRelayOperations() = default;
    void waitOrResume(Waiter waiter);

    mutable std::mutex lock_;
    bool closed_ = false;
    std::map<Uuid, Entry> active_;
    std::vector<Waiter> waiters_;
};

} // namespace pelko
