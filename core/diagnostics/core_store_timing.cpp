/*
 * Measures how long store work waits before it runs and splits that wait into time spent behind
 * persists, behind saved reads and unattributed time. A job passes through submit, enter, exit and
 * complete, and the Submission and serial handed out on the way link these calls. One mutex guards
 * all state, and at most one job is active at a time. A clock failure or broken rule leaves the
 * timing unhealthy for good: counters go on, but no further durations are recorded.
 */
#include "core/diagnostics/core_store_timing.h"

#include <algorithm>
#include <limits>

namespace pelko {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

std::size_t index(CoreStoreTiming::Kind kind) {
    return static_cast<std::size_t>(kind);
}

} // namespace

// An empty clock function is replaced by the monotonic clock, so readClock can call it unchecked.
CoreStoreTiming::CoreStoreTiming(Clock clock)
    : clock_(clock ? std::move(clock) : Clock(&runtime_timing::now)) {}

// Nothing here clears these flags, so one fault makes all later measurements absent. Callers hold
// the mutex.
bool CoreStoreTiming::healthy() const {
    return clockFailures_ == 0 && !identityMismatch_ && !invalidTransition_ && !counterOverflow_;
}

// Stops at the maximum instead of wrapping to 0, and flags the lost count.
void CoreStoreTiming::increment(std::uint64_t& value) {
    if (value == kMax)
        counterOverflow_ = true;
    else
        ++value;
}

// Going below zero would wrap to a huge count, so it is treated as calls made out of order.
void CoreStoreTiming::decrementOrFlag(std::uint64_t& value) {
    if (value == 0)
        invalidTransition_ = true;
    else
        --value;
}

// A reading that runs backwards counts as a failure and does not replace the last good one; an
// equal reading is accepted.
std::optional<std::uint64_t> CoreStoreTiming::readClock() {
    auto reading = clock_();
    if (!reading || (lastClock_ && *reading < *lastClock_)) {
        increment(clockFailures_);
        return std::nullopt;
    }
    lastClock_ = reading;
    return reading;
}

// Gives the totals as they stand at `t`, including the unfinished part of the active job, without
// changing them. With a persist total of 100 and a persist active since 50, t = 80 gives 130.
std::optional<CoreStoreTiming::Point> CoreStoreTiming::point(std::optional<std::uint64_t> t) {
    if (!healthy() || !t)
        return std::nullopt;
    if (!active_)
        return Point{*t, persistTotal_, readTotal_};
    // A job that entered while the timing was unhealthy has no start, so its share is unknown.
    if (!active_->start || *active_->start > *t)
        return std::nullopt;
    std::uint64_t elapsed = *t - *active_->start;
    std::uint64_t& base = active_->kind == Kind::persist ? persistTotal_ : readTotal_;
    if (base > kMax - elapsed) {
        counterOverflow_ = true;
        return std::nullopt;
    }
    if (active_->kind == Kind::persist)
        return Point{*t, persistTotal_ + elapsed, readTotal_};
    return Point{*t, persistTotal_, readTotal_ + elapsed};
}

CoreStoreTiming::Submission CoreStoreTiming::submit(Kind kind) {
    std::lock_guard guard(mutex_);
    auto t = readClock();
    auto p = point(t);
    increment(submitted_[index(kind)]);
    increment(outstanding_);
    // Bins 0 to 6 hold exact queue depths and bin 7 takes seven or more. The depth is read before
    // this job is counted, so it shows just the persists ahead of it.
    auto bin = static_cast<std::size_t>(std::min<std::uint64_t>(queuedPersistence_, 7));
    increment(kind == Kind::persist ? persistQueueBins_[bin] : readQueueBins_[bin]);
    if (active_ && active_->kind == Kind::persist)
        increment(activeAtSubmission_[index(kind)]);
    if (kind == Kind::persist) {
        increment(queuedPersistence_);
        maximumQueuedPersistence_ = std::max(maximumQueuedPersistence_, queuedPersistence_);
    }
    return {kind, p};
}

