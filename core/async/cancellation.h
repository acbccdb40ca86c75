#pragma once

// One cancellation error for callers. Asio reports a cancelled operation as `operation_aborted`
// (and a coroutine whose cancellation was requested throws it at its next co_await of an
// operation); every hop of the runtime turns that into pelko::Cancelled, so code above the
// runtime catches one type.

#include "core/base/error.h"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <exception>

namespace pelko::async {

// True for pelko::Cancelled and for Asio's aborted operation.
bool isCancellation(const std::exception_ptr& error);
// Cancellation errors become pelko::Cancelled; everything else is kept.
std::exception_ptr normalizedError(std::exception_ptr error);
// Rethrows `error` as normalizedError() gives it.
[[noreturn]] void rethrowNormalized(std::exception_ptr error);

// Throws pelko::Cancelled when the current coroutine's cancellation has been requested: for a
// body that runs long stretches without awaiting anything that would notice.
boost::asio::awaitable<void> throwIfCancelled();
// Whether cancellation was requested of the coroutine whose state this is. Read the state once
// (co_await this_coro::cancellation_state) and ask later: after a cancellation, awaiting another
// coroutine may throw before it runs.
bool cancellationRequested(const boost::asio::cancellation_state& state);

} // namespace pelko::async
