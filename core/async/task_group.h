#pragma once

// The tasks an owner started and must end before it goes: started into (or handed to) the group,
// cancelled together and waited for together.
//
//   async::TaskGroup reads;
//   reads.spawn(strand(), async::emptyContext(), read);  // from a coroutine: co_await spawn(...)
//   reads.add(existingHandle);                           // a task started elsewhere
//   reads.cancelAll();                                   // every task still running
//   co_await reads.ended();                              // once every task has ended
//   for (const auto& failure : reads.takeFailures()) log(failure);
//
// A task's error other than a cancellation is kept in the group until takeFailures() hands it
// out, so a failure nobody awaited is not lost with its handle; cancellations are the group's
// own business and are not kept. Ended tasks leave the group whenever a task joins it or the
// group is waited for, so a long-lived group holds only what still runs. The group may be used
// from any thread; the handles it hands out are the tasks' own and may be awaited as usual.
// Dropping the group leaves its tasks running (like a dropped handle): an owner cancels first.
//
// An owner that closes refuses new work: close() cancels every task and refuses later ones.
//
//   auto task = requests.spawnUnlessClosed(strand, context, request);  // nothing once closed
//   requests.close();                                                  // cancels, refuses more
//   co_await requests.ended();       // a task being started while it closed counts as well

#include "core/async/cancellation.h"
#include "core/async/ignore_outcome.h"
#include "core/async/one_shot.h"
#include "core/async/task.h"

#include <atomic>
#include <boost/asio/this_coro.hpp>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace pelko::async {

class TaskGroup {
  public:
    // Whether the group keeps its tasks' failures for takeFailures(): a group whose every task
    // hands its outcome to someone else (a caller awaiting it, a stream it fails) keeps none,
    // so a long-lived group does not gather them.
    enum class Failures { kept, leftToTheirAwaiters };

    explicit TaskGroup(Failures failures = Failures::kept)
        : keepFailures_(failures == Failures::kept) {}
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // Starts `callable()` on `executor` with `context` and keeps it: for synchronous code.
    template <class F>
    TaskHandle<detail::HopResult<F>> spawn(const asio::any_io_executor& executor,
                                           TaskContextPtr context, F callable) {
        auto task = spawnTask(executor, std::move(context), std::move(callable));
        add(task);
        return task;
    }

    // Starts `callable()` on `executor` with the current task's context and keeps it. A
    // callable that owns its captures is named first (see checkHopArgument in run_on.h).
    template <class F>
    auto spawn(asio::any_io_executor executor, F&& callable)
        -> Awaitable<TaskHandle<detail::HopResult<std::decay_t<F>>>> {
        detail::checkHopArgument<F>();
        return spawnFrame(std::move(executor), std::decay_t<F>(std::forward<F>(callable)));
    }

