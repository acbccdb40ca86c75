/*
 * Checks how durations are collected into samples, with one sample for each combination of
 * operation, stage and outcome. Recording an interval counts an attempt, and then either adds the
 * duration to the sum, maximum and a bin, or counts it as unavailable. Counters stop at their
 * largest value and set a flag instead of wrapping. The index of a sample also fixes the order in
 * which metrics are listed.
 */
#include "core/diagnostics/core_timing_collector.h"

#include <gtest/gtest.h>
#include <limits>

namespace pelko {
namespace {

using runtime_timing::Operation;
using runtime_timing::Outcome;
using runtime_timing::Stage;

// Each upper edge is inclusive: 100'000 ns is in bin 0 and 100'001 ns in bin 1. The last bin has
// no upper edge. Recording from 0 makes the duration equal to the end value, which ties record to
// binOf.
TEST(TimingCollector, BinEdgesBelongToTheLowerBin) {
    struct Case {
        std::uint64_t ns;
        std::size_t bin;
    };
    const Case cases[] = {
        {0, 0},           {100'000, 0},
        {100'001, 1},     {500'000, 1},
        {500'001, 2},     {1'000'000, 2},
        {1'000'001, 3},   {5'000'000, 3},
        {5'000'001, 4},   {10'000'000, 4},
        {10'000'001, 5},  {50'000'000, 5},
        {50'000'001, 6},  {250'000'000, 6},
        {250'000'001, 7}, {std::numeric_limits<std::uint64_t>::max(), 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CoreTimingCollector::binOf(c.ns), c.bin) << c.ns;
        CoreTimingCollector::Sample sample;
        sample.record(0, c.ns);
        EXPECT_EQ(sample.bins[c.bin], 1u) << c.ns;
        EXPECT_EQ(sample.sumNanoseconds, c.ns);
    }
}

TEST(TimingCollector, SampleArithmetic) {
    CoreTimingCollector::Sample sample;
    // A start equal to the end is a real measurement of zero, unlike an inverted or half-missing
    // interval. Of the four attempts two are unavailable, so the bins add up to 4 - 2 = 2.
    sample.record(500, 500);                 // zero duration: measured, bin 0
    sample.record(900, 800);                 // inverted: unavailable
    sample.record(std::nullopt, 10);         // missing start
    sample.record(1'000, 1'000 + 2'000'000); // 2 ms
    EXPECT_EQ(sample.attempts, 4u);
    EXPECT_EQ(sample.unavailable, 2u);
    EXPECT_EQ(sample.sumNanoseconds, 2'000'000u);
    EXPECT_EQ(sample.maximumNanoseconds, 2'000'000u);
    EXPECT_EQ(sample.binCounts(), (std::vector<std::uint64_t>{1, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_FALSE(sample.saturated);

    constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
    CoreTimingCollector::Sample full;
    full.sumNanoseconds = kMax - 1;
    // Adding 5 to a sum that is 1 below the limit would wrap to 3; it is held at the limit
    // instead.
    full.record(0, 5);
    EXPECT_EQ(full.sumNanoseconds, kMax);
    EXPECT_TRUE(full.saturated);
    CoreTimingCollector::Sample counted;
    counted.attempts = kMax;
    // A full attempts counter must not stop the other counters, so unavailable still goes up.
    counted.record(std::nullopt, std::nullopt);
    EXPECT_EQ(counted.attempts, kMax);
    EXPECT_EQ(counted.unavailable, 1u);
    EXPECT_TRUE(counted.saturated);
}

// The recording order is deliberately not the listing order. Metrics come out by operation, then
// stage, then outcome, and combinations that were never recorded are left out.
TEST(TimingCollector, MetricsListTouchedSamplesInRawOrder) {
    auto collector = CoreTimingCollector::make();
    EXPECT_TRUE(collector->metrics().empty());
    collector->recordInterval(Operation::other, Stage::sqlStep, Outcome::cancelled, 1, 2,
                              std::nullopt, std::nullopt);
    collector->recordInterval(Operation::command, Stage::sqlStep, Outcome::failure, 1, 2,
                              std::nullopt, std::nullopt);
    collector->recordInterval(Operation::command, Stage::privacyBody, Outcome::success, 1, 3,
                              std::nullopt, std::nullopt);
    auto metrics = collector->metrics();
    ASSERT_EQ(metrics.size(), 3u);
    EXPECT_EQ(metrics[0].stage, Stage::privacyBody);
    EXPECT_EQ(metrics[1].stage, Stage::sqlStep);
    EXPECT_EQ(metrics[1].outcome, Outcome::failure);
    EXPECT_EQ(metrics[2].operation, Operation::other);
    EXPECT_EQ(metrics[2].outcome, Outcome::cancelled);
    // The index is (operation * 64 + stage) * 3 + outcome. The largest is (7 * 64 + 63) * 3 + 2 =
    // 1535, so 1536 samples cover every combination.
    EXPECT_EQ(
        CoreTimingCollector::indexOf(Operation::other, Stage::sqlClearBindings, Outcome::cancelled),
        1535u);
    EXPECT_EQ(CoreTimingCollector::indexOf(Operation::status, Stage::privacyBody, Outcome::failure),
              (1u * 64 + 1) * 3 + 1);
}

} // namespace
} // namespace pelko
