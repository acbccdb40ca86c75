#pragma once

// Runs one coroutine to its end on an io_context the test owns and hands back its result, or
// rethrows its error in the test.
//
//   asio::io_context io;
//   auto socket = runCoroutine(io, [&] { return LocalCoreSocket::open(host.path()); });

#include "core/async/clock.h"
#include "core/async/task_context.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace pelko::test_support {

// Other work on the io_context (tasks the test started earlier) runs alongside but is not
// waited for.
inline void runUntilFinished(boost::asio::io_context& io, const bool& finished) {
    io.restart();
    while (!finished && !io.stopped())
        io.run_one();
}

template <class Make> auto runCoroutine(boost::asio::io_context& io, Make make) {
    using R = typename std::invoke_result_t<Make&>::value_type;
    std::exception_ptr failure;
    if constexpr (std::is_void_v<R>) {
        bool finished = false;
        boost::asio::co_spawn(io, make(), [&](std::exception_ptr e) {
            failure = e;
            finished = true;
        });
        runUntilFinished(io, finished);
        if (failure)
            std::rethrow_exception(failure);
    } else {
        std::optional<R> result;
        bool finished = false;
        boost::asio::co_spawn(io, make(), [&](std::exception_ptr e, R value) {
            failure = e;
            if (!e)
                result.emplace(std::move(value));
            finished = true;
        });
        runUntilFinished(io, finished);
        if (failure)
            std::rethrow_exception(failure);
        return std::move(*result);
    }
}

// Runs one coroutine that sleeps on `clock` to its end: whenever everything ready has run and
// something sleeps, the clock moves on by `step`. Throws when nothing can move any more.
template <class Make>
void runOnClock(boost::asio::io_context& io, async::VirtualClock& clock, Make make,
                async::Clock::Duration step = std::chrono::milliseconds(100)) {
    std::exception_ptr failure;
    bool finished = false;
    boost::asio::co_spawn(io, make(), [&](std::exception_ptr e) {
        failure = e;
        finished = true;
    });
    while (true) {
        io.restart();
        io.poll();
        if (finished)
            break;
        if (clock.sleeperCount() == 0)
            throw std::logic_error("the coroutine waits for something other than the clock");
        clock.advance(step);
    }
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace pelko::test_support