    // Starts `callable()` on `executor` with `context` and keeps it, unless the group is closed:
    // then nothing starts. The task counts as running from before it starts, so a close
    // meanwhile is waited for as well and cancels it at once.
    template <class F>
    std::optional<TaskHandle<detail::HopResult<F>>>
    spawnUnlessClosed(const asio::any_io_executor& executor, TaskContextPtr context, F callable) {
        auto place = std::make_shared<Place>();
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return std::nullopt;
            pruneLocked();
            members_.push_back(place);
        }
        // Filled however this ends; the task joins the group before the place leaves it.
        struct Filling {
            std::shared_ptr<Place> place;
            ~Filling() { place->fill(); }
        } filling{place};
        // Started outside the lock: the executor may run the task's first steps right here.
        auto task = spawnTask(executor, std::move(context), std::move(callable));
        bool late = false;
        {
            std::lock_guard lock(mutex_);
            members_.push_back(std::make_shared<MemberOf<detail::HopResult<F>>>(task));
            late = closed_;
        }
        if (late)
            task.cancel();
        return task;
    }

    // Cancels every task in the group and refuses those spawnUnlessClosed() would start later.
    void close() {
        {
            std::lock_guard lock(mutex_);
            if (closed_)
                return;
            closed_ = true;
        }
        cancelAll();
    }
    bool isClosed() const {
        std::lock_guard lock(mutex_);
        return closed_;
    }

    // Keeps a task started elsewhere; an empty handle is not kept.
    template <class T> void add(TaskHandle<T> task) {
        if (!task.valid())
            return;
        std::lock_guard lock(mutex_);
        pruneLocked();
        members_.push_back(std::make_shared<MemberOf<T>>(std::move(task)));
    }

    // Cancels every task in the group that is still running.
    void cancelAll() const {
        for (const auto& member : snapshot())
            member->cancel();
    }

    // Returns once every task in the group has ended, those that join it meanwhile included;
    // throws nothing. A cancellation of the caller's wait returns at once too (the tasks run
    // on): an owner that must see them end waits in `uncancelled`.
    Awaitable<void> ended() {
        const auto state = co_await asio::this_coro::cancellation_state;
        for (;;) {
            std::shared_ptr<Member> running;
            {
                std::lock_guard lock(mutex_);
                pruneLocked();
                if (!members_.empty())
                    running = members_.front();
            }
            if (!running || cancellationRequested(state))
                co_return;
            co_await running->ended();
        }
    }

    // The number of tasks in the group that have not yet been seen to end.
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& member : members_)
            count += member->isDone() ? 0 : 1;
        return count;
    }
    bool empty() const { return size() == 0; }

    // The errors other than cancellations that the group's ended tasks ended with, oldest
    // first, each handed out once.
    std::vector<std::exception_ptr> takeFailures() {
        std::lock_guard lock(mutex_);
        pruneLocked();
        return std::exchange(failures_, {});
    }

  private:
    struct Member {
        virtual ~Member() = default;
        virtual void cancel() const = 0;
        virtual bool isDone() const = 0;
        virtual Awaitable<void> ended() const = 0;
        virtual std::exception_ptr failure() const = 0;
    };
    template <class T> struct MemberOf final : Member {
        explicit MemberOf(TaskHandle<T> t) : task(std::move(t)) {}
        void cancel() const override { task.cancel(); }
        bool isDone() const override { return task.isDone(); }
        Awaitable<void> ended() const override { return task.ended(); }
        std::exception_ptr failure() const override { return task.failure(); }
        TaskHandle<T> task;
    };

    // A task being started: running until it has joined the group (or failed to start).
    struct Place final : Member {
        void fill() {
            filled.store(true);
            started->resume({});
        }
        void cancel() const override {}
        bool isDone() const override { return filled.load(); }
        Awaitable<void> ended() const override {
            const auto shot = started;
            // Only the waiter's cancellation, which the group's wait itself looks at.
            co_await ignoreOutcome(shot->wait());
        }
        std::exception_ptr failure() const override { return nullptr; }
        std::atomic<bool> filled{false};
        std::shared_ptr<OneShot<std::monostate>> started =
            std::make_shared<OneShot<std::monostate>>();
    };

    template <class F>
    Awaitable<TaskHandle<detail::HopResult<F>>> spawnFrame(asio::any_io_executor executor,
                                                           F callable) {
        auto task = co_await detail::spawnFrame(std::move(executor), std::move(callable));
        add(task);
        co_return task;
    }

    std::vector<std::shared_ptr<Member>> snapshot() const {
        std::lock_guard lock(mutex_);
        return members_;
    }

    void pruneLocked() {
        std::erase_if(members_, [this](const std::shared_ptr<Member>& member) {
            if (!member->isDone())
                return false;
            if (auto error = member->failure(); keepFailures_ && error && !isCancellation(error))
                failures_.push_back(std::move(error));
            return true;
        });
    }

    const bool keepFailures_;
    mutable std::mutex mutex_;
    bool closed_ = false;
    std::vector<std::shared_ptr<Member>> members_;
    std::vector<std::exception_ptr> failures_;
};

} // namespace pelko::async
