#include "core-client/frame_connection/core_socket_io.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/async/ignore_outcome.h"
#include "core/base/error.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace pelko {

namespace asio = async::asio;

std::shared_ptr<CoreSocketIO> CoreSocketIO::make(const asio::any_io_executor& executor,
                                                 int descriptor, CloseAction closeDescriptor) {
    if (!closeDescriptor)
        closeDescriptor = [](int fd) { ::close(fd); };
    return std::shared_ptr<CoreSocketIO>(
        new CoreSocketIO(executor, descriptor, std::move(closeDescriptor)));
}

CoreSocketIO::CoreSocketIO(const asio::any_io_executor& executor, int descriptor,
                           CloseAction closeDescriptor)
    : descriptor_(descriptor), closeDescriptor_(std::move(closeDescriptor)),
      strand_(async::makeStrand(executor)), strandExecutor_(strand_), watched_(strand_, descriptor),
      readQueue_(strand_, 1), writeQueue_(strand_, 1), deadlineTimer_(strand_) {}

CoreSocketIO::~CoreSocketIO() {
    // The descriptor belongs to closeDescriptor_, never to Asio's watcher.
    if (watched_.is_open())
        watched_.release();
    bool closedAlready;
    {
        std::lock_guard guard(lock_);
        closedAlready = closed_;
    }
    // Without a shutdown the drain never ran; with one it closed the descriptor or, when the
    // socket went away before the drain could run, left it to this destructor.
    if (!closedAlready || !drained_)
        closeDescriptor_(descriptor_);
}

std::chrono::milliseconds CoreSocketIO::readinessTimeout(Clock::duration remaining) {
    auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(remaining).count();
    if (whole < 0)
        whole = 0;
    return std::chrono::milliseconds(whole < 2'147'483'646 ? whole + 1 : 2'147'483'647);
}

bool CoreSocketIO::runsOnStrand(const asio::any_io_executor& executor) const {
    const asio::any_io_executor* inner = &executor;
    if (const auto* wrapped = executor.target<async::ContextExecutor>())
        inner = &wrapped->inner();
    const auto* strand = inner->target<async::Strand>();
    return strand != nullptr && *strand == strand_;
}

void CoreSocketIO::armDeadline(Clock::time_point deadline) {
    if (armedFor_ && *armedFor_ <= deadline)
        return;
    armedFor_ = deadline;
    // Whole milliseconds plus one: the timer never fires before the deadline.
    deadlineTimer_.expires_after(readinessTimeout(deadline - Clock::now()));
    deadlineTimer_.async_wait([weak = weak_from_this()](boost::system::error_code error) {
        if (error)
            return; // re-armed or gone
        if (auto self = weak.lock())
            self->deadlineReached();
    });
}

void CoreSocketIO::deadlineReached() {
    armedFor_.reset();
    const Clock::time_point now = Clock::now();
    std::optional<Clock::time_point> next;
    for (const auto& wait : timedWaits_) {
        if (wait->expired)
            continue;
        if (wait->deadline <= now) {
            wait->expired = true;
            wait->signal.emit(asio::cancellation_type::terminal);
        } else if (!next || wait->deadline < *next) {
            next = wait->deadline;
        }
    }
    if (next)
        armDeadline(*next);
}

asio::awaitable<void> CoreSocketIO::waitReady(asio::posix::descriptor_base::wait_type type,
                                              Deadline deadline) {
    boost::system::error_code error;
    if (!deadline) {
        std::tie(error) = co_await watched_.async_wait(type, asio::as_tuple(asio::use_awaitable));
    } else {
        if (Clock::now() >= *deadline)
            throw LocalCoreError::timedOut();
        // The deadline ends this wait alone (the other queue may wait on the same descriptor)
        // through a signal of its own, which the caller's cancellation reaches as well.
        auto wait = std::make_shared<TimedWait>();
        wait->deadline = *deadline;
        timedWaits_.push_back(wait);
        armDeadline(*deadline);
        asio::cancellation_state callerState = co_await asio::this_coro::cancellation_state;
        asio::cancellation_slot caller = callerState.slot();
        if (caller.is_connected())
            caller.assign(
                [wait](asio::cancellation_type cancelled) { wait->signal.emit(cancelled); });
        std::tie(error) = co_await watched_.async_wait(
            type,
            asio::bind_cancellation_slot(wait->signal.slot(), asio::as_tuple(asio::use_awaitable)));
        if (caller.is_connected())
            caller.clear();
        std::erase(timedWaits_, wait);
        if (error == asio::error::operation_aborted && wait->expired &&
            callerState.cancelled() == asio::cancellation_type::none)
            throw LocalCoreError::timedOut();
    }
    if (!error)
        co_return;
    if (error == asio::error::operation_aborted) {
        asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
        if (state.cancelled() != asio::cancellation_type::none) {
            // A blocked step of a cancelled caller ends the stream, as a blocking one would.
            shutdown();
            throw Cancelled();
        }
    }
    throw LocalCoreError::disconnected();
}

asio::awaitable<void> CoreSocketIO::write(ByteView data, Deadline deadline) {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const async::TaskContextPtr& context = async::contextOf(executor);
    if (!context->collector) {
        co_await sendAll(data, deadline, nullptr);
        co_return;
    }
    co_await CoreTimingSpan::measureAsync(
        runtime_timing::Stage::socketWrite,
        sendAll(data, deadline, CoreTimingCollector::traceOf(*context)));
}

