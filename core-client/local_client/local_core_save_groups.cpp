/*
 * Hands bodies from a producer to a saver in groups through a bounded queue. put appends a body
 * and waits while the queue is full; take empties the whole queue or waits for the next put;
 * gather lets a saver that already holds frames wait for more until a deadline. A waiting side
 * parks its signal in a slot with room for one, so each side may have one waiter at a time. Wakers
 * empty the slot before they resume it, so no signal is resumed twice.
 */
#include "core-client/local_client/local_core_save_groups.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/async/ignore_outcome.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/this_coro.hpp>
#include <utility>

namespace pelko {

namespace {

// Signed, because the room computed in gather can fall below zero.
constexpr auto limit = static_cast<std::int64_t>(LocalCoreSaveGroups::groupLimit);

} // namespace

std::shared_ptr<LocalCoreSaveGroups>
LocalCoreSaveGroups::make(const async::asio::any_io_executor& executor, async::Clock& clock) {
    return std::shared_ptr<LocalCoreSaveGroups>(new LocalCoreSaveGroups(executor, clock));
}

async::Awaitable<bool> LocalCoreSaveGroups::put(Bytes body) {
    if (body.size() > largestBody)
        throw LocalCoreError::wrongResponse();
    auto inTurn = [this, &body]() -> async::Awaitable<bool> {
        // Checked again after each wake, since a wake may also mean that the groups have finished.
        while (frames_.size() >= groupLimit) {
            if (finished_)
                co_return false;
            bool cancelled = false;
            try {
                co_await async::throwIfCancelled();
                auto signal = std::make_shared<Signal>();
                reader_ = signal;
                co_await signal->wait();
            } catch (const Cancelled&) {
                cancelled = true;
            }
            // A producer cancelled while it waits for room ends the groups: nobody reads on.
            if (cancelled) {
                // This sets finished_, so the check after the loop returns false and the body is
                // not queued.
                finishInTurn(true);
                break;
            }
        }
        if (finished_)
            co_return false;
        frames_.push_back(std::move(body));
        // Counts the frames the saver holds as well as the queued ones: were the limit 10 and 7
        // held, the third queued frame would end the gather early.
        if (holding_ + static_cast<std::int64_t>(frames_.size()) >= limit)
            wakeGathererInTurn();
        // A saver waits only on an empty queue, so its group is just this body.
        if (auto saver = std::exchange(saver_, nullptr))
            saver->resume(drainInTurn());
        co_return true;
    };
    co_return co_await hop(inTurn);
}

async::Awaitable<std::optional<LocalCoreSaveGroups::Group>> LocalCoreSaveGroups::take() {
    auto inTurn = [this]() -> async::Awaitable<std::optional<Group>> {
        // Looked at before finished_, so frames queued before an ordinary finish are still
        // delivered.
        if (!frames_.empty())
            co_return drainInTurn();
        if (finished_)
            co_return std::nullopt;
        auto signal = std::make_shared<SaverSignal>();
        saver_ = signal;
        // Not tied to the caller's cancellation: the next put or finish resumes it.
        co_return co_await signal->wait(async::asio::bind_cancellation_slot(
            async::asio::cancellation_slot(), async::asio::use_awaitable));
    };
    co_return co_await hop(inTurn);
}

async::Awaitable<void> LocalCoreSaveGroups::gather(async::Clock::TimePoint deadline,
                                                   std::int64_t taken) {
    auto inTurn = [this, deadline, taken]() -> async::Awaitable<void> {
        const std::int64_t room = limit - taken;
        if (finished_ || room - static_cast<std::int64_t>(frames_.size()) <= 0 ||
            deadline <= clock_.now())
            co_return;
        // Published before the wait, so that put can tell when the group is full.
        holding_ = taken;
        auto executor = co_await async::asio::this_coro::executor;
        // The timer holds the object weakly and enters it like any other caller.
        auto timer = [weak = weak_from_this(), clock = &clock_,
                      deadline]() -> async::Awaitable<void> {
            // A detached timer: a cancelled one goes on to the wake, whose turn it then skips.
            co_await async::ignoreOutcome(clock->sleepUntil(deadline));
            if (auto self = weak.lock()) {
                try {
                    co_await self->wakeGatherer();
                } catch (const Cancelled&) {
                    // Cancelled because the gather already ended: nothing left to wake.
                }
            }
        };
        auto timerTask = co_await async::spawnTask(executor, timer);
        auto signal = std::make_shared<Signal>();
        gatherer_ = signal;
        try {
            co_await signal->wait();
        } catch (const Cancelled&) {
            // The gathering task was cancelled: the gather ends early, like a wake.
            if (gatherer_ == signal)
                gatherer_ = nullptr;
        }
        // Reached after a wake and after a cancellation alike. With the count back at 0, later
        // puts measure the queue alone.
        timerTask.cancel();
        holding_ = 0;
    };
    co_await hop(inTurn);
}

async::Awaitable<void> LocalCoreSaveGroups::finish(bool discard) {
    co_await turn([discard](LocalCoreSaveGroups& groups) { groups.finishInTurn(discard); });
}

async::Awaitable<void> LocalCoreSaveGroups::wakeGatherer() {
    co_await turn([](LocalCoreSaveGroups& groups) { groups.wakeGathererInTurn(); });
}

async::Awaitable<LocalCoreSaveGroups::Group> LocalCoreSaveGroups::drain() {
    co_return co_await turn([](LocalCoreSaveGroups& groups) { return groups.drainInTurn(); });
}

async::Awaitable<std::int64_t> LocalCoreSaveGroups::holding() {
    co_return co_await turn([](LocalCoreSaveGroups& groups) { return groups.holding_; });
}

void LocalCoreSaveGroups::finishInTurn(bool discard) {
    // Set before anyone is resumed, so each woken side finds the end. Without discard the queued
    // frames stay for take.
    finished_ = true;
    wakeGathererInTurn();
    if (discard)
        frames_.clear();
    if (auto saver = std::exchange(saver_, nullptr))
        saver->resume(std::nullopt);
    if (auto reader = std::exchange(reader_, nullptr))
        reader->resume({});
}

void LocalCoreSaveGroups::wakeGathererInTurn() {
    if (auto gatherer = std::exchange(gatherer_, nullptr))
        gatherer->resume({});
}

LocalCoreSaveGroups::Group LocalCoreSaveGroups::drainInTurn() {
    Group taken;
    // Gives the queue a buffer as large as the one it loses in the swap. Only then is there room,
    // so a waiting producer is woken last.
    taken.reserve(frames_.capacity());
    taken.swap(frames_);
    if (auto reader = std::exchange(reader_, nullptr))
        reader->resume({});
    return taken;
}

} // namespace pelko
