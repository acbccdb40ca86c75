/*
 * Reduces the two forms of cancellation, Cancelled and Asio's operation_aborted, to Cancelled, and
 * lets a coroutine poll for its own cancellation.
 */
#include "core/async/task.h"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>

namespace pelko::async {

bool isCancellation(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (const boost::system::system_error& e) {
        return e.code() == asio::error::operation_aborted;
    } catch (...) {
        return false;
    }
}

std::exception_ptr normalizedError(std::exception_ptr error) {
    if (isCancellation(error))
        return std::make_exception_ptr(Cancelled{});
    // Null comes back as null, which startTask() stores as success; other errors keep their
    // original exception object.
    return error;
}

Awaitable<void> throwIfCancelled() {
    auto state = co_await asio::this_coro::cancellation_state;
    if (state.cancelled() != asio::cancellation_type::none)
        throw Cancelled{};
}

} // namespace pelko::async