asio::awaitable<void> CoreSocketIO::sendAll(ByteView data, Deadline deadline,
                                            CoreTimingTrace* trace) {
    std::size_t done = 0;
    while (done < data.size()) {
        if (deadline && Clock::now() >= *deadline)
            throw LocalCoreError::timedOut();
        ssize_t n = ::send(descriptor_, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (trace)
                trace->addBytes(CoreTimingTrace::Layer::socketAccepted,
                                CoreTimingTrace::Direction::sent, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            co_await waitReady(asio::posix::descriptor_base::wait_write, deadline);
            continue;
        }
        throw LocalCoreError::disconnected();
    }
}

asio::awaitable<Bytes> CoreSocketIO::read(std::size_t count, Deadline deadline) {
    Bytes buffer(count);
    co_await readInto(buffer, deadline);
    co_return buffer;
}

asio::awaitable<void> CoreSocketIO::readInto(std::span<std::uint8_t> into, Deadline deadline) {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    const async::TaskContextPtr& context = async::contextOf(executor);
    if (!context->collector) {
        co_await receiveAll(into, deadline, nullptr);
        co_return;
    }
    co_await CoreTimingSpan::measureAsync(
        runtime_timing::Stage::socketRead,
        receiveAll(into, deadline, CoreTimingCollector::traceOf(*context)));
}

asio::awaitable<void> CoreSocketIO::receiveAll(std::span<std::uint8_t> into, Deadline deadline,
                                               CoreTimingTrace* trace) {
    const std::size_t count = into.size();
    std::size_t done = takeReadAhead(into);
    if (trace && done > 0)
        trace->addBytes(CoreTimingTrace::Layer::socketAccepted,
                        CoreTimingTrace::Direction::received, static_cast<std::int64_t>(done));
    while (done < count) {
        if (deadline && Clock::now() >= *deadline)
            throw LocalCoreError::timedOut();
        // An untimed short read asks for more: what follows a length or a header (the record,
        // the body) usually comes with it, and its own read needs no system call.
        const bool ahead = trace == nullptr && count - done < kReadAhead;
        if (ahead && readAhead_.empty())
            readAhead_.resize(kReadAhead);
        ssize_t n = ahead ? ::read(descriptor_, readAhead_.data(), kReadAhead)
                          : ::read(descriptor_, into.data() + done, count - done);
        if (n > 0 && ahead) {
            readAheadEnd_ = static_cast<std::size_t>(n);
            done += takeReadAhead(into.subspan(done));
            continue;
        }
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            if (trace)
                trace->addBytes(CoreTimingTrace::Layer::socketAccepted,
                                CoreTimingTrace::Direction::received, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            co_await waitReady(asio::posix::descriptor_base::wait_read, deadline);
            continue;
        }
        throw LocalCoreError::disconnected();
    }
}

std::size_t CoreSocketIO::takeReadAhead(std::span<std::uint8_t> into) {
    const std::size_t n = std::min(into.size(), readAheadEnd_ - readAheadStart_);
    if (n == 0)
        return 0;
    std::memcpy(into.data(), readAhead_.data() + readAheadStart_, n);
    readAheadStart_ += n;
    if (readAheadStart_ == readAheadEnd_)
        readAheadStart_ = readAheadEnd_ = 0;
    return n;
}

bool CoreSocketIO::isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

void CoreSocketIO::shutdown() noexcept {
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        closed_ = true;
        ::shutdown(descriptor_, SHUT_RDWR);
    }
    startDrain();
}

void CoreSocketIO::startDrain() {
    asio::co_spawn(
        strand_, [self = shared_from_this()] { return self->drain(); }, asio::detached);
}

asio::awaitable<void> CoreSocketIO::drain() {
    // Behind whatever was queued on the read queue, then on the write queue.
    co_await readQueue_.async_send(boost::system::error_code{}, asio::use_awaitable);
    readQueue_.try_receive([](boost::system::error_code) {});
    co_await writeQueue_.async_send(boost::system::error_code{}, asio::use_awaitable);
    writeQueue_.try_receive([](boost::system::error_code) {});
    deadlineTimer_.cancel();
    watched_.release();
    closeDescriptor_(descriptor_);
    {
        std::lock_guard guard(lock_);
        drained_ = true;
    }
    drainedSignal_.resume(true);
}

asio::awaitable<void> CoreSocketIO::closeAndWait() {
    auto self = shared_from_this();
    shutdown();
    co_await drainedSignal_.wait();
}

void CoreSocketIO::closeAfterSending(std::function<Bytes()> make,
                                     std::chrono::milliseconds timeout) {
    {
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        closed_ = true;
    }
    auto self = shared_from_this();
    auto last = [self, make = std::move(make), timeout]() -> asio::awaitable<void> {
        try {
            Bytes bytes = make();
            co_await self->write(bytes, Clock::now() + timeout);
        } catch (...) {
            // The socket goes down all the same.
        }
    };
    auto sendLast = [self, last]() -> asio::awaitable<void> {
        // A detached last send: the socket is shut down below either way.
        co_await async::ignoreOutcome(self->onWriteQueue(last));
        {
            std::lock_guard guard(self->lock_);
            ::shutdown(self->descriptor_, SHUT_RDWR);
        }
        self->startDrain();
    };
    asio::co_spawn(strand_, sendLast, asio::detached);
}

} // namespace pelko
