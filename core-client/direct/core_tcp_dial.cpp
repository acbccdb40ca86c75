/*
 * Races socket connects on pool threads and resumes one waiting coroutine with the outcome.
 * connect() builds a Dial, arms the budget timer and posts run(), which orders the addresses and
 * schedules an attempt() for each; connectOne() does the socket work. Whichever comes first of a
 * winner, a failure, the budget or a cancellation sets `completed` under the lock, shuts down the
 * sockets still connecting and wakes the caller; whatever comes later only cleans up after itself.
 * The posted blocks share ownership of the Dial, so it can outlive the coroutine that made it.
 */
#include "core-client/direct/core_tcp_dial.h"

#include "core-client/addressing/connection_error.h"
#include "core-client/frame_connection/local_core_socket.h"
#include "core/async/one_shot.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <poll.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace pelko {

namespace asio = async::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::exception_ptr unreachable() {
    return std::make_exception_ptr(
        CoreConnectionError(CoreConnectionError::Case::networkUnavailable));
}

// The pool of dials that are given none. Never destroyed: a dial's blocks may still be running
// while the process ends.
asio::any_io_executor sharedPool() {
    static auto* pool = new asio::thread_pool(8);
    return pool->get_executor();
}

// One dial, shared by the caller, the resolution block, the attempts and the timers. The fields
// under `lock` are the only ones more than one thread touches; the timers are touched on
// `timers` only. The lock is never held while a socket connects.
struct Dial : std::enable_shared_from_this<Dial> {
    // The strand is made from the member `this->pool`, since the parameter has been moved from by
    // then; `pool` must therefore stay declared before `timers`.
    Dial(asio::any_io_executor caller, asio::any_io_executor pool, Clock::time_point deadline,
         CoreTCPDialOptions options)
        : caller(std::move(caller)), pool(std::move(pool)), timers(asio::make_strand(this->pool)),
          deadline(deadline), options(std::move(options)) {}

    asio::any_io_executor caller;
    asio::any_io_executor pool;
    asio::strand<asio::any_io_executor> timers;
    const Clock::time_point deadline;
    const CoreTCPDialOptions options;
    std::vector<CoreTCPDial::Address> addresses; // written once, before any attempt starts
    std::vector<std::unique_ptr<asio::steady_timer>> waiting; // on `timers`

    std::mutex lock;
    // Set once and never cleared; after that neither `error` nor a new winner is stored.
    bool completed = false;
    // Sockets with an attempt in progress. A descriptor leaves the set before it is closed, so
    // shutDownAll() cannot hit a number the system has reused.
    std::set<int> descriptors;
    std::set<std::size_t> started;
    // Attempts that have not failed yet, including those not started.
    std::size_t remaining = 0;
    // The winning socket, or -1; connect() takes it out and owns it from then on.
    int won = -1;
    std::exception_ptr error;
    async::OneShot<bool> done;

    // The first winner or failure ends the dial; whatever connects later closes its own socket.
    void fail(std::exception_ptr failure) {
        {
            std::lock_guard guard(lock);
            if (completed)
                return;
            completed = true;
            error = std::move(failure);
            shutDownAll();
            wakeCaller();
        }
        stopTimers();
    }

    // Under the lock, which the caller takes once awake: a pool thread never touches the caller's
    // executor after the caller went on (the caller is resumed from its own executor).
    void wakeCaller() {
        asio::post(caller, [self = shared_from_this()] { self->done.resume(true); });
    }

    // Needs the lock. It shuts down without closing because the attempt that opened the socket may
    // still be polling it; that attempt closes it.
    void shutDownAll() {
        for (int fd : descriptors)
            ::shutdown(fd, SHUT_RDWR);
    }

    // A waiting handler holds the Dial, which owns the timer. Cancelling breaks that cycle now;
    // otherwise a dial won in 20 ms would stay in memory until its budget ran out.
    void stopTimers() {
        asio::post(timers, [self = shared_from_this()] {
            for (auto& timer : self->waiting)
                timer->cancel();
        });
    }

    // After `delay` on the pool (at once without one).
    template <class F> void after(std::chrono::milliseconds delay, F f) {
        if (delay.count() <= 0) {
            asio::post(pool, std::move(f));
            return;
        }
        asio::post(timers, [self = shared_from_this(), delay, f = std::move(f)]() mutable {
            auto& timer = self->waiting.emplace_back(
                std::make_unique<asio::steady_timer>(self->timers, delay));
            // Cancelling gives an error and drops `f`. Otherwise `f` goes to the pool and not the
            // strand, because an attempt blocks and would hold up the other timers.
            timer->async_wait([self, f = std::move(f)](boost::system::error_code error) mutable {
                if (!error)
                    asio::post(self->pool, std::move(f));
            });
        });
    }

