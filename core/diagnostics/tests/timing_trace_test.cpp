/*
 * Checks the bounded trace of timing records and the small tallies kept beside it. Records go into
 * a ring that drops the oldest when full, and the snapshot lists the rest in sequence order with a
 * count of those overwritten. Intervals without usable instants are counted but not stored. Byte
 * counts by layer and direction and the SQLite versions seen are reported in the same snapshot.
 */
#include "core/diagnostics/core_timing_trace.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using runtime_timing::Operation;
using runtime_timing::Outcome;
using runtime_timing::Stage;
using Layer = CoreTimingTrace::Layer;
using Direction = CoreTimingTrace::Direction;

// Varies just the two instants, which decide whether a record is kept; the other values are fixed
// and have no part in these tests.
void appendAt(CoreTimingTrace& trace, runtime_timing::Instant start, runtime_timing::Instant end) {
    trace.append(std::nullopt, std::nullopt, Operation::command, Stage::sqlStep, Outcome::success,
                 start, end);
}

// Requests are brought into the range 1 to 4096 instead of being refused, so the ring has at least
// one slot even for zero or a negative request.
TEST(TimingTrace, CapacityIsClamped) {
    struct Case {
        int requested, held;
    };
    for (auto c :
         {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{2, 2}, Case{4096, 4096}, Case{10'000, 4096}})
        EXPECT_EQ(CoreTimingTrace(c.requested).capacity(), c.held) << c.requested;
    EXPECT_EQ(CoreTimingTrace().capacity(), CoreTimingTrace::kMaximumCapacity);
}

TEST(TimingTrace, RingOverwritesTheOldest) {
    CoreTimingTrace trace(2);
    // With two slots, sequence 2 goes to slot 2 % 2 = 0. The snapshot then has to begin at slot 1
    // to list the oldest first.
    appendAt(trace, 10, 11); // sequence 0
    appendAt(trace, 20, 21); // sequence 1
    appendAt(trace, 30, 31); // sequence 2, in the slot of 0
    auto s = trace.snapshot();
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0].sequence, 1u);
    EXPECT_EQ(s.records[0].start, 20u);
    EXPECT_EQ(s.records[1].sequence, 2u);
    EXPECT_EQ(s.records[1].start, 30u);
    EXPECT_EQ(s.overwritten, 1u);
    EXPECT_EQ(s.sequence, 3u);
    EXPECT_EQ(s.unavailable, 0u);
}

TEST(TimingTrace, UnusableInstantsAreCountedNotKept) {
    CoreTimingTrace trace(8);
    appendAt(trace, 0, 5);            // start 0
    appendAt(trace, std::nullopt, 5); // missing
    appendAt(trace, 5, std::nullopt);
    appendAt(trace, 6, 5); // inverted
    appendAt(trace, 5, 5); // zero length is fine
    auto s = trace.snapshot();
    EXPECT_EQ(s.unavailable, 4u);
    ASSERT_EQ(s.records.size(), 1u);
    // The four refused intervals used up no sequence number, so the first one kept is still 0 and
    // a gap in the numbers cannot come from them.
    EXPECT_EQ(s.records[0].sequence, 0u);
}

// A negative count leaves no mark, while a count of 0 is a real observation. The snapshot always
// lists 12 entries, with sent before received for each layer, so the last layer's received bytes
// are at index 11 and add up to 7 + 3 = 10.
TEST(TimingTrace, BytesByLayerAndDirection) {
    CoreTimingTrace trace(1);
    trace.addBytes(Layer::envelope, Direction::sent, -1); // ignored entirely
    trace.addBytes(Layer::envelope, Direction::received, 0);
    trace.addBytes(Layer::relayBatchFraming, Direction::received, 7);
    trace.addBytes(Layer::relayBatchFraming, Direction::received, 3);
    auto s = trace.snapshot();
    ASSERT_EQ(s.bytes.size(), 12u);
    EXPECT_EQ(s.bytes[0].layer, Layer::envelope);
    EXPECT_EQ(s.bytes[0].direction, Direction::sent);
    EXPECT_EQ(s.bytes[0].count, 0u);
    EXPECT_EQ(s.bytes[0].observations, 0u);
    EXPECT_EQ(s.bytes[1].direction, Direction::received);
    EXPECT_EQ(s.bytes[1].count, 0u);
    EXPECT_EQ(s.bytes[1].observations, 1u);
    EXPECT_EQ(s.bytes[11].layer, Layer::relayBatchFraming);
    EXPECT_EQ(s.bytes[11].direction, Direction::received);
    EXPECT_EQ(s.bytes[11].count, 10u);
    EXPECT_EQ(s.bytes[11].observations, 2u);
    EXPECT_FALSE(s.saturated);
}

// At most four distinct versions are kept. The second 5 takes no place, and 9 arrives when the
// list is full and is dropped. Zero and negative versions are ignored, and the result is sorted
// whatever the order of arrival.
TEST(TimingTrace, SQLiteVersions) {
    CoreTimingTrace trace;
    for (int v : {5, 5, 6, 7, 8, 9})
        trace.recordSQLiteVersion(v);
    EXPECT_EQ(trace.snapshot().sqliteVersions, (std::vector<std::int32_t>{5, 6, 7, 8}));
    CoreTimingTrace none;
    none.recordSQLiteVersion(0);
    none.recordSQLiteVersion(-3);
    EXPECT_TRUE(none.snapshot().sqliteVersions.empty());
    CoreTimingTrace sorted;
    for (int v : {3045000, 3040001})
        sorted.recordSQLiteVersion(v);
    EXPECT_EQ(sorted.snapshot().sqliteVersions, (std::vector<std::int32_t>{3040001, 3045000}));
}

} // namespace
} // namespace pelko
