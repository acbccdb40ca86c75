/*
 * Opens a span by reading the collector's clock and closes it by recording one interval into that
 * same collector. The finished_ flag controls this: it is set without a collector, after recording
 * and after a move, so an opened span records at most once. A span destroyed while open records
 * nothing and leaves spansStarted ahead of spansFinished.
 */
#include "core/diagnostics/core_timing_span.h"

#include "core/diagnostics/core_timing_collector.h"

namespace pelko {

std::optional<CoreTimingSpan> CoreTimingSpan::begin(const async::TaskContext& context,
                                                    runtime_timing::Stage stage) {
    if (!context.collector)
        return std::nullopt;
    return CoreTimingSpan(context.collector, context.operation, stage, context.correlation,
                          context);
}

CoreTimingSpan::CoreTimingSpan(std::shared_ptr<CoreTimingCollector> collector,
                               runtime_timing::Operation operation, runtime_timing::Stage stage,
                               std::optional<Uuid> correlation, const async::TaskContext& context)
    : collector_(std::move(collector)), operation_(operation), correlation_(correlation),
      parentCorrelation_(context.parentCorrelation), stage_(stage) {
    if (!collector_) {
        finished_ = true; // nothing to record into
        return;
    }
    start_ = collector_->now();
    collector_->work().record(CoreWorkCounters::Kind::spansStarted, 1);
}

// The source must become finished, since its collector_ is null after the move and record would
// dereference it.
CoreTimingSpan::CoreTimingSpan(CoreTimingSpan&& other) noexcept
    : collector_(std::move(other.collector_)), operation_(other.operation_),
      correlation_(other.correlation_), parentCorrelation_(other.parentCorrelation_),
      stage_(other.stage_), start_(other.start_), finished_(std::exchange(other.finished_, true)) {}

// If the target was still open, its own interval is dropped unrecorded; call record first to keep
// it.
CoreTimingSpan& CoreTimingSpan::operator=(CoreTimingSpan&& other) noexcept {
    if (this == &other)
        return *this;
    collector_ = std::move(other.collector_);
    operation_ = other.operation_;
    correlation_ = other.correlation_;
    parentCorrelation_ = other.parentCorrelation_;
    stage_ = other.stage_;
    start_ = other.start_;
    finished_ = std::exchange(other.finished_, true);
    return *this;
}

void CoreTimingSpan::record(runtime_timing::Outcome outcome) {
    // Also covers spans that have no collector, so the lines below can use collector_ unchecked.
    if (finished_)
        return;
    finished_ = true;
    collector_->work().record(CoreWorkCounters::Kind::spansFinished, 1);
    auto end = collector_->now();
    collector_->recordInterval(operation_, stage_, outcome, start_, end, correlation_,
                               parentCorrelation_);
}

} // namespace pelko
