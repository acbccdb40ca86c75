#include "core/async/task_context.h"

namespace pelko::async {

const TaskContextPtr& emptyContext() {
    static const TaskContextPtr empty = std::make_shared<const TaskContext>();
    return empty;
}

namespace {

asio::any_io_executor unwrapped(const asio::any_io_executor& executor) {
    if (const auto* wrapped = executor.target<ContextExecutor>())
        return wrapped->inner();
    return executor;
}

} // namespace

ContextExecutor::ContextExecutor(const asio::any_io_executor& inner, TaskContextPtr context)
    : inner_(unwrapped(inner)), context_(context ? std::move(context) : emptyContext()) {}

const TaskContextPtr& contextOf(const asio::any_io_executor& executor) {
    if (const auto* wrapped = executor.target<ContextExecutor>())
        return wrapped->context();
    return emptyContext();
}

asio::any_io_executor withContextExecutor(const asio::any_io_executor& executor,
                                          TaskContextPtr context) {
    // A task carrying nothing runs on the bare executor: contextOf() finds the empty context on
    // it all the same, and a hop of such a task makes no wrapper to allocate and call through.
    if (!context || context == emptyContext())
        return unwrapped(executor);
    return ContextExecutor(executor, std::move(context));
}

Awaitable<TaskContextPtr> currentContext() {
    auto executor = co_await asio::this_coro::executor;
    co_return contextOf(executor);
}

Awaitable<asio::any_io_executor> inheriting(asio::any_io_executor executor) {
    auto current = co_await asio::this_coro::executor;
    co_return withContextExecutor(executor, contextOf(current));
}

} // namespace pelko::async
