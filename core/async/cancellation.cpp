/*
 * Sorts errors into cancellations and everything else by rethrowing the stored exception and
 * matching its type; normalizedError and rethrowNormalized both rest on that one test.
 */
#include "core/async/cancellation.h"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

namespace pelko::async {

bool isCancellation(const std::exception_ptr& error) {
    // Null means no error, and it must be answered here because rethrow_exception requires a
    // non-null pointer.
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (const boost::system::system_error& e) {
        return e.code() == boost::asio::error::operation_aborted;
    } catch (...) {
        // Any other error is not a cancellation; the caller still holds it.
        return false;
    }
}

std::exception_ptr normalizedError(std::exception_ptr error) {
    if (isCancellation(error))
        return std::make_exception_ptr(Cancelled{});
    return error;
}

void rethrowNormalized(std::exception_ptr error) {
    // Needs a non-null error: null passes through normalizedError unchanged, and rethrowing it is
    // undefined behaviour.
    std::rethrow_exception(normalizedError(std::move(error)));
}

bool cancellationRequested(const boost::asio::cancellation_state& state) {
    return state.cancelled() != boost::asio::cancellation_type::none;
}

boost::asio::awaitable<void> throwIfCancelled() {
    auto state = co_await boost::asio::this_coro::cancellation_state;
    if (cancellationRequested(state))
        throw Cancelled{};
}

} // namespace pelko::async
