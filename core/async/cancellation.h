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

// Throws when the current coroutine's cancellation has been requested: for a body that runs long
// stretches without awaiting anything that would notice. Asio checks the cancellation before it
// lets a coroutine await any awaitable, this one included, so with a cancellation pending the
// caller's `co_await throwIfCancelled()` itself throws Asio's aborted operation before this body
// runs; the body throws pelko::Cancelled only for a coroutine that turned that check off. The
// conversion to pelko::Cancelled happens at the boundaries: hops, turns, tasks, withContext,
// firstOf and failureOf. A coroutine that callers await directly, through none of them, puts a
// catch around its body that rethrows through rethrowNormalized.
boost::asio::awaitable<void> throwIfCancelled();
// Whether cancellation was requested of the coroutine whose state this is. Read the state once
// (co_await this_coro::cancellation_state) and ask later: after a cancellation, awaiting another
// coroutine may throw before it runs.
bool cancellationRequested(const boost::asio::cancellation_state& state);

} // namespace pelko::async
