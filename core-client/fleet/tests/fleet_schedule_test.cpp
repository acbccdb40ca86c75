// The schedule's face over the native block: offers merge per target, issues respect the profile
// and one work per host, tickets are checked, failures pause a host, and the statistics read as
// their JSON object.

#include "core-client/fleet/core_fleet_schedule.h"
#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"

#include <deque>
#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

CoreSessionTarget target(char host, char session) {
    return CoreSessionTarget(CoreIdentity::fromHex(std::string(32, host)),
                             CoreIdentity::fromHex(std::string(32, session)),
                             CoreIdentity::fromHex(std::string(32, 'c')));
}

template <class Body> std::string fleetScheduleFailureOf(Body body) {
    try {
        body();
    } catch (const CoreSyncError& e) {
        return std::string(CoreSyncError::name(e.errorCase()));
    } catch (const NoiseError& e) {
        return std::string(NoiseError::name(e.errorCase()));
    }
    return "ok";
}

std::string text(const json::ExactValue& value) {
    const Bytes bytes = value.encodedSortedKeys();
    return std::string(bytes.begin(), bytes.end());
}

TEST(CoreFleetSchedule, ANewScheduleReportsAnEmptyQueue) {
    CoreFleetSchedule schedule;
    EXPECT_EQ(
        text(schedule.observation()),
        "{\"active\":0,\"highWater\":0,\"hosts\":[],\"issued\":0,\"maxQueueResidenceNs\":null,"
        "\"missingResidence\":0,\"ownedBytes\":397400,\"pending\":0,\"semantics\":"
        "\"current_pending_host_slots_not_stable_identity; residence_includes_paused_time\"}");
    EXPECT_FALSE(schedule.next().has_value());
}

TEST(CoreFleetSchedule, OffersMergePerTargetAndEmptyRangesQueueNothing) {
    CoreFleetSchedule schedule;
    schedule.offer(target('1', '2'), 10, 10);
    EXPECT_FALSE(schedule.next().has_value());
    EXPECT_EQ(fleetScheduleFailureOf([&] { schedule.offer(target('1', '2'), 10, 5); }),
              "malformed");

    schedule.offer(target('1', '3'), 0, 20);
    schedule.offer(target('1', '3'), 0, 30);
    const json::ExactValue stats = schedule.observation();
    EXPECT_EQ(text(*stats["pending"]), "1");
    auto work = schedule.next();
    ASSERT_TRUE(work.has_value());
    EXPECT_EQ(work->target, target('1', '3'));
    EXPECT_EQ(work->after, 0u);
    EXPECT_EQ(work->through, 30u);
    EXPECT_EQ(work->serial(), 1u);
    // Part of the way: the entry waits for another issue from 20.
    schedule.complete(*work, 20, false);
    auto again = schedule.next();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->after, 20u);
    // A cursor that does not move past `after` is refused and the work stays issued.
    EXPECT_EQ(fleetScheduleFailureOf([&] { schedule.complete(*again, 20, false); }), "malformed");
    schedule.complete(*again, 30, false);
    EXPECT_EQ(text(*schedule.observation()["pending"]), "0");
}

TEST(CoreFleetSchedule, ThePathSetsHowManyWorksAreIssuedAtOnce) {
    CoreFleetSchedule schedule;
    for (char host : {'1', '2', '3', '4', '5'})
        schedule.offer(target(host, '9'), 0, 5);
    schedule.path(false, false);
    EXPECT_FALSE(schedule.next().has_value());

    schedule.path(true, true);
    auto glance = schedule.next();
    ASSERT_TRUE(glance.has_value());
    EXPECT_FALSE(schedule.next().has_value());
    schedule.complete(*glance, 5, false);
    auto following = schedule.next();
    ASSERT_TRUE(following.has_value());
    EXPECT_NE(following->target.host, glance->target.host);

    schedule.path(true, false);
    int issued = 1;
    while (schedule.next())
        ++issued;
    EXPECT_EQ(issued, 4);
}

