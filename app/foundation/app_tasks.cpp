/*
 * Wraps each operation in a coroutine that catches its failure, frees what it worked on and then
 * routes the failure to the owner's report or the log, and spawns that wrapper on the main
 * executor. start() and run() put the handle in the current task group, where cancelAll() and the
 * destructor reach it; finish() and detach() drop the handle, so neither can cancel those tasks.
 * The tasks hold the report only weakly, so it goes with its owner.
 */
#include "app/foundation/app_tasks.h"

#include "core/async/cancellation.h"
#include "core/async/one_shot.h"
#include "core/diagnostics/pelko_log.h"

#include <utility>

namespace pelko::app {

namespace {

async::Awaitable<void> reporting(async::Awaitable<void> operation, std::shared_ptr<const void> keep,
                                 std::weak_ptr<AppTasks::Report> report) {
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    // What the operation worked on is let go before anyone hears of its end.
    keep.reset();
    if (!failure || async::isCancellation(failure))
        co_return;
    // Locked for the length of the call, so the report cannot be destroyed while it runs; an
    // expired or empty one falls through to the log.
    auto reporter = report.lock();
    if (reporter && *reporter)
        (*reporter)(failure);
    else
        pelko_log::logFailure(pelko_log::ui(), "application task", failure);
}

// The operation, then its end told to whoever waits; the wait's one owner is this frame.
async::Awaitable<void> signallingEnd(async::Awaitable<void> operation,
                                     std::shared_ptr<async::OneShot<int>> ended) {
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    // Resumed on success, failure and cancellation alike, and before the rethrow, which passes the
    // failure on to reporting().
    ended->resume(0);
    if (failure)
        std::rethrow_exception(failure);
}

async::TaskHandle<void> launch(const async::MainExecutor& main, async::Awaitable<void> operation,
                               std::shared_ptr<const void> keep,
                               std::weak_ptr<AppTasks::Report> report) {
    auto body = [task = reporting(std::move(operation), std::move(keep),
                                  std::move(report))]() mutable { return std::move(task); };
    return async::spawnTask(main, async::emptyContext(), std::move(body));
}

} // namespace

async::Awaitable<void> thenTell(async::Awaitable<void> operation,
                                std::weak_ptr<const std::function<void()>> ended) {
    std::exception_ptr failure;
    try {
        co_await std::move(operation);
    } catch (...) {
        failure = std::current_exception();
    }
    if (auto told = ended.lock(); told && *told)
        (*told)();
    if (failure)
        std::rethrow_exception(failure);
}

AppTasks::AppTasks(async::MainExecutor main, Report report)
    : main_(std::move(main)), report_(std::make_shared<Report>(std::move(report))) {}

AppTasks::~AppTasks() {
    // Dropped before the cancelling, so a task that fails while being cancelled logs instead of
    // calling into the owner.
    report_.reset();
    cancelAll();
}

void AppTasks::start(async::Awaitable<void> operation, std::shared_ptr<const void> keep) {
    tasks_->add(launch(main_, std::move(operation), std::move(keep), report_));
}

async::Awaitable<void> AppTasks::run(async::Awaitable<void> operation,
                                     std::shared_ptr<const void> keep) {
    auto ended = std::make_shared<async::OneShot<int>>();
    // Taken before the start, since `ended` is moved into the task there.
    auto waiting = ended->wait();
    start(signallingEnd(std::move(operation), std::move(ended)), std::move(keep));
    co_await std::move(waiting);
}

void AppTasks::finish(async::Awaitable<void> operation, std::shared_ptr<const void> keep) {
    (void)launch(main_, std::move(operation), std::move(keep), report_);
}

void AppTasks::detach(const async::MainExecutor& main, async::Awaitable<void> operation,
                      std::shared_ptr<const void> keep) {
    (void)launch(main, std::move(operation), std::move(keep), {});
}

void AppTasks::cancelAll() {
    // The new group is in place before the old one is cancelled, so a task started during the
    // cancelling joins the new group.
    std::exchange(tasks_, std::make_unique<async::TaskGroup>())->cancelAll();
}

std::size_t AppTasks::running() const {
    return tasks_->size();
}

} // namespace pelko::app
