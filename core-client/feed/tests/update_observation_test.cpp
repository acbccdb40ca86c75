/*
 * Checks the observation against a real timing collector: when one is created, what publishing and
 * displaying record, and what a body run under observe() sees. The recording tests use a scripted
 * clock that moves 4,000 ns per reading, so the expected durations follow from how many readings
 * the code takes. Results are read back as per-stage totals from sample() and as single records
 * from the trace.
 */
#include "core-client/feed/core_update_observation.h"
#include "core/async/testing/run_coroutine.h"
#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

TEST(UpdateObservationTest, NoneWithoutABoundCollectorWhateverTheParent) {
    // The parent is tried both absent and present, because the collector alone decides whether an
    // observation exists.
    for (const std::optional<Uuid>& parent : {std::optional<Uuid>(), std::optional(Uuid::random())})
        EXPECT_EQ(CoreUpdateObservation::current(*async::emptyContext(), parent), std::nullopt);
}

TEST(UpdateObservationTest, ObservationsOfOneTaskDifferInIdOnly) {
    async::TaskContext context;
    context.collector = std::make_shared<CoreTimingCollector>();
    const auto parent = Uuid::random();
    auto first = CoreUpdateObservation::current(context, parent);
    auto second = CoreUpdateObservation::current(context, parent);
    ASSERT_TRUE(first && second);
    // Each call also reads the clock for itself, so the two received times may differ and are not
    // compared.
    EXPECT_NE(first->id, second->id);
    EXPECT_EQ(first->parent, parent);
    EXPECT_EQ(second->parent, parent);
    EXPECT_EQ(first->collector, context.collector);
    EXPECT_EQ(second->collector, context.collector);
}

TEST(UpdateObservationTest, AFreshObservationHasAReceivedTimeAndNoPublishedOne) {
    async::TaskContext context;
    context.collector = std::make_shared<CoreTimingCollector>();
    auto observation = CoreUpdateObservation::current(context, std::nullopt);
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->parent, std::nullopt);
    EXPECT_TRUE(observation->received.has_value());
    EXPECT_EQ(observation->published, std::nullopt);
    // The receipt is read from the collector's own clock, the one publication reads, so the
    // two ends of a measurement come from one clock.
    context.collector =
        CoreTimingCollector::make(nullptr, nullptr, [] { return runtime_timing::Instant(1234); });
    observation = CoreUpdateObservation::current(context, std::nullopt);
    ASSERT_TRUE(observation);
    EXPECT_EQ(observation->received, runtime_timing::Instant(1234));
}

using Stage = runtime_timing::Stage;
constexpr auto kFeed = runtime_timing::Operation::feed;
constexpr auto kSuccess = runtime_timing::Outcome::success;

// An observation on a collector whose clock reads 1,000 ns, then 5,000 ns, and so on.
struct Observed {
    // The same collector the observation holds, so a test reads here what the observation
    // recorded.
    std::shared_ptr<CoreTimingCollector> collector;
    CoreUpdateObservation observation;
};

// Builds the observation directly and not through current(), so `received` can be any value, none
// included, and no clock reading is spent on it.
Observed observed(std::optional<std::uint64_t> received) {
    // The counter is advanced before it is returned: the first reading is 5,000 and the second
    // 9,000. It is shared with the clock closure, which outlives this function.
    auto ticks = std::make_shared<std::uint64_t>(1000);
    auto collector =
        CoreTimingCollector::make(nullptr, std::make_shared<CoreTimingTrace>(64),
                                  [ticks]() -> runtime_timing::Instant { return *ticks += 4000; });
    return {collector, CoreUpdateObservation{Uuid::random(), Uuid::random(), collector, received,
                                             std::nullopt}};
}

TEST(UpdateObservationTest, PublishingRecordsReceiveToPublicationAndOnePublication) {
    auto [collector, observation] = observed(std::uint64_t{1000});
    observation.publish();
    EXPECT_EQ(observation.published, std::uint64_t{5000});
    const auto sample = collector->sample(kFeed, Stage::receiveToPublication, kSuccess);
    EXPECT_EQ(sample.attempts, 1u);
    EXPECT_EQ(sample.unavailable, 0u);
    // Received at 1,000 and published at the first reading, 5,000.
    EXPECT_EQ(sample.sumNanoseconds, 4000u);
    const auto trace = collector->trace()->snapshot();
    ASSERT_EQ(trace.records.size(), 1u);
    EXPECT_EQ(trace.records[0].correlation, observation.id);
    EXPECT_EQ(trace.records[0].parentCorrelation, observation.parent);
    EXPECT_EQ(trace.records[0].start, 1000u);
    EXPECT_EQ(trace.records[0].end, 5000u);
    EXPECT_EQ(collector->work().snapshot().value(CoreWorkCounters::Kind::publications), 1u);
}

