/*
 * Tests the work counters from outside: how the kinds are numbered, the exact JSON of an unused
 * set, clamping at the 64-bit maximum, and whether a snapshot keeps sum and count together while
 * threads record. The tests record amounts, then read them back through snapshot() or
 * snapshotJSON(). The JSON helpers look a kind up by its number, so they depend on the order that
 * the first two tests pin down.
 */
#include "core/diagnostics/core_work_counters.h"

#include <atomic>
#include <gtest/gtest.h>
#include <limits>
#include <thread>
#include <vector>

namespace pelko {

// Puts a set at the edges of its range, which no test could reach by recording.
struct CoreWorkCountersTestAccess {
    // Writes the two slots without taking the lock, so use it only on a set that no other thread
    // is touching.
    static void set(CoreWorkCounters& counters, CoreWorkCounters::Kind kind, std::uint64_t value,
                    std::uint64_t observations) {
        counters.state_.values[static_cast<std::size_t>(kind)] = value;
        counters.state_.observations[static_cast<std::size_t>(kind)] = observations;
    }
};

namespace {

using Kind = CoreWorkCounters::Kind;
constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();

// Keys come out sorted, so expected strings must list them alphabetically: kind, observations,
// value.
std::string text(const json::ExactValue& value) {
    auto bytes = value.encodedSortedKeys();
    return std::string(bytes.begin(), bytes.end());
}

// The result is a reference into the snapshot, which must outlive it. A temporary snapshot lasts
// to the end of the full expression, which is enough for a call nested in text().
const json::ExactValue& entry(const json::ExactValue& snapshot, Kind kind) {
    return snapshot["counts"]->arrayValue()->at(static_cast<std::size_t>(kind));
}

TEST(WorkCounters, KindsAndRawValues) {
    ASSERT_EQ(CoreWorkCounters::allCases.size(), 14u);
    EXPECT_EQ(CoreWorkCounters::allCases.front(), Kind::replicaInputBytes);
    EXPECT_EQ(CoreWorkCounters::allCases.back(), Kind::callsReturned);
    // Raw values must run from 0 without gaps, because both the test access and entry() use them
    // as array indexes.
    for (std::size_t i = 0; i < CoreWorkCounters::allCases.size(); ++i)
        EXPECT_EQ(static_cast<std::size_t>(CoreWorkCounters::allCases[i]), i);
    EXPECT_EQ(CoreWorkCounters::kindFromRaw(13), Kind::callsReturned);
    EXPECT_EQ(CoreWorkCounters::kindFromRaw(0), Kind::replicaInputBytes);
    // -1 and 14 lie just outside the range 0 to 13. The low 32 bits of 1 << 40 are all zero, so a
    // lookup that narrowed the number first would answer kind 0 instead of nothing.
    for (std::int64_t raw : {std::int64_t{-1}, std::int64_t{14}, std::int64_t{1} << 40})
        EXPECT_EQ(CoreWorkCounters::kindFromRaw(raw), std::nullopt) << raw;
}

TEST(WorkCounters, FreshSnapshot) {
    CoreWorkCounters counters;
    std::string expected = R"({"counts":[)";
    const char* names[] = {"replicaInputBytes",      "replicaEvents", "replicaAcceptedEvents",
                           "replicaComparisons",     "publications",  "coalescedPublications",
                           "terminatedPublications", "fleetPages",    "fleetFailures",
                           "fleetAdmissionStalls",   "spansStarted",  "spansFinished",
                           "callsStarted",           "callsReturned"};
    // A kind that was never recorded shows null, which keeps it apart from one whose amounts add
    // up to 0.
    for (int i = 0; i < 14; ++i) {
        if (i)
            expected += ",";
        expected += std::string(R"({"kind":")") + names[i] + R"(","observations":0,"value":null})";
    }
    expected += R"(],"saturated":false})";
    EXPECT_EQ(text(counters.snapshotJSON()), expected);
}

TEST(WorkCounters, RecordingAndSaturation) {
    CoreWorkCounters counters;
    counters.record(Kind::fleetPages, 1);
    counters.record(Kind::fleetPages, 1);
    counters.record(Kind::spansStarted, 0);
    auto snapshot = counters.snapshotJSON();
    EXPECT_EQ(text(entry(snapshot, Kind::fleetPages)),
              R"({"kind":"fleetPages","observations":2,"value":2})");
    // An amount of 0 is still an observation, and its value is a number, not null.
    EXPECT_EQ(text(entry(snapshot, Kind::spansStarted)),
              R"({"kind":"spansStarted","observations":1,"value":0})");
    EXPECT_TRUE(entry(snapshot, Kind::fleetFailures)["value"]->isNull());
    EXPECT_EQ(*snapshot["saturated"], json::ExactValue::boolean(false));

    // Landing exactly on the top is no clamp; the recording after it is.
    counters.record(Kind::replicaInputBytes, kMax - 1);
    counters.record(Kind::replicaInputBytes, 1);
    EXPECT_FALSE(counters.snapshot().saturated);
    EXPECT_EQ(counters.snapshot().value(Kind::replicaInputBytes), kMax);
    // The sum has no room left, yet the recording still counts: the value stays at the maximum
    // while observations go from 2 to 3.
    counters.record(Kind::replicaInputBytes, 1);
    auto s = counters.snapshot();
    EXPECT_EQ(s.value(Kind::replicaInputBytes), kMax);
    EXPECT_EQ(s.observationCount(Kind::replicaInputBytes), 3u);
    EXPECT_TRUE(s.saturated);
    EXPECT_EQ(text(entry(counters.snapshotJSON(), Kind::replicaInputBytes)),
              R"({"kind":"replicaInputBytes","observations":3,"value":18446744073709551615})");

    // A count at the top stays there, and the other kinds go on counting.
    CoreWorkCounters counted;
    // With a sum of 5 and a full count, the next recording can move only the sum: 5 + 1 gives 6,
    // and the count stays put.
    CoreWorkCountersTestAccess::set(counted, Kind::callsStarted, 5, kMax);
    counted.record(Kind::callsStarted, 1);
    counted.record(Kind::callsReturned, 1);
    s = counted.snapshot();
    EXPECT_EQ(s.observationCount(Kind::callsStarted), kMax);
    EXPECT_EQ(s.value(Kind::callsStarted), 6u);
    EXPECT_EQ(s.observationCount(Kind::callsReturned), 1u);
    EXPECT_TRUE(s.saturated);
    // Nothing clears the flag.
    counted.record(Kind::callsReturned, 1);
    EXPECT_TRUE(counted.snapshot().saturated);
}

// Recording amount 1 keeps each kind's sum equal to its count; a snapshot taken while other
// threads record must never catch one without the other.
TEST(WorkCounters, ConcurrentSnapshotsSeeWholeRecordings) {
    CoreWorkCounters counters;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // Publications gets a second writer below, so record() and addHoldingLock() compete for the
    // same kind.
    for (Kind kind : {Kind::publications, Kind::fleetPages}) {
        // The kind is captured by value because the loop variable ends before the thread does; the
        // counters and the flag outlive the join.
        writers.emplace_back([&counters, &stop, kind] {
            while (!stop.load(std::memory_order_relaxed))
                counters.record(kind, 1);
        });
    }
    // A caller's own add under the same lock counts the same way.
    writers.emplace_back([&counters, &stop] {
        while (!stop.load(std::memory_order_relaxed)) {
            std::lock_guard guard(counters.lock());
            counters.addHoldingLock(Kind::publications, 1);
        }
    });
    for (int i = 0; i < 2000; ++i) {
        auto snapshot = counters.snapshotJSON();
        for (Kind kind : {Kind::publications, Kind::fleetPages}) {
            const auto& e = entry(snapshot, kind);
            // A writer may not have run yet. Its kind then has a null value, and the count beside
            // it must be zero.
            if (e["value"]->isNull()) {
                ASSERT_EQ(*e["observations"]->numberValue(), json::Decimal());
                continue;
            }
            ASSERT_EQ(*e["value"]->numberValue(), *e["observations"]->numberValue());
        }
    }
    // The final reads come after the joins, so no recording is still under way.
    stop = true;
    for (auto& writer : writers)
        writer.join();
    auto s = counters.snapshot();
    EXPECT_EQ(s.value(Kind::publications), s.observationCount(Kind::publications));
    // Shows that a writer really ran; otherwise the loop could have passed on null entries alone.
    EXPECT_GT(s.observationCount(Kind::fleetPages), 0u);
}

} // namespace
} // namespace pelko
