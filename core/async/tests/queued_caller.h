#pragma once

// A caller cancelled while the strand it waits for is still held by other work: shared by the
// tests that check a turn or blocking body whose caller is gone never runs.

#include "core/async/engine.h"
#include "core/base/error.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <future>
#include <string>

namespace pelko::async {

// Runs `operation` as a caller on `io` and cancels it while it is queued; only then is the
// strand let go through `release`, so the queued work starts after its caller is gone. Names how
// the caller ended: "returned" or "Cancelled".
template <class Operation>
std::string endOfCallerCancelledWhileQueued(asio::io_context& io, Operation operation,
                                            std::promise<void>& release) {
    std::string end = "none";
    asio::cancellation_signal signal;
    auto caller = [&]() -> Awaitable<void> {
        try {
            co_await operation();
            end = "returned";
        } catch (const Cancelled&) {
            end = "Cancelled";
        }
    };
    asio::co_spawn(io, caller, asio::bind_cancellation_slot(signal.slot(), asio::detached));
    io.poll();
    signal.emit(asio::cancellation_type::all);
    io.poll(); // the caller's cancellation reaches the hop
    release.set_value();
    io.run();
    return end;
}

} // namespace pelko::async
