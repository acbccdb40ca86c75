/*
 * Pins down the conversions that the timing code is built on: clock readings to instants,
 * boundaries to their stages and operation, raw numbers to enum values, and errors to outcomes.
 * Where there are many cases, they sit in a table of inputs and expected results. The raw numbers
 * matter beyond this test, because the collector works out a sample's index from them.
 */
#include "core/base/error.h"
#include "core/diagnostics/core_runtime_timing.h"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>
#include <limits>

namespace pelko {
namespace {

using namespace runtime_timing;

TEST(RuntimeTiming, InstantsFromClockReadings) {
    struct Case {
        std::int64_t seconds, nanoseconds;
        Instant expected;
    };
    // An instant is seconds * 1'000'000'000 + nanoseconds in 64 unsigned bits. 18'446'744'073 s
    // and 709'551'615 ns give 18'446'744'073'709'551'615, the largest value that fits; one
    // nanosecond more yields no instant instead of wrapping round to a small one.
    const Case cases[] = {
        {0, 0, 0},
        {1, 999'999'999, 1'999'999'999},
        {-1, 0, std::nullopt},
        {1, 1'000'000'000, std::nullopt},
        {1, -1, std::nullopt},
        {18'446'744'073, 709'551'615, std::numeric_limits<std::uint64_t>::max()},
        {18'446'744'073, 709'551'616, std::nullopt}, // the sum overflows
        {18'446'744'074, 0, std::nullopt},           // the product overflows
    };
    for (const auto& c : cases)
        EXPECT_EQ(instantFromReading(c.seconds, c.nanoseconds), c.expected) << c.seconds;
    EXPECT_TRUE(now().has_value());
}

TEST(RuntimeTiming, BoundaryTable) {
    struct Row {
        Boundary boundary;
        int admission;
        Operation whileRunning; // with `command` as the submitter's operation
    };
    // The three stages of a boundary have consecutive raw values, so persist takes 20, 21 and 22.
    // The values 18 and 19 lie between socket and persist, so a stage cannot be computed as three
    // times the boundary's position.
    const Row rows[] = {
        {Boundary::privacy, 0, Operation::command},
        {Boundary::reserve, 3, Operation::reservation},
        {Boundary::receipt, 6, Operation::receiptSave},
        {Boundary::status, 9, Operation::command},
        {Boundary::message, 12, Operation::command},
        {Boundary::socket, 15, Operation::command},
        {Boundary::persist, 20, Operation::replicaPersist},
        {Boundary::events, 23, Operation::command},
        {Boundary::cursor, 26, Operation::command},
    };
    for (const auto& r : rows) {
        auto s = stages(r.boundary);
        EXPECT_EQ(rawValue(s.admission), r.admission) << name(r.boundary);
        EXPECT_EQ(rawValue(s.body), r.admission + 1);
        EXPECT_EQ(rawValue(s.resume), r.admission + 2);
        EXPECT_EQ(boundaryOperation(r.boundary, Operation::command), r.whileRunning);
    }
    EXPECT_TRUE(isStoreBoundary(Boundary::events));
    EXPECT_FALSE(isStoreBoundary(Boundary::socket));
}

TEST(RuntimeTiming, RawValuesAndNames) {
    // 7 and 63 are the last valid raw values for operations and stages; the next number gives
    // nullopt, not an unnamed enumerator.
    EXPECT_EQ(operationFromRaw(7), Operation::other);
    EXPECT_EQ(operationFromRaw(8), std::nullopt);
    EXPECT_EQ(stageFromRaw(63), Stage::sqlClearBindings);
    EXPECT_EQ(stageFromRaw(64), std::nullopt);
    EXPECT_EQ(outcomeFromRaw(2), Outcome::cancelled);
    EXPECT_EQ(outcomeFromRaw(3), std::nullopt);
    EXPECT_EQ(name(Stage::storeUnattributedAdmission), "storeUnattributedAdmission");
    EXPECT_EQ(name(Stage::receiveToView), "receiveToView");
    EXPECT_EQ(rawValue(Stage::receiveToView), 61);
    EXPECT_EQ(name(Operation::receiptSave), "receiptSave");
}

TEST(RuntimeTiming, OutcomeOfAnError) {
    EXPECT_EQ(outcome(std::make_exception_ptr(Cancelled{})), Outcome::cancelled);
    // Asio reports a cancelled wait as operation_aborted, so this error has to count as a
    // cancellation and not as a failure.
    EXPECT_EQ(outcome(std::make_exception_ptr(
                  boost::system::system_error(boost::asio::error::operation_aborted))),
              Outcome::cancelled);
    EXPECT_EQ(outcome(std::make_exception_ptr(std::runtime_error("x"))), Outcome::failure);
}

} // namespace
} // namespace pelko
