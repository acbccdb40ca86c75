#pragma once

// Runs an awaitable call and hands back its failure instead of throwing it, so that a
// controller can word the failure and go on (a catch handler may not co_await). A cancellation
// is thrown on by default, as pelko::Cancelled whichever way it showed: the caller is going
// away. A controller whose words cover a cancelled call as well asks for it to be handed back
// like any other failure, also as pelko::Cancelled.
//
//   auto calling = async::failureOf([&]() -> Awaitable<void> { co_await service->dismiss(r); });
//   if (auto failure = co_await std::move(calling))
//       state.error = describeFailure(failure);

#include "core/async/cancellation.h"
#include "core/async/task_context.h"
#include "core/base/error.h"

#include <exception>

namespace pelko::async {

enum class CancellationIs { thrown, returned };

template <class Call>
Awaitable<std::exception_ptr> failureOf(Call call,
                                        CancellationIs cancellation = CancellationIs::thrown) {
    std::exception_ptr failure;
    try {
        co_await call();
    } catch (...) {
        // Asio's aborted operation is a cancellation too: the caller words neither as a failure.
        failure = normalizedError(std::current_exception());
    }
    if (cancellation == CancellationIs::thrown && isCancellation(failure))
        std::rethrow_exception(failure);
    co_return failure;
}

} // namespace pelko::async
