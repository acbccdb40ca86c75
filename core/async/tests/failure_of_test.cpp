/*
 * Feeds a table of raised errors through failureOf and compares what its caller sees, as a short
 * string. For each row seenBy starts a coroutine on its own io_context; the awaited step either
 * throws the given exception or just ends, and the handlers turn each ending into its text. Each
 * error is tried with both CancellationIs values, so the table shows that the choice matters for
 * cancellations and not for other failures.
 */
#include "core/async/failure_of.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>

namespace pelko::async {
namespace {

// What a caller of failureOf sees: "none", the failure's text, "cancelled" for a returned
// cancellation, or "thrown" when the cancellation went past failureOf.
std::string seenBy(std::exception_ptr raised, CancellationIs cancellation) {
    asio::io_context io;
    std::string seen;
    asio::co_spawn(
        io,
        [&]() -> Awaitable<void> {
            try {
                auto failure = co_await failureOf(
                    [&]() -> Awaitable<void> {
                        // A null pointer stands for a step that succeeds; std::rethrow_exception
                        // requires a non-null one.
                        if (raised)
                            std::rethrow_exception(raised);
                        co_return;
                    },
                    cancellation);
                if (!failure) {
                    seen = "none";
                    co_return;
                }
                try {
                    // Rethrown to tell the type. The aborted row expects "cancelled" here, so
                    // Asio's system_error has to come back as Cancelled, or its own text would be
                    // recorded.
                    std::rethrow_exception(failure);
                } catch (const Cancelled&) {
                    seen = "cancelled";
                } catch (const std::exception& e) {
                    seen = e.what();
                }
            } catch (const Cancelled&) {
                // Reached when failureOf itself throws; a returned Cancelled is already caught by
                // the inner handler.
                seen = "thrown";
            }
        },
        asio::detached);
    io.run();
    return seen;
}

TEST(FailureOf, HandsBackFailuresAndThrowsCancellationUnlessAskedNotTo) {
    const auto broken = std::make_exception_ptr(std::runtime_error("broken"));
    const auto cancelled = std::make_exception_ptr(Cancelled{});
    // How Asio reports a coroutine awaiting anything once its cancellation is set.
    const auto aborted = std::make_exception_ptr(
        boost::system::system_error(asio::error::operation_aborted, "co_await"));
    struct Case {
        std::exception_ptr raised;
        CancellationIs cancellation;
        const char* seen;
    };
    const Case cases[] = {
        {nullptr, CancellationIs::thrown, "none"},
        {broken, CancellationIs::thrown, "broken"},
        {broken, CancellationIs::returned, "broken"},
        {cancelled, CancellationIs::thrown, "thrown"},
        {cancelled, CancellationIs::returned, "cancelled"},
        {aborted, CancellationIs::thrown, "thrown"},
        {aborted, CancellationIs::returned, "cancelled"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(seenBy(c.raised, c.cancellation), c.seen);
}

} // namespace
} // namespace pelko::async
