#pragma once

// How a relay connection finishes closing: the deadline of its close on its close clock, and
// the one task that carries the close out, started on the first request and shared by every
// later one.

#include "core/async/clock.h"
#include "core/async/task.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pelko {

// Whole milliseconds of a monotonic clock that stops while the computer sleeps, and a wait
// until one of them.
struct CoreRelayCloseClock {
    std::function<std::uint64_t()> now;
    std::function<async::Awaitable<void>(std::uint64_t)> waitUntil;

    // The monotonic uptime of `clock` (the system's steady clock, which stops while the
    // computer sleeps); a deadline already reached waits 0 ms, and a cancelled wait ends with
    // pelko::Cancelled.
    static CoreRelayCloseClock uptime(async::Clock& clock = async::SystemClock::shared());
};

class CoreRelayClosing {
  public:
    using Body = std::function<async::Awaitable<void>(std::uint64_t deadline)>;

    explicit CoreRelayClosing(CoreRelayCloseClock clock = CoreRelayCloseClock::uptime())
        : clock_(std::move(clock)) {}

    const CoreRelayCloseClock& clock() const { return clock_; }

    // Sets the deadline to now plus `grace` milliseconds unless one is set; returns it.
    std::uint64_t setDeadlineOnce(std::uint64_t grace);
    std::optional<std::uint64_t> deadline() const;

    // The closing task: started on `executor` with the stored deadline by the first call, whose
    // body alone runs; every call returns that task. The deadline is set first.
    async::TaskHandle<void> task(const async::asio::any_io_executor& executor, Body body);

  private:
    const CoreRelayCloseClock clock_;
    mutable std::mutex lock_;
    std::optional<async::TaskHandle<void>> task_;
    std::optional<std::uint64_t> deadline_;
};

} // namespace pelko
