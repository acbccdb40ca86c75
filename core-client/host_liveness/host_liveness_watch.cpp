/*
 * Tells when a host has gone quiet and when it has been quiet for too long. Every observe counts
 * as a sign of life and starts a quiet timer; if that runs out, the watch reports false and starts
 * a second timer for the rest of the time, whose end calls lapse_. A generation number ties each
 * timer to the observe that began it, so a newer observe or a cancel makes it void. The lock
 * guards the plan, the timer, the generation and the responding flag, and the callbacks run
 * outside it.
 */
#include "core-client/host_liveness/host_liveness_watch.h"

#include <exception>

namespace pelko {

std::shared_ptr<CoreHostLivenessWatch>
CoreHostLivenessWatch::make(async::asio::any_io_executor executor, Report report, Lapse lapse,
                            Sleep sleep, std::chrono::milliseconds interval) {
    // The watch has to be owned by a shared_ptr: the timers reach it through weak_from_this, which
    // would be empty otherwise.
    return std::shared_ptr<CoreHostLivenessWatch>(new CoreHostLivenessWatch(
        std::move(executor), std::move(report), std::move(lapse), std::move(sleep), interval));
}

CoreHostLivenessWatch::CoreHostLivenessWatch(async::asio::any_io_executor executor, Report report,
                                             Lapse lapse, Sleep sleep,
                                             std::chrono::milliseconds interval)
    : executor_(std::move(executor)), report_(std::move(report)), lapse_(std::move(lapse)),
      sleep_(std::move(sleep)), plan_(CoreCarrierPolicy::liveness(interval)) {}

CoreHostLivenessWatch::~CoreHostLivenessWatch() {
    // A timer that wakes later finds the watch gone; cancelling frees its sleep at once.
    if (timer_)
        timer_->cancel();
}

bool CoreHostLivenessWatch::responding() const {
    std::lock_guard guard(lock_);
    return responding_;
}

std::optional<CoreCarrierPolicy::Liveness> CoreHostLivenessWatch::plan() const {
    std::lock_guard guard(lock_);
    return plan_;
}

// An empty liveness is a sign of life too; it just brings no new plan, and the last one stays in
// force.
void CoreHostLivenessWatch::observe(const std::optional<CoreHostLiveness>& liveness) {
    bool wasResponding = true;
    std::optional<std::chrono::milliseconds> quiet;
    std::int64_t generation = 0;
    {
        std::lock_guard guard(lock_);
        if (liveness) {
            if (auto plan = liveness->plan())
                plan_ = plan;
        }
        // Cancelling can't stop a timer whose sleep is already over; the raised number makes its
        // step do nothing.
        generation = ++generation_;
        if (timer_) {
            timer_->cancel();
            timer_.reset();
        }
        wasResponding = responding_;
        responding_ = true;
        if (plan_)
            quiet = plan_->quiet;
    }
    if (!wasResponding)
        report_(true);
    // Without a plan there is no time to wait for, so no timer starts until a report brings one.
    if (!quiet)
        return;
    // The timers carry no caller's context: they start from a report, not from a task.
    install(async::spawnTask(executor_, async::emptyContext(),
                             [weak = weak_from_this(), sleep = sleep_, quiet = *quiet, generation] {
                                 return quietTimer(weak, sleep, quiet, generation);
                             }),
            generation);
}

// Stops the timers but leaves responding_ as it is; the next observe starts them again.
void CoreHostLivenessWatch::cancel() {
    std::lock_guard guard(lock_);
    ++generation_;
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

// The task was started outside the lock, so another observe or cancel may have come first. The
// stale task is then cancelled, and the newer timer_ is not overwritten.
void CoreHostLivenessWatch::install(async::TaskHandle<void> task, std::int64_t generation) {
    std::lock_guard guard(lock_);
    if (generation == generation_)
        timer_ = std::move(task);
    else
        task.cancel();
}

async::Awaitable<void> CoreHostLivenessWatch::quietTimer(std::weak_ptr<CoreHostLivenessWatch> watch,
                                                         Sleep sleep,
                                                         std::chrono::milliseconds quiet,
                                                         std::int64_t generation) {
    try {
        co_await sleep(quiet);
    } catch (...) {
        co_return; // a detached timer: a cancelled or failed sleep takes no step
    }
    // The watch is locked after the sleep and not before, so a waiting timer doesn't keep it
    // alive.
    if (auto strong = watch.lock())
        strong->quietStep(generation);
}

async::Awaitable<void> CoreHostLivenessWatch::lapseTimer(std::weak_ptr<CoreHostLivenessWatch> watch,
                                                         Sleep sleep,
                                                         std::chrono::milliseconds remaining,
                                                         std::int64_t generation) {
    try {
        co_await sleep(remaining);
    } catch (...) {
        co_return; // a detached timer: a cancelled or failed sleep takes no step
    }
    if (auto strong = watch.lock())
        strong->lapseStep(generation);
}

void CoreHostLivenessWatch::quietStep(std::int64_t generation) {
    std::chrono::milliseconds remaining{0};
    {
        std::lock_guard guard(lock_);
        if (generation != generation_ || !responding_ || !plan_)
            return;
        // The lapse counts from the last sign of life, not from here: with a quiet of 20 s and a
        // lapse of 60 s, 40 s remain.
        remaining = plan_->lapse - plan_->quiet;
        responding_ = false;
    }
    report_(false);
    install(async::spawnTask(executor_, async::emptyContext(),
                             [weak = weak_from_this(), sleep = sleep_, remaining, generation] {
                                 return lapseTimer(weak, sleep, remaining, generation);
                             }),
            generation);
}

void CoreHostLivenessWatch::lapseStep(std::int64_t generation) {
    {
        std::lock_guard guard(lock_);
        // The number is the one the quiet timer had, so a sign of life in either wait prevents the
        // lapse.
        if (generation != generation_ || responding_)
            return;
    }
    lapse_();
}

} // namespace pelko