CoreStoreTiming::Entry CoreStoreTiming::enter(const void* owner, const Submission& submission) {
    std::lock_guard guard(mutex_);
    auto t = readClock();
    if (owner) {
        // The first non-null owner is remembered, and a different one later is a mismatch.
        if (ownerBound_ && owner_ != owner)
            identityMismatch_ = true;
        if (!ownerBound_) {
            owner_ = owner;
            ownerBound_ = true;
        }
    } else {
        identityMismatch_ = true;
    }
    increment(entered_[index(submission.kind)]);
    if (submission.kind == Kind::persist)
        decrementOrFlag(queuedPersistence_);

    Admission admission;
    auto p1 = point(t);
    if (healthy() && submission.point && p1) {
        const Point& p0 = *submission.point;
        if (p1->instant < p0.instant || p1->persist < p0.persist || p1->read < p0.read) {
            invalidTransition_ = true;
        } else {
            std::uint64_t total = p1->instant - p0.instant;
            std::uint64_t persist = p1->persist - p0.persist;
            std::uint64_t read = p1->read - p0.read;
            // The order of the tests keeps `total - persist` from wrapping. For a wait of 100 with
            // 60 behind persists and 10 behind reads, 30 remain unattributed.
            if (total < persist || total - persist < read) {
                invalidTransition_ = true;
            } else {
                admission = {total, persist, read, total - persist - read};
            }
        }
    }

    // A second job may not enter while one is active. The first stays active, and the newcomer
    // gets no serial.
    if (active_) {
        invalidTransition_ = true;
        return {std::nullopt, Admission{}};
    }
    if (serial_ == kMax)
        counterOverflow_ = true;
    else
        ++serial_;
    // Left empty when unhealthy, which makes exit skip the duration.
    std::optional<std::uint64_t> start = healthy() ? t : std::nullopt;
    active_ = Active{serial_, submission.kind, start};
    return {serial_, admission};
}

void CoreStoreTiming::exit(std::optional<std::uint64_t> serial) {
    std::lock_guard guard(mutex_);
    auto t = readClock();
    if (!serial || !active_ || active_->serial != *serial) {
        invalidTransition_ = true;
        return;
    }
    Active finished = *active_;
    // Cleared before the health check, so the next job can enter even if this one could not be
    // measured.
    active_.reset();
    if (!healthy() || !finished.start || !t || *t < *finished.start)
        return;
    std::uint64_t elapsed = *t - *finished.start;
    std::uint64_t& total = finished.kind == Kind::savedRead ? readTotal_ : persistTotal_;
    if (total > kMax - elapsed) {
        total = kMax;
        counterOverflow_ = true;
    } else {
        total += elapsed;
    }
}

void CoreStoreTiming::complete(const Submission& submission, bool entered,
                               std::optional<std::uint64_t> serial) {
    std::lock_guard guard(mutex_);
    increment(completed_[index(submission.kind)]);
    decrementOrFlag(outstanding_);
    // A job that never entered still holds its place in the persist queue, because enter is what
    // normally releases it.
    if (!entered) {
        increment(abandoned_[index(submission.kind)]);
        if (submission.kind == Kind::persist)
            decrementOrFlag(queuedPersistence_);
    }
    // The job is complete but its exit did not come. Clearing it keeps later jobs from being
    // turned away at enter.
    if (serial && active_ && active_->serial == *serial) {
        invalidTransition_ = true;
        active_.reset();
    }
}

CoreStoreTiming::Snapshot CoreStoreTiming::snapshot() const {
    std::lock_guard guard(mutex_);
    Snapshot s;
    if (active_)
        s.active = active_->kind;
    // Both totals cover finished jobs; the time of a job still active is not in them.
    s.completedPersistNanoseconds = persistTotal_;
    s.completedReadNanoseconds = readTotal_;
    s.ownerBound = ownerBound_;
    s.valid = healthy();
    s.clockFailures = clockFailures_;
    s.identityMismatch = identityMismatch_;
    s.invalidTransition = invalidTransition_;
    s.counterOverflow = counterOverflow_;
    s.submitted = submitted_;
    s.entered = entered_;
    s.completed = completed_;
    s.abandoned = abandoned_;
    s.outstanding = outstanding_;
    s.queuedPersistence = queuedPersistence_;
    s.maximumQueuedPersistence = maximumQueuedPersistence_;
    s.activePersistenceAtSubmission = activeAtSubmission_;
    s.queuedPersistenceAtSubmission = {persistQueueBins_, readQueueBins_};
    return s;
}

} // namespace pelko