    void run(const CoreTCPDial::Addresses& resolveAll) {
        std::optional<std::vector<CoreTCPDial::Address>> found;
        try {
            // May block past the budget. The caller has then been answered by the budget timer,
            // and the check of `completed` below ends this block without an attempt. A resolver
            // that throws counts as one that found nothing.
            found = resolveAll();
        } catch (...) {
            found.reset();
        }
        if (!found || found->empty()) {
            fail(unreachable());
            return;
        }
        {
            std::lock_guard guard(lock);
            if (completed)
                return;
            addresses = CoreTCPDial::dialOrder(*found);
            remaining = addresses.size();
        }
        // With 250 ms spacing, three addresses are due at 0, 250 and 500 ms. If the first is
        // refused at 30 ms, attempt() starts the second right then, and the second's own timer
        // later finds it already started.
        for (std::size_t i = 0; i < addresses.size(); ++i)
            after(options.spacing * static_cast<int>(i),
                  [self = shared_from_this(), i] { self->attempt(i); });
    }

    void attempt(std::size_t index) {
        {
            std::lock_guard guard(lock);
            // An index can arrive twice, from its timer and from the failure of the one before it;
            // only the first arrival runs, so `remaining` drops at most once per address.
            if (completed || !started.insert(index).second)
                return;
        }
        if (options.onAttempt)
            options.onAttempt(addresses[index]);
        if (connectOne(addresses[index]))
            return;
        bool last = false;
        {
            std::lock_guard guard(lock);
            // Attempts overlap, so the last to fail need not have the highest index. fail() is
            // called after this block because it takes the same lock.
            last = --remaining == 0;
        }
        if (last)
            fail(unreachable());
        else if (index + 1 < addresses.size())
            asio::post(pool, [self = shared_from_this(), index] { self->attempt(index + 1); });
    }

    // True when the attempt is settled: it connected, or the dial had already ended.
    bool connectOne(const CoreTCPDial::Address& address) {
        // No socket, for instance for a family the system lacks, is a failed attempt, and the next
        // address gets its turn.
        int fd = ::socket(address.family, address.socketType, address.proto);
        if (fd < 0)
            return false;
        {
            std::lock_guard guard(lock);
            if (completed) {
                ::close(fd);
                return true;
            }
            descriptors.insert(fd);
        }
        const bool connected = prepareAndConnect(fd, address);
        bool ended = false;
        bool handOver = false;
        {
            std::lock_guard guard(lock);
            // Taken out before shutDownAll() below, which would otherwise shut down the winner
            // too.
            descriptors.erase(fd);
            ended = completed;
            if (connected && !completed) {
                completed = true;
                won = fd;
                handOver = true;
                shutDownAll();
                wakeCaller();
            }
        }
        if (!handOver) {
            ::close(fd);
            // False counts as a failure and starts the next address; true, when the dial ended
            // meanwhile, does neither.
            return ended;
        }
        stopTimers();
        return true;
    }

    bool prepareAndConnect(int fd, const CoreTCPDial::Address& address) {
        try {
            LocalCoreSocket::configureDescriptor(fd);
        } catch (...) {
            // A descriptor that cannot be set up is a failed attempt, as a refused connect is.
            return false;
        }
        if (::connect(fd, reinterpret_cast<const sockaddr*>(address.bytes.data()),
                      static_cast<socklen_t>(address.bytes.size())) == 0)
            return true;
        if (errno != EINPROGRESS)
            return false;
        for (;;) {
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero())
                return false;
            // Rounded up, as the cast cuts fractions: 0.4 ms left gives a wait of 1 ms, not a poll
            // that returns at once. The cap keeps the value within the int that poll takes; a
            // negative one would wait without limit.
            const auto wait = std::min<std::int64_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1, INT_MAX);
            pollfd watched{fd, POLLOUT, 0};
            const int ready = ::poll(&watched, 1, static_cast<int>(wait));
            // A signal is no result; the loop works out the time left again, so interruptions do
            // not extend the deadline.
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return false;
            break;
        }
        // poll also reports a socket whose connect failed, so only a pending error of 0 means
        // connected.
        int pending = 0;
        socklen_t length = sizeof(pending);
        return ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending == 0;
    }
};

