#pragma once

// All byte input and output on one connected, non-blocking stream socket. Reads and writes wait
// for readiness on the io_context (a read without deadline holds no thread) and are bounded by
// an absolute deadline of the steady clock. Work runs on two serial queues: the read queue
// carries exchanges (a request's write, then its reply's reads) and receives, the write queue
// carries sends. A shutdown happens once; closing the descriptor is ordered behind the work
// already on both queues.
//
//   auto io = CoreSocketIO::make(executor, descriptor);
//   Bytes reply = co_await io->onReadQueue([&]() -> Awaitable<Bytes> {
//       co_await io->write(request, deadline);
//       co_return co_await io->read(32, deadline);
//   });
//   co_await io->closeAndWait();

#include "core/async/actor.h"
#include "core/async/one_shot.h"
#include "core/base/bytes.h"

#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

namespace pelko {

class CoreTimingTrace;

class CoreSocketIO final : public std::enable_shared_from_this<CoreSocketIO> {
  public:
    using Clock = std::chrono::steady_clock;
    // No deadline waits until the bytes arrive or the socket is shut down.
    using Deadline = std::optional<Clock::time_point>;
    using CloseAction = std::function<void(int)>;

    // Takes ownership of `descriptor`; `closeDescriptor` closes it (POSIX close by default).
    static std::shared_ptr<CoreSocketIO> make(const async::asio::any_io_executor& executor,
                                              int descriptor, CloseAction closeDescriptor = {});
    ~CoreSocketIO();
    CoreSocketIO(const CoreSocketIO&) = delete;
    CoreSocketIO& operator=(const CoreSocketIO&) = delete;

    int descriptor() const { return descriptor_; }

    // Runs `body()` alone on the read queue (or the write queue), after the work queued there.
    template <class Body> auto onReadQueue(Body& body) { return onQueue(readQueue_, body); }
    template <class Body> auto onWriteQueue(Body& body) { return onQueue(writeQueue_, body); }

    // Only inside a body of one of the queues. Every byte of `data`, or `timedOut` /
    // `disconnected`; never raises SIGPIPE. The transfers are timed as the stages `socketWrite`
    // and `socketRead` when the task carries a collector, whose trace counts their bytes.
    async::Awaitable<void> write(ByteView data, Deadline deadline);
    // Exactly `count` bytes into the returned buffer. Untimed, a read of less than 16 KiB asks the
    // socket for up to 16 KiB and keeps what came past `count` for the next read, so a length or
    // header and what follows it usually take one system call.
    async::Awaitable<Bytes> read(std::size_t count, Deadline deadline);
    // Exactly `into.size()` bytes into the caller's buffer, as read() does.
    async::Awaitable<void> readInto(std::span<std::uint8_t> into, Deadline deadline);

    // Shuts both directions down once (any thread) and starts the drain.
    void shutdown() noexcept;
    // Shuts down once and waits until the drain has closed the descriptor.
    async::Awaitable<void> closeAndWait();
    // Marks the socket closed, then writes `make()`'s bytes (within `timeout`, failures
    // ignored) on the write queue, shuts down and drains.
    void closeAfterSending(std::function<Bytes()> make,
                           std::chrono::milliseconds timeout = std::chrono::seconds(1));

    bool isClosed() const;

    // The wait for readiness is cut into slices of the remaining whole milliseconds plus one,
    // at most 2,147,483,647.
    static std::chrono::milliseconds readinessTimeout(Clock::duration remaining);

  private:
    using Slot = async::asio::experimental::channel<void(boost::system::error_code)>;

    CoreSocketIO(const async::asio::any_io_executor& executor, int descriptor,
                 CloseAction closeDescriptor);

    // A caller already on the strand whose queue is free takes its turn at once, without the
    // hop: the turn is the same, and a request's write no longer costs a second trip through
    // the scheduler.
    template <class Body>
    auto onQueue(Slot& queue, Body& body)
        -> async::Awaitable<typename std::invoke_result_t<Body&>::value_type> {
        using R = typename std::invoke_result_t<Body&>::value_type;
        auto self = shared_from_this();
        const async::asio::any_io_executor current = co_await async::asio::this_coro::executor;
        if (runsOnStrand(current) && queue.try_send(boost::system::error_code{})) {
            QueueTurn turn{queue};
            co_return co_await body();
        }
        auto inQueue = [self, &queue, &body]() -> async::Awaitable<R> {
            if (!queue.try_send(boost::system::error_code{}))
                co_await queue.async_send(boost::system::error_code{}, async::asio::use_awaitable);
            QueueTurn turn{queue};
            co_return co_await body();
        };
        co_return co_await async::runOn(strandExecutor_, inQueue);
    }
    bool runsOnStrand(const async::asio::any_io_executor& executor) const;

    struct QueueTurn {
        Slot& queue;
        ~QueueTurn() {
            queue.try_receive([](boost::system::error_code) {});
        }
    };

    // One wait for readiness under a deadline: the deadline or the caller's cancellation ends
    // it through its own signal. Only on the strand.
    struct TimedWait {
        Clock::time_point deadline;
        async::asio::cancellation_signal signal;
        bool expired = false;
    };

    async::Awaitable<void> waitReady(async::asio::posix::descriptor_base::wait_type type,
                                     Deadline deadline);
    // The deadline timer is armed for the earliest wait and re-armed only for an earlier one: a
    // later deadline is found when the timer fires, which ends the waits that are due and arms
    // for the next. Most waits end long before their deadline, so they never touch the timer.
    void armDeadline(Clock::time_point deadline);
    void deadlineReached();
    void startDrain();
    async::Awaitable<void> drain();
    // The transfers behind write and readInto, counting into `trace` when there is one.
    async::Awaitable<void> sendAll(ByteView data, Deadline deadline, CoreTimingTrace* trace);
    async::Awaitable<void> receiveAll(std::span<std::uint8_t> into, Deadline deadline,
                                      CoreTimingTrace* trace);

    // Bytes read past what a read asked for, handed out first by the next reads. Only on the
    // strand.
    static constexpr std::size_t kReadAhead = 16'384;
    std::size_t takeReadAhead(std::span<std::uint8_t> into);

    int descriptor_;
    CloseAction closeDescriptor_;
    Bytes readAhead_;
    std::size_t readAheadStart_ = 0;
    std::size_t readAheadEnd_ = 0;
    async::Strand strand_;
    // The strand as the executor a hop takes, made once: each conversion would allocate.
    async::asio::any_io_executor strandExecutor_;
    async::asio::posix::stream_descriptor watched_;
    Slot readQueue_;
    Slot writeQueue_;
    async::asio::steady_timer deadlineTimer_;
    std::optional<Clock::time_point> armedFor_;
    std::vector<std::shared_ptr<TimedWait>> timedWaits_;

    mutable std::mutex lock_;
    bool closed_ = false;
    bool drained_ = false;
    async::OneShot<bool> drainedSignal_;
};

} // namespace pelko
