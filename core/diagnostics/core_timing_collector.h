#pragma once

// Where every span and timed call ends: 1,536 latency samples (operation × stage × outcome), the
// work counters, and optionally a store timing and a trace. Nothing creates one by itself; bind
// one for the work you want measured and read it afterwards:
//
//   auto collector = CoreTimingCollector::make(std::make_shared<CoreStoreTiming>(),
//                                              std::make_shared<CoreTimingTrace>(512));
//   auto ctx = (co_await async::currentContext())->with([&](async::TaskContext& c) {
//       c.collector = collector;
//   });
//   co_await async::withContext(ctx, work());
//   for (const auto& metric : collector->metrics()) ...
//
// Recording never allocates and never fails; every count saturates.

#include "core/base/uuid.h"
#include "core/diagnostics/core_runtime_timing.h"
#include "core/diagnostics/core_store_timing.h"
#include "core/diagnostics/core_timing_trace.h"
#include "core/diagnostics/core_work_counters.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace pelko {

class CoreTimingCollector {
  public:
    static constexpr std::size_t kSampleCount = runtime_timing::kOperationCount *
                                                runtime_timing::kStageCount *
                                                runtime_timing::kOutcomeCount;
    static_assert(kSampleCount == 1536);

    using Clock = std::function<runtime_timing::Instant()>;

    struct Sample {
        std::uint64_t attempts = 0;
        std::uint64_t unavailable = 0;
        std::uint64_t sumNanoseconds = 0;
        std::uint64_t maximumNanoseconds = 0;
        bool saturated = false;
        std::array<std::uint64_t, 8> bins{};

        // Adds one interval; a start of 0 is valid.
        void record(runtime_timing::Instant start, runtime_timing::Instant end);
        std::vector<std::uint64_t> binCounts() const { return {bins.begin(), bins.end()}; }
    };

    // The bin of a duration: edges 0.1, 0.5, 1, 5, 10, 50 and 250 ms belong to the lower bin.
    static std::size_t binOf(std::uint64_t nanoseconds);
    static std::size_t indexOf(runtime_timing::Operation, runtime_timing::Stage,
                               runtime_timing::Outcome);

    struct Metric {
        runtime_timing::Operation operation;
        runtime_timing::Stage stage;
        runtime_timing::Outcome outcome;
        Sample sample;
    };

    // `clock` defaults to runtime_timing::now; spans and calls read their instants from it.
    explicit CoreTimingCollector(std::shared_ptr<CoreStoreTiming> store = nullptr,
                                 std::shared_ptr<CoreTimingTrace> trace = nullptr,
                                 Clock clock = {});
    static std::shared_ptr<CoreTimingCollector>
    make(std::shared_ptr<CoreStoreTiming> store = nullptr,
         std::shared_ptr<CoreTimingTrace> trace = nullptr, Clock clock = {});
    CoreTimingCollector(const CoreTimingCollector&) = delete;
    CoreTimingCollector& operator=(const CoreTimingCollector&) = delete;

    CoreWorkCounters& work() { return work_; }
    const CoreWorkCounters& work() const { return work_; }
    const std::shared_ptr<CoreStoreTiming>& store() const { return store_; }
    const std::shared_ptr<CoreTimingTrace>& trace() const { return trace_; }
    // The trace of the task's collector; none without a collector or when it keeps no trace.
    static CoreTimingTrace* traceOf(const async::TaskContext& context) {
        return context.collector ? context.collector->trace_.get() : nullptr;
    }
    // Adds `count` bytes to the task's trace, when it has one.
    static void countBytes(const async::TaskContext& context, CoreTimingTrace::Layer layer,
                           CoreTimingTrace::Direction direction, std::size_t count) {
        if (auto* trace = traceOf(context))
            trace->addBytes(layer, direction, static_cast<std::int64_t>(count));
    }

    runtime_timing::Instant now() const { return clock_ ? clock_() : runtime_timing::now(); }

    // One interval into its sample (collector lock), then into the trace if any (trace lock);
    // the two locks are never held together.
    void recordInterval(runtime_timing::Operation operation, runtime_timing::Stage stage,
                        runtime_timing::Outcome outcome, runtime_timing::Instant start,
                        runtime_timing::Instant end, const std::optional<Uuid>& correlation,
                        const std::optional<Uuid>& parentCorrelation);

    // Every sample with at least one attempt, in operation, stage, outcome order.
    std::vector<Metric> metrics() const;
    Sample sample(runtime_timing::Operation, runtime_timing::Stage, runtime_timing::Outcome) const;

  private:
    mutable std::mutex mutex_;
    std::vector<Sample> samples_;
    CoreWorkCounters work_;
    std::shared_ptr<CoreStoreTiming> store_;
    std::shared_ptr<CoreTimingTrace> trace_;
    Clock clock_;
};

} // namespace pelko
