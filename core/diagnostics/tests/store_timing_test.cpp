/*
 * Drives the store's timing model with a hand-set clock and checks how it splits the waiting time
 * of an operation. An operation goes through submit, enter, exit and complete; enter returns a
 * serial that exit and complete take back. The wait between submit and enter is divided into time
 * spent running persists, time spent running reads, and a remainder. Calls out of that order, a
 * second owner or a bad clock reading do not throw: they set flags or counts in the snapshot and
 * make it invalid.
 */
#include "core/diagnostics/core_store_timing.h"
#include "core/diagnostics/tests/fake_clock.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Kind = CoreStoreTiming::Kind;
constexpr std::uint64_t kMs = 1'000'000;

struct StoreTimingTest : ::testing::Test {
    // The clock has to be declared before the store, which takes the clock's function when it is
    // constructed.
    test_support::FakeClock clock = test_support::startingAt(0);
    CoreStoreTiming store{clock.function()};
    // The values are not used; their addresses serve as two distinct owner identities.
    int ownerA = 0, ownerB = 0;

    void at(std::uint64_t ms) { clock.now = ms * kMs; }
};

// The read is submitted at 0 ms and entered at 10 ms, and the persist runs from 2 to 8 ms. The
// read's 10 ms of waiting therefore splits into 6 ms of persist, none of read and 10 - 6 = 4 ms
// unattributed. A pair holds the persist value first and the read value second.
TEST_F(StoreTimingTest, AdmissionOfAReadWaitingBehindAPersist) {
    at(0);
    auto read = store.submit(Kind::savedRead);
    at(1);
    auto persist = store.submit(Kind::persist);
    at(2);
    auto persistEntry = store.enter(&ownerA, persist);
    at(8);
    store.exit(persistEntry.serial);
    store.complete(persist, true, persistEntry.serial);
    at(10);
    auto readEntry = store.enter(&ownerA, read);
    EXPECT_EQ(readEntry.admission.total, 10 * kMs);
    EXPECT_EQ(readEntry.admission.persist, 6 * kMs);
    EXPECT_EQ(readEntry.admission.read, 0u);
    EXPECT_EQ(readEntry.admission.unattributed, 4 * kMs);
    // The persist itself was admitted after 1 ms of nothing.
    EXPECT_EQ(persistEntry.admission.total, 1 * kMs);
    EXPECT_EQ(persistEntry.admission.unattributed, 1 * kMs);
    at(11);
    store.exit(readEntry.serial);
    store.complete(read, true, readEntry.serial);

    auto s = store.snapshot();
    EXPECT_TRUE(s.valid);
    EXPECT_TRUE(s.ownerBound);
    EXPECT_EQ(s.active, std::nullopt);
    EXPECT_EQ(s.completedPersistNanoseconds, 6 * kMs);
    EXPECT_EQ(s.completedReadNanoseconds, 1 * kMs);
    EXPECT_EQ(s.submitted, (CoreStoreTiming::Pair{1, 1}));
    EXPECT_EQ(s.completed, (CoreStoreTiming::Pair{1, 1}));
    EXPECT_EQ(s.outstanding, 0u);
    EXPECT_EQ(s.maximumQueuedPersistence, 1u);
}

// The overlap must count just the part of the persist that falls after the read's submission. The
// persist runs from 0 to 5 ms and the read waits from 3 to 6 ms, so 5 - 3 = 2 ms is persist and 1
// ms is unattributed; charging the whole persist would give 5 ms, more than the wait itself.
TEST_F(StoreTimingTest, ReadEnteringDuringAPersistSeesTheElapsedPart) {
    at(0);
    auto persist = store.submit(Kind::persist);
    auto persistEntry = store.enter(&ownerA, persist);
    at(3);
    auto read = store.submit(Kind::savedRead); // point includes 3 ms of running persist
    EXPECT_EQ(store.snapshot().activePersistenceAtSubmission, (CoreStoreTiming::Pair{0, 1}));
    at(5);
    store.exit(persistEntry.serial);
    at(6);
    auto readEntry = store.enter(&ownerA, read);
    EXPECT_EQ(readEntry.admission.total, 3 * kMs);
    EXPECT_EQ(readEntry.admission.persist, 2 * kMs);
    EXPECT_EQ(readEntry.admission.unattributed, 1 * kMs);
}