TEST(UpdateObservationTest, AMissingReceivedTimeCountsUnavailableAndStillPublishes) {
    auto [collector, observation] = observed(std::nullopt);
    observation.publish();
    EXPECT_TRUE(observation.published.has_value());
    const auto sample = collector->sample(kFeed, Stage::receiveToPublication, kSuccess);
    // An interval without a start is still an attempt; it counts as unavailable and leaves no
    // trace record. The publication counter does not depend on the clock and goes up all the same.
    EXPECT_EQ(sample.attempts, 1u);
    EXPECT_EQ(sample.unavailable, 1u);
    const auto trace = collector->trace()->snapshot();
    EXPECT_TRUE(trace.records.empty());
    EXPECT_EQ(trace.unavailable, 1u);
    EXPECT_EQ(collector->work().snapshot().value(CoreWorkCounters::Kind::publications), 1u);
}

TEST(UpdateObservationTest, DisplayingAnUnpublishedUpdateStillMeasuresFromReceipt) {
    auto [collector, observation] = observed(std::uint64_t{1000});
    observation.displayed();
    EXPECT_EQ(observation.published, std::nullopt) << "displaying changes nothing";
    // publish() was not called, so this stage has no start. The receive-to-view stage has both
    // ends, 1,000 and 5,000, and is the one record the trace keeps.
    const auto toView = collector->sample(kFeed, Stage::publicationToView, kSuccess);
    EXPECT_EQ(toView.attempts, 1u);
    EXPECT_EQ(toView.unavailable, 1u);
    const auto fromReceipt = collector->sample(kFeed, Stage::receiveToView, kSuccess);
    EXPECT_EQ(fromReceipt.attempts, 1u);
    EXPECT_EQ(fromReceipt.unavailable, 0u);
    EXPECT_EQ(fromReceipt.sumNanoseconds, 4000u);
    const auto trace = collector->trace()->snapshot();
    ASSERT_EQ(trace.records.size(), 1u);
    EXPECT_EQ(trace.records[0].stage, Stage::receiveToView);
    EXPECT_EQ(trace.unavailable, 1u);
    EXPECT_EQ(collector->work().snapshot().value(CoreWorkCounters::Kind::publications), 0u);
}

TEST(UpdateObservationTest, TimedWorkInsideObserveCarriesTheObservation) {
    auto [collector, observation] = observed(std::uint64_t{1000});
    boost::asio::io_context io;
    // Returns the context it runs in, from within a timed span, so one run shows both what
    // observe() binds and what a span records from it.
    auto inner = []() -> async::Awaitable<async::TaskContextPtr> {
        co_return co_await CoreTimingSpan::measureAsync(Stage::projectionApply,
                                                        async::currentContext());
    };
    // observe() reads its members when the coroutine runs, not when it is called, so the
    // observation has to outlive the run.
    const auto seen = test_support::runCoroutine(io, [&] { return observation.observe(inner()); });
    EXPECT_EQ(seen->collector, collector);
    EXPECT_EQ(seen->correlation, observation.id);
    EXPECT_EQ(seen->parentCorrelation, observation.parent);
    const auto trace = collector->trace()->snapshot();
    ASSERT_EQ(trace.records.size(), 1u);
    EXPECT_EQ(trace.records[0].stage, Stage::projectionApply);
    EXPECT_EQ(trace.records[0].correlation, observation.id);
    EXPECT_EQ(trace.records[0].parentCorrelation, observation.parent);

    // The co_return is never reached, but it makes the lambda a coroutine: the exception then
    // appears when observe() awaits the body, not when failing() is called.
    auto failing = []() -> async::Awaitable<int> {
        throw std::runtime_error("body");
        co_return 0;
    };
    EXPECT_THROW(test_support::runCoroutine(io, [&] { return observation.observe(failing()); }),
                 std::runtime_error);
    // A separate run on the same io_context, after one body that finished and one that threw,
    // finds no collector bound.
    const auto outer = test_support::runCoroutine(io, [] { return async::currentContext(); });
    EXPECT_EQ(outer->collector, nullptr) << "the values are bound for the body alone";
}

} // namespace
} // namespace pelko
