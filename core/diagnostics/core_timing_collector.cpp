/*
 * Files each interval in a flat table with one slot per operation, stage and outcome, and hands
 * out copies of those slots. The table gets its full size at construction, so recording only
 * updates counts in place. Intervals that cannot be measured still count as attempts, and counts
 * stop at their maximum instead of wrapping. One mutex guards the table; the trace is called after
 * it is released.
 */
#include "core/diagnostics/core_timing_collector.h"

#include <limits>

namespace pelko {
namespace {

constexpr std::uint64_t kCollectorMax = std::numeric_limits<std::uint64_t>::max();
// Upper edges in nanoseconds, in ascending order as binOf needs. Seven edges make eight bins,
// which must match the size of Sample::bins.
constexpr std::array<std::uint64_t, 7> kBinEdges{100'000,    500'000,    1'000'000,  5'000'000,
                                                 10'000'000, 50'000'000, 250'000'000};

} // namespace

// Takes the first edge not below the duration: 100,000 gives bin 0, 100,001 gives bin 1, and
// anything above 250,000,000 gives bin 7.
std::size_t CoreTimingCollector::binOf(std::uint64_t nanoseconds) {
    for (std::size_t i = 0; i < kBinEdges.size(); ++i)
        if (nanoseconds <= kBinEdges[i])
            return i;
    return kBinEdges.size();
}

// Outcome varies fastest, then stage, then operation. Each value must be below its count; an
// outcome beyond kOutcomeCount would land in a slot of the next stage.
std::size_t CoreTimingCollector::indexOf(runtime_timing::Operation o, runtime_timing::Stage s,
                                         runtime_timing::Outcome u) {
    return (static_cast<std::size_t>(o) * runtime_timing::kStageCount +
            static_cast<std::size_t>(s)) *
               runtime_timing::kOutcomeCount +
           static_cast<std::size_t>(u);
}

void CoreTimingCollector::Sample::record(runtime_timing::Instant start,
                                         runtime_timing::Instant end) {
    // The old state is kept because saturated means an increment was lost; a count that has just
    // reached the maximum is still exact.
    bool attemptsWereMax = attempts == kCollectorMax;
    if (!attemptsWereMax)
        ++attempts;
    // An end before its start would wrap to a huge unsigned duration, so it is counted as
    // unavailable and leaves sum, maximum and bins alone. Equal instants are a valid duration of
    // 0.
    if (!start || !end || *end < *start) {
        bool unavailableWasMax = unavailable == kCollectorMax;
        if (!unavailableWasMax)
            ++unavailable;
        if (attemptsWereMax || unavailableWasMax)
            saturated = true;
        return;
    }
    std::uint64_t d = *end - *start;
    // Compares by subtraction because the addition itself could wrap. With the sum 10 below the
    // maximum, a duration of 10 still fits exactly, while 25 clamps the sum and marks the sample
    // saturated.
    bool sumOverflowed = sumNanoseconds > kCollectorMax - d;
    sumNanoseconds = sumOverflowed ? kCollectorMax : sumNanoseconds + d;
    if (d > maximumNanoseconds)
        maximumNanoseconds = d;
    auto& bin = bins[binOf(d)];
    bool binWasMax = bin == kCollectorMax;
    if (!binWasMax)
        ++bin;
    if (attemptsWereMax || sumOverflowed || binWasMax)
        saturated = true;
}

CoreTimingCollector::CoreTimingCollector(std::shared_ptr<CoreStoreTiming> store,
                                         std::shared_ptr<CoreTimingTrace> trace, Clock clock)
    : samples_(kSampleCount), store_(std::move(store)), trace_(std::move(trace)),
      clock_(std::move(clock)) {}

std::shared_ptr<CoreTimingCollector>
CoreTimingCollector::make(std::shared_ptr<CoreStoreTiming> store,
                          std::shared_ptr<CoreTimingTrace> trace, Clock clock) {
    return std::make_shared<CoreTimingCollector>(std::move(store), std::move(trace),
                                                 std::move(clock));
}

void CoreTimingCollector::recordInterval(runtime_timing::Operation operation,
                                         runtime_timing::Stage stage,
                                         runtime_timing::Outcome outcome,
                                         runtime_timing::Instant start, runtime_timing::Instant end,
                                         const std::optional<Uuid>& correlation,
                                         const std::optional<Uuid>& parentCorrelation) {
    {
        // The lock ends with this block, so a reader of metrics() may see an interval before the
        // trace holds it.
        std::lock_guard guard(mutex_);
        samples_[indexOf(operation, stage, outcome)].record(start, end);
    }
    if (trace_)
        trace_->append(correlation, parentCorrelation, operation, stage, outcome, start, end);
}

std::vector<CoreTimingCollector::Metric> CoreTimingCollector::metrics() const {
    std::vector<Metric> out;
    // Held for the whole scan, so no interval is recorded between two copied samples. A call's
    // intervals are recorded one by one, though, so the result can contain just some of them.
    std::lock_guard guard(mutex_);
    for (std::size_t o = 0; o < runtime_timing::kOperationCount; ++o)
        for (std::size_t s = 0; s < runtime_timing::kStageCount; ++s)
            for (std::size_t u = 0; u < runtime_timing::kOutcomeCount; ++u) {
                auto op = static_cast<runtime_timing::Operation>(o);
                auto st = static_cast<runtime_timing::Stage>(s);
                auto oc = static_cast<runtime_timing::Outcome>(u);
                const Sample& sample = samples_[indexOf(op, st, oc)];
                // Tests attempts rather than durations, so a combination with nothing but
                // unavailable intervals is still listed.
                if (sample.attempts != 0)
                    out.push_back({op, st, oc, sample});
            }
    return out;
}

CoreTimingCollector::Sample CoreTimingCollector::sample(runtime_timing::Operation o,
                                                        runtime_timing::Stage s,
                                                        runtime_timing::Outcome u) const {
    std::lock_guard guard(mutex_);
    return samples_[indexOf(o, s, u)];
}

} // namespace pelko