TEST_F(StoreTimingTest, QueueBins) {
    // Each submission files the number of persists queued before it, without counting itself, so
    // these nine find 0 to 8. The last bin is open-ended and takes 7 and above.
    for (int i = 0; i < 9; ++i)
        store.submit(Kind::persist);
    store.submit(Kind::persist); // nine queued: bin 7
    auto s = store.snapshot();
    EXPECT_EQ(s.queuedPersistenceAtSubmission[0][7], 3u); // found 7, 8 and 9 queued
    EXPECT_EQ(s.queuedPersistenceAtSubmission[0][0], 1u);
    EXPECT_EQ(s.queuedPersistence, 10u);
    CoreStoreTiming fresh{clock.function()};
    fresh.submit(Kind::savedRead);
    // The first index is the kind being submitted, here 1 for a read, while the count that picks
    // the bin is of queued persists.
    EXPECT_EQ(fresh.snapshot().queuedPersistenceAtSubmission[1][0], 1u);
}

// An operation completed without a serial was never entered. It must leave the queue and the
// outstanding count, or both would stay too high for good, but it is a legal path and keeps the
// snapshot valid.
TEST_F(StoreTimingTest, AbandonedPersist) {
    auto persist = store.submit(Kind::persist);
    store.complete(persist, false, std::nullopt);
    auto s = store.snapshot();
    EXPECT_EQ(s.abandoned, (CoreStoreTiming::Pair{1, 0}));
    EXPECT_EQ(s.queuedPersistence, 0u);
    EXPECT_EQ(s.outstanding, 0u);
    EXPECT_TRUE(s.valid);
}

TEST_F(StoreTimingTest, ImpossibleTransitions) {
    auto first = store.submit(Kind::persist);
    auto second = store.submit(Kind::savedRead);
    auto firstEntry = store.enter(&ownerA, first);
    // One operation can be active at a time. The refused entry gets no serial and no admission
    // figures, so a caller has nothing misleading to record.
    auto secondEntry = store.enter(&ownerA, second); // another is active
    EXPECT_EQ(secondEntry.serial, std::nullopt);
    EXPECT_EQ(secondEntry.admission.total, std::nullopt);
    auto s = store.snapshot();
    EXPECT_TRUE(s.invalidTransition);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.active, Kind::persist); // the first stays active

    // Completed without exiting: the active operation is cleared.
    store.complete(first, true, firstEntry.serial);
    EXPECT_EQ(store.snapshot().active, std::nullopt);

    CoreStoreTiming idle{clock.function()};
    // No operation is active here, so the exit has nothing to end, whatever serial it is given.
    idle.exit(1);
    EXPECT_TRUE(idle.snapshot().invalidTransition);
}

// The first entry binds the store to its owner. A later entry with another address gets no
// admission figures, since waits behind different owners cannot be attributed to one another. A
// null owner is a mismatch too and binds nothing.
TEST_F(StoreTimingTest, SecondOwnerOrNoneBreaksValidity) {
    auto a = store.submit(Kind::savedRead);
    auto entryA = store.enter(&ownerA, a);
    EXPECT_TRUE(entryA.admission.total.has_value());
    store.exit(entryA.serial);
    store.complete(a, true, entryA.serial);
    auto b = store.submit(Kind::savedRead);
    auto entryB = store.enter(&ownerB, b);
    EXPECT_EQ(entryB.admission.total, std::nullopt);
    EXPECT_TRUE(store.snapshot().identityMismatch);
    EXPECT_FALSE(store.snapshot().valid);

    CoreStoreTiming anonymous{clock.function()};
    auto c = anonymous.submit(Kind::persist);
    anonymous.enter(nullptr, c);
    EXPECT_TRUE(anonymous.snapshot().identityMismatch);
    EXPECT_FALSE(anonymous.snapshot().ownerBound);
}

// Going from 5 ms back to 4 ms is one failure and the missing reading is the second. Both spoil
// the validity of the times, but not the submission counts.
TEST_F(StoreTimingTest, BackwardsClockIsAFailure) {
    at(5);
    store.submit(Kind::savedRead);
    at(4);
    store.submit(Kind::savedRead);
    clock.scripted.push_back(std::nullopt);
    store.submit(Kind::savedRead);
    auto s = store.snapshot();
    EXPECT_EQ(s.clockFailures, 2u);
    EXPECT_FALSE(s.valid);
    EXPECT_EQ(s.submitted[1], 3u); // counts keep running
}

TEST_F(StoreTimingTest, FreshSnapshot) {
    auto s = store.snapshot();
    EXPECT_EQ(s.active, std::nullopt);
    EXPECT_FALSE(s.ownerBound);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.clockFailures, 0u);
    EXPECT_EQ(s.submitted, (CoreStoreTiming::Pair{0, 0}));
    EXPECT_EQ(s.outstanding, 0u);
    EXPECT_EQ(s.queuedPersistenceAtSubmission[0], CoreStoreTiming::Bins{});
}

} // namespace
} // namespace pelko
