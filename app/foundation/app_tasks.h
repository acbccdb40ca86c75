#pragma once

// The tasks a part of the application starts and leaves running: a button's operation, the read
// a box starts when it shows. Each task holds what it works on (`keep`, usually the controller or
// its owner) until it ends, so a task still running never reaches into freed state; every task
// still running is cancelled when the AppTasks goes, with the part that owns it, except the acts
// started with finish(), which run to their end. A failure goes
// to `report` (the owner's error toast); without one, or once the owner has gone, to the log. A
// cancellation is no failure.
//
//   AppTasks tasks_{main, [this](const std::exception_ptr& failure) { showError(failure); }};
//   tasks_.start(controller.reload(), controllerOwner);
//
// Confined to the main executor the tasks run on.

#include "core/async/main_executor.h"
#include "core/async/task.h"
#include "core/async/task_group.h"

#include <exception>
#include <functional>
#include <memory>

namespace pelko::app {

// `operation`, then `ended` told however it ended, if `ended` is still there: a view that started
// an act learns of its end only while the view lasts, though the act may outlive it.
async::Awaitable<void> thenTell(async::Awaitable<void> operation,
                                std::weak_ptr<const std::function<void()>> ended);

// Told of each act a box's button starts: `began` before it, `ended` once it has ended, also when
// it ended at once (a preparation). An act that outlives the box ends untold.
struct ActWatch {
    std::function<void()> began;
    std::function<void()> ended;
};

class AppTasks {
  public:
    using Report = std::function<void(const std::exception_ptr&)>;

    explicit AppTasks(async::MainExecutor main, Report report = {});
    ~AppTasks();
    AppTasks(const AppTasks&) = delete;
    AppTasks& operator=(const AppTasks&) = delete;

    // Starts `operation` on the main executor; `keep` stays alive until it has ended.
    void start(async::Awaitable<void> operation, std::shared_ptr<const void> keep = nullptr);
    // Starts `operation` as start() does and waits for its end (its failure reported already).
    // Cancelling the wait leaves the task running. The wait is held only by the task, so a task
    // dropped unfinished (its executor shut down) ends the wait as cancelled rather than the two
    // keeping each other.
    async::Awaitable<void> run(async::Awaitable<void> operation,
                               std::shared_ptr<const void> keep = nullptr);
    // Starts an act a person asked for, which runs to its end: neither cancelAll() nor the
    // AppTasks going stops it, so a box that goes away does not cut short what its button
    // started. `keep` stays alive until it has ended; a failure goes to the report while the
    // owner is there, after that to the log.
    void finish(async::Awaitable<void> operation, std::shared_ptr<const void> keep);
    // Starts the last step of a part that is going away (its connection closed, say), which no
    // part owns: it runs to its end with `keep` alive, and a failure goes to the log.
    static void detach(const async::MainExecutor& main, async::Awaitable<void> operation,
                       std::shared_ptr<const void> keep = nullptr);
    // Cancels every task still running; each ends at its next wait.
    void cancelAll();
    // The tasks that have not ended yet.
    std::size_t running() const;
    const async::MainExecutor& main() const { return main_; }

  private:
    async::MainExecutor main_;
    // Shared with the tasks, which report only while their owner is there.
    std::shared_ptr<Report> report_;
    // Replaced whole by cancelAll(): the tasks it cancelled no longer count as running.
    std::unique_ptr<async::TaskGroup> tasks_ = std::make_unique<async::TaskGroup>();
};

} // namespace pelko::app