// Everything not of the first address's family goes into one second group. When a group runs out,
// the rest of the other follows: 6a, 6b, 6c, 4a becomes 6a, 4a, 6b, 6c.
template <class T, class Family>
std::vector<T> interleaved(std::span<const T> addresses, Family familyOf) {
    if (addresses.empty())
        return {};
    const auto first = familyOf(addresses.front());
    std::vector<T> same, other, out;
    for (const auto& address : addresses)
        (familyOf(address) == first ? same : other).push_back(address);
    for (std::size_t i = 0; i < std::max(same.size(), other.size()); ++i) {
        if (i < same.size())
            out.push_back(same[i]);
        if (i < other.size())
            out.push_back(other[i]);
    }
    return out;
}

} // namespace

CoreTCPDialAddress CoreTCPDialAddress::of(const tcp::endpoint& endpoint) {
    // Copies just the endpoint.size() bytes in use, as that length is later passed to connect().
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(endpoint.data());
    return CoreTCPDialAddress{endpoint.protocol().family(), SOCK_STREAM, IPPROTO_TCP,
                              Bytes(bytes, bytes + endpoint.size())};
}

std::vector<CoreTCPDial::Address> CoreTCPDial::dialOrder(std::span<const Address> addresses) {
    return interleaved(addresses, [](const Address& a) { return a.family; });
}

std::vector<tcp::endpoint> CoreTCPDial::interleave(const std::vector<tcp::endpoint>& addresses) {
    return interleaved(std::span<const tcp::endpoint>(addresses),
                       [](const tcp::endpoint& e) { return e.protocol().family(); });
}

std::optional<std::vector<CoreTCPDial::Address>> CoreTCPDial::resolve(const std::string& address,
                                                                      std::uint16_t port) {
    addrinfo hints{};
    // Either family may answer; fixing the socket type and protocol avoids a repeat of each
    // address per type.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 ||
        list == nullptr)
        return std::nullopt;
    std::vector<Address> out;
    for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_addr == nullptr)
            continue;
        // Copied out because freeaddrinfo() releases the list before the result is used.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->ai_addr);
        out.push_back(Address{entry->ai_family, entry->ai_socktype, entry->ai_protocol,
                              Bytes(bytes, bytes + entry->ai_addrlen)});
    }
    ::freeaddrinfo(list);
    return out;
}

asio::awaitable<std::shared_ptr<CoreSocketIO>>
CoreTCPDial::connect(std::chrono::milliseconds budget, std::string address, std::uint16_t port,
                     Options options) {
    // Captures by value: the function runs later on a pool thread, possibly after a cancelled
    // caller has gone.
    auto resolveIt = [address = std::move(address), port] { return resolve(address, port); };
    co_return co_await connect(budget, std::move(resolveIt), std::move(options));
}

asio::awaitable<std::shared_ptr<CoreSocketIO>>
CoreTCPDial::connect(std::chrono::milliseconds budget, Addresses addresses, Options options) {
    auto executor = co_await asio::this_coro::executor;
    co_await async::throwIfCancelled();
    auto pool = options.blocking ? options.blocking : sharedPool();
    auto dial = std::make_shared<Dial>(executor, pool, Clock::now() + budget, std::move(options));
    // Armed before resolution is posted, so a slow resolver counts against the budget: with 3 s
    // and a lookup of 10 s, the caller gets networkUnavailable after about 3 s.
    dial->after(budget, [dial] { dial->fail(unreachable()); });
    asio::post(pool, [dial, addresses = std::move(addresses)] { dial->run(addresses); });
    bool cancelled = false;
    try {
        co_await dial->done.wait();
    } catch (const Cancelled&) {
        cancelled = true;
        // Changes nothing if the dial has already ended; otherwise it stops the attempts still
        // under way.
        dial->fail(std::make_exception_ptr(Cancelled()));
    }
    int descriptor = -1;
    std::exception_ptr error;
    {
        std::lock_guard guard(dial->lock);
        descriptor = std::exchange(dial->won, -1);
        // Cancellation takes precedence over any outcome the dial reached. Without it, the caller
        // wakes only after `completed` was set, so either `error` or a descriptor is there.
        error = cancelled ? std::make_exception_ptr(Cancelled()) : dial->error;
    }
    if (error) {
        // A winner that came in just before the cancellation is not handed over.
        if (descriptor >= 0)
            ::close(descriptor);
        std::rethrow_exception(error);
    }
    co_return CoreSocketIO::make(executor, descriptor);
}

} // namespace pelko
