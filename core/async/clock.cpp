/*
 * Implements real, boot-time and manually advanced clocks behind one interface. The system clock
 * waits on an Asio timer, and the boot clock builds its longer waits from that clock's sleeps. The
 * virtual clock parks each sleeper in a mutex-guarded map until advance(), a cancellation or the
 * clock's destructor takes it out; whichever removes the entry completes it, after releasing the
 * mutex. Deadline arithmetic saturates rather than overflowing.
 */
#include "core/async/clock.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>
#include <ctime>
#include <vector>

namespace pelko::async {

Clock::TimePoint SystemClock::now() const {
    return std::chrono::time_point_cast<Duration>(std::chrono::steady_clock::now());
}

Clock::WallTime SystemClock::wallNow() const {
    return std::chrono::system_clock::now();
}

Awaitable<void> SystemClock::sleep(Duration duration) {
    if (duration <= Duration::zero())
        co_return;
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    try {
        co_await timer.async_wait(asio::use_awaitable);
    } catch (const boost::system::system_error& e) {
        // Only the aborted code becomes Cancelled; any other timer error leaves as it came.
        if (e.code() == asio::error::operation_aborted)
            throw Cancelled{};
        throw;
    }
}

SystemClock& SystemClock::shared() {
    static SystemClock clock;
    return clock;
}

namespace {

// `from + by`, pinned to the ends of the time point's range instead of overflowing: a sleep of
// Duration::max() lasts forever rather than wrapping into the past.
template <class Point, class Span> Point saturatedAdd(Point from, Span by) {
    using Rep = typename Point::rep;
    // Converted to the point's own tick first, so both counts added below share a unit.
    auto span = std::chrono::duration_cast<typename Point::duration>(by);
    Rep sum;
    // The sign of the span tells which end was crossed: adding 1 to the maximum pins to max(),
    // adding -1 to the minimum pins to min().
    if (__builtin_add_overflow(from.time_since_epoch().count(), span.count(), &sum))
        return span.count() > 0 ? Point::max() : Point::min();
    return Point(typename Point::duration(sum));
}

} // namespace

Clock::Duration Clock::saturatedDifference(TimePoint to, TimePoint from) {
    Duration::rep difference;
    if (__builtin_sub_overflow(to.time_since_epoch().count(), from.time_since_epoch().count(),
                               &difference))
        return to > from ? Duration::max() : Duration::min();
    return Duration(difference);
}

Clock::TimePoint BootClock::now() const {
    timespec value{};
    ::clock_gettime(CLOCK_BOOTTIME, &value);
    // These points share their type with SystemClock's but count from another clock, so the
    // compiler won't catch a mix of the two.
    return TimePoint(std::chrono::seconds(value.tv_sec) + std::chrono::nanoseconds(value.tv_nsec));
}

Clock::WallTime BootClock::wallNow() const {
    return std::chrono::system_clock::now();
}

Awaitable<void> BootClock::sleep(Duration duration) {
    if (duration <= Duration::zero())
        co_return;
    const TimePoint deadline = saturatedAdd(now(), duration);
    auto& steady = SystemClock::shared();
    // The remainder is measured afresh after each slice: 2.5 s sleeps about 1, 1 and 0.5 s. If a
    // suspend carries the clock past the deadline during the first slice, the loop ends after that
    // slice.
    for (Duration left = duration; left > Duration::zero();
         left = saturatedDifference(deadline, now()))
        co_await steady.sleep(std::min<Duration>(left, std::chrono::seconds(1)));
}

BootClock& BootClock::shared() {
    static BootClock clock;
    return clock;
}

// Held by shared_ptr, so a sleep that has already captured it can still use it after the clock is
// gone.
struct VirtualClock::State : std::enable_shared_from_this<State> {
    using Sleeper = std::unique_ptr<detail::Completion<bool>>;

    mutable std::mutex mutex;
    TimePoint now;
    WallTime wallStart;
    TimePoint start;
    std::uint64_t nextId = 0;
    // Ordered by deadline, then by id, so sleepers with equal deadlines stay distinct and resume
    // in the order they were added.
    std::map<std::tuple<TimePoint, std::uint64_t>, Sleeper> sleepers;

