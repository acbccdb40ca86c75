#pragma once

// Runs an awaitable call and hands back its failure instead of throwing it, so that a
// controller can word the failure and go on (a catch handler may not co_await). A cancellation
// is thrown on: the caller is going away.
//
//   auto calling = async::failureOf([&]() -> Awaitable<void> { co_await service->dismiss(r); });
//   if (auto failure = co_await std::move(calling))
//       state.error = describeFailure(failure);

#include "core/async/task_context.h"
#include "core/base/error.h"

#include <exception>

namespace pelko::async {

template <class Call> Awaitable<std::exception_ptr> failureOf(Call call) {
    std::exception_ptr failure;
    try {
        co_await call();
    } catch (const Cancelled&) {
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failure;
}

} // namespace pelko::async