TEST(CoreFleetSchedule, TicketsOfAnotherScheduleOrFinishedOnceAreStale) {
    CoreFleetSchedule first;
    CoreFleetSchedule second;
    first.offer(target('1', '2'), 0, 5);
    second.offer(target('1', '2'), 0, 5);
    auto work = first.next();
    auto other = second.next();
    ASSERT_TRUE(work && other);
    ASSERT_NE(work->ticket.lifetime, other->ticket.lifetime);
    EXPECT_EQ(fleetScheduleFailureOf([&] { second.complete(*work, 5, false); }), "stalePlan");
    first.complete(*work, 5, false);
    EXPECT_EQ(fleetScheduleFailureOf([&] { first.complete(*work, 5, false); }), "stalePlan");
    // Copies share the one block.
    CoreFleetSchedule copy = second;
    copy.complete(*other, std::nullopt, true);
    EXPECT_EQ(fleetScheduleFailureOf([&] { second.complete(*other, 5, false); }), "stalePlan");
}

TEST(CoreFleetSchedule, AFailedWorkPausesItsHostUntilResumed) {
    CoreFleetSchedule schedule;
    schedule.path(true, true);
    schedule.offer(target('1', '2'), 0, 5);
    schedule.offer(target('1', '3'), 0, 5);
    schedule.offer(target('2', '2'), 0, 5);
    auto failed = schedule.next();
    ASSERT_TRUE(failed.has_value());
    ASSERT_EQ(failed->target.host, target('1', '2').host);
    schedule.complete(*failed, std::nullopt, false);
    const json::ExactValue stats = schedule.observation();
    EXPECT_EQ(text(*(*stats["hosts"]->arrayValue())[0]["paused"]), "true");
    EXPECT_EQ(text(*(*stats["hosts"]->arrayValue())[0]["eligible"]), "0");

    auto other = schedule.next();
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->target.host, target('2', '2').host);
    schedule.complete(*other, 5, false);
    EXPECT_FALSE(schedule.next().has_value());

    schedule.resume(target('1', '2').host);
    auto resumed = schedule.next();
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->target.host, target('1', '2').host);
}

TEST(CoreFleetSchedule, AFullScheduleIsALimit) {
    CoreFleetSchedule schedule;
    for (int host = 0; host < 128; ++host) {
        std::array<std::uint8_t, 16> id{};
        id[0] = static_cast<std::uint8_t>(host);
        schedule.offer(CoreSessionTarget(CoreIdentity(id), CoreIdentity(id), CoreIdentity(id)), 0,
                       1);
    }
    EXPECT_EQ(fleetScheduleFailureOf([&] { schedule.offer(target('f', '1'), 0, 1); }), "limit");
}

TEST(CoreFleetSchedule, TheLifetimeIsDrawnByMultiplyAndReject) {
    // With the bound 2^64 - 1 only the word 0 falls below the threshold and is drawn again.
    std::deque<std::uint64_t> words = {0, 5, 7};
    auto next = [&] {
        const std::uint64_t word = words.front();
        words.pop_front();
        return word;
    };
    EXPECT_EQ(CoreFleetSchedule::drawBelow(UINT64_MAX, next), 4u);
    EXPECT_EQ(words.size(), 1u);
    // A bound of 3 rejects the words whose product's low half is below 2^64 mod 3 = 1.
    words = {0, UINT64_MAX};
    EXPECT_EQ(CoreFleetSchedule::drawBelow(3, next), 2u);
    EXPECT_NE(CoreFleetSchedule::drawLifetime(), 0u);
}

TEST(CoreFleetSchedule, ProfilesAnswerWhetherTheyGatherBackgroundHistory) {
    EXPECT_TRUE(CoreFleetSchedule::backgroundHistory(CoreFleetSchedule::Profile::full));
    EXPECT_FALSE(CoreFleetSchedule::backgroundHistory(CoreFleetSchedule::Profile::glance));
    EXPECT_EQ(CoreFleetSchedule::profile(1), CoreFleetSchedule::Profile::glance);
    EXPECT_FALSE(CoreFleetSchedule::profile(2).has_value());
    EXPECT_EQ(fleetScheduleFailureOf([] {
                  CoreFleetSchedule::backgroundHistory(static_cast<CoreFleetSchedule::Profile>(2));
              }),
              "malformed");
}

} // namespace
} // namespace pelko