    template <class Handler> void add(TimePoint deadline, Handler handler) {
        // Read before the handler is moved into the completion.
        auto slot = boost::asio::get_associated_cancellation_slot(handler);
        auto completion = detail::makeCompletion<bool>(std::move(handler));
        std::unique_lock lock(mutex);
        // advance() may have reached the deadline after sleep() computed it; parking now would
        // leave the sleeper waiting for another advance().
        if (deadline <= now) {
            lock.unlock();
            completion->complete(nullptr, true);
            return;
        }
        auto key = std::make_tuple(deadline, nextId++);
        sleepers.emplace(key, std::move(completion));
        if (slot.is_connected()) {
            // Captures the key, not an iterator, because advance() may have erased the entry by
            // then. A missing key means the sleeper was already taken, and the cancellation does
            // nothing.
            slot.assign([weak = weak_from_this(), key](boost::asio::cancellation_type) {
                auto self = weak.lock();
                if (!self)
                    return;
                Sleeper sleeper;
                {
                    std::lock_guard lock(self->mutex);
                    auto found = self->sleepers.find(key);
                    if (found == self->sleepers.end())
                        return;
                    sleeper = std::move(found->second);
                    self->sleepers.erase(found);
                }
                sleeper->complete(std::make_exception_ptr(Cancelled{}), false);
            });
        }
    }
};

VirtualClock::VirtualClock(TimePoint start, WallTime wallStart)
    : state_(std::make_shared<State>()) {
    state_->now = start;
    state_->start = start;
    state_->wallStart = wallStart;
}

// Sleepers still parked are resumed with Cancelled, since no later advance() could reach them.
VirtualClock::~VirtualClock() {
    std::map<std::tuple<TimePoint, std::uint64_t>, State::Sleeper> left;
    {
        std::lock_guard lock(state_->mutex);
        left.swap(state_->sleepers);
    }
    for (auto& [key, sleeper] : left)
        sleeper->complete(std::make_exception_ptr(Cancelled{}), false);
}

Clock::TimePoint VirtualClock::now() const {
    std::lock_guard lock(state_->mutex);
    return state_->now;
}

Clock::WallTime VirtualClock::wallNow() const {
    std::lock_guard lock(state_->mutex);
    // Calendar time moves in step with the virtual clock: after advance(250 ms) it reads wallStart
    // plus 250 ms.
    return saturatedAdd(state_->wallStart, saturatedDifference(state_->now, state_->start));
}

Awaitable<void> VirtualClock::sleep(Duration duration) {
    if (duration <= Duration::zero())
        co_return;
    auto deadline = saturatedAdd(now(), duration);
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    auto initiation = [state = state_, deadline](auto handler) {
        state->add(deadline, std::move(handler));
    };
    co_await boost::asio::async_initiate<const asio::use_awaitable_t<>,
                                         void(std::exception_ptr, bool)>(initiation,
                                                                         asio::use_awaitable);
}

// Time moves before any sleeper resumes, so a loop sleeping 1 s at a time wakes once on advance(10
// s), not ten times: its next deadline counts from the new time. A zero or negative step leaves
// the time alone.
void VirtualClock::advance(Duration by) {
    std::vector<State::Sleeper> due;
    {
        std::lock_guard lock(state_->mutex);
        if (by > Duration::zero())
            state_->now = saturatedAdd(state_->now, by);
        while (!state_->sleepers.empty()) {
            auto first = state_->sleepers.begin();
            // A deadline equal to the new time is due; the map's order lets the scan stop at the
            // first later one.
            if (std::get<0>(first->first) > state_->now)
                break;
            due.push_back(std::move(first->second));
            state_->sleepers.erase(first);
        }
    }
    for (auto& sleeper : due)
        sleeper->complete(nullptr, true);
}

std::size_t VirtualClock::sleeperCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->sleepers.size();
}

} // namespace pelko::async

namespace pelko {

std::uint64_t coreUptimeMilliseconds(const async::Clock& clock) {
    const auto since = clock.now().time_since_epoch();
    // A negative count would wrap to a huge unsigned value, so it gives 0. Otherwise 1,999,999 ns
    // gives 1.
    if (since.count() <= 0)
        return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

} // namespace pelko
