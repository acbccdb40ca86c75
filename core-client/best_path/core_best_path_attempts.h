#pragma once

// The pieces one race of a best path is made of: the injected clock and dials, the attempts the
// race's tasks deliver into its stream, and the four kinds of task. The tasks never touch the
// best path; they only deliver, and an attempt task delivers exactly once whatever happens to
// it, so the race can count what it is still owed.
//
//   auto stream = std::make_shared<CoreBestPathAttempts>();
//   auto task = coreDirectAttempt(executor, stream, clock, dials, key, endpoint, 50);
//   auto next = co_await stream->next();   // CoreBestPathAttempt::Kind::direct, once

#include "core-client/addressing/network_endpoint.h"
#include "core-client/frame_connection/core_frame_connection.h"
#include "core/async/async_stream.h"
#include "core/async/clock.h"
#include "core/async/task.h"
#include "core/reachability/core_path_choice.h"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace pelko {

// Time as the race sees it. Every closure may be called from any thread.
struct CoreBestPathClock {
    // Milliseconds on a clock that never runs backwards.
    std::function<std::uint64_t()> now;
    // Waits that many milliseconds; pelko::Cancelled when the waiting task is cancelled.
    std::function<async::Awaitable<void>(std::uint64_t)> sleep;
    // A random value for the planner's back-off jitter.
    std::function<std::uint32_t()> entropy;
    // Calendar time, which the path memory's holds are stamped with.
    std::function<std::chrono::system_clock::time_point()> wallNow;

    // Monotonic uptime, sleeps on the boot clock (it keeps counting while the computer
    // sleeps), the system's random source and calendar time.
    static CoreBestPathClock live();
    // Sleeps on the boot clock for `milliseconds`.
    static async::Awaitable<void> liveSleep(std::uint64_t milliseconds);
    // The first 4 of 8 random bytes, little-endian.
    static std::uint32_t liveEntropy();
    // The same closures over `clock` (a virtual one in tests), which must outlive every copy.
    static CoreBestPathClock over(async::Clock& clock,
                                  std::function<std::uint32_t()> entropy = liveEntropy);
};

// How the race dials. The relay closure is empty for a host without a relay route.
struct CoreBestPathDials {
    using Direct =
        std::function<async::Awaitable<std::shared_ptr<CoreFrameConnection>>(CoreNetworkEndpoint)>;
    using Relay = std::function<async::Awaitable<std::shared_ptr<CoreFrameConnection>>()>;
    Direct direct;
    Relay relay;
};

// One delivery into a race's stream: a direct attempt's or the relay attempt's result (a
// connection or an error), or word that the relay delay has passed.
struct CoreBestPathAttempt {
    enum class Kind { direct, relay, relayDue };
    Kind kind = Kind::relayDue;
    std::uint64_t key = 0; // the direct candidate's
    std::shared_ptr<CoreFrameConnection> connection;
    std::exception_ptr error;
};

// Unbounded: a task's delivery never waits for the race.
using CoreBestPathAttempts = async::AsyncStream<CoreBestPathAttempt>;

// What a failed dial tells the planner: nothing for a cancellation, `wrongIdentity` for another
// key or a pairing the host no longer knows (and any channel error), `noAnswer` otherwise.
std::optional<CorePathChoice::Outcome> coreClassifyDialError(const std::exception_ptr& error);

// Sleeps `delayMilliseconds` (not at all for 0), then dials `endpoint`; a cancelled sleep
// delivers its cancellation without dialling.
async::TaskHandle<void> coreDirectAttempt(const async::asio::any_io_executor& executor,
                                          std::shared_ptr<CoreBestPathAttempts> stream,
                                          CoreBestPathClock clock, CoreBestPathDials dials,
                                          std::uint64_t key, CoreNetworkEndpoint endpoint,
                                          std::uint64_t delayMilliseconds);
// Dials the relay; without a relay closure delivers CoreConnectionError networkUnavailable.
async::TaskHandle<void> coreRelayAttempt(const async::asio::any_io_executor& executor,
                                         std::shared_ptr<CoreBestPathAttempts> stream,
                                         CoreBestPathDials dials);
// Delivers `relayDue` after the delay; a cancelled timer delivers nothing.
async::TaskHandle<void> coreRelayTimer(const async::asio::any_io_executor& executor,
                                       std::shared_ptr<CoreBestPathAttempts> stream,
                                       CoreBestPathClock clock, std::uint64_t delayMilliseconds);
// Reads the stream until `owed` attempts have arrived: a connection is closed, a failure
// dropped, `relayDue` not counted. Ends early when the stream does.
async::TaskHandle<void> coreDrainAttempts(const async::asio::any_io_executor& executor,
                                          std::shared_ptr<CoreBestPathAttempts> stream,
                                          std::size_t owed);

} // namespace pelko
