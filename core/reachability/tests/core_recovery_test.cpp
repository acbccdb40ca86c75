// The recovery planner's face: plans across the boundary, the cleanup shortcut, refusals, the
// link alone and the one retry of a failed read.
#include "core/base/testing/error_case.h"
#include "core/errors/noise_error.h"
#include "core/reachability/core_read_recovery.h"
#include "core/reachability/core_recovery.h"

#include <cstring>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using Link = CoreRecovery::Link;
using Phase = CoreRecovery::Phase;
using Event = CoreRecovery::Event;
using Plan = CoreRecovery::Plan;

TEST(CoreRecovery, ResolveLink) {
    EXPECT_EQ(CoreRecovery::resolveLink(1, true, 2000, Link::online, true), Link::offline);
    EXPECT_EQ(CoreRecovery::resolveLink(1, true, 1999, Link::online, true), Link::reconnecting);
    EXPECT_EQ(CoreRecovery::resolveLink(3, false, 0, Link::offline, false), Link::online);
    // A phase the core refuses reads as offline.
    EXPECT_EQ(CoreRecovery::resolveLink(5, true, 0, Link::connecting, false), Link::offline);
}

TEST(CoreRecovery, PlansCrossTheBoundaryWhole) {
    EXPECT_EQ(CoreRecovery::drainMilliseconds(), 1'000u);
    EXPECT_EQ(CoreRecovery::event(17), Event::wakeResume);
    EXPECT_EQ(CoreRecovery::event(18), std::nullopt);

    CoreRecovery recovery;
    EXPECT_EQ(recovery.state.path, 1u);
    EXPECT_EQ(recovery.handle(Event::activate, 500),
              (Plan{1, 10'500, Phase::opening, true, false, Link::connecting, 1}));
    // An event about generation 0 is stale and changes nothing.
    EXPECT_EQ(recovery.handle(Event::ready, 600, 0),
              (Plan{1, 10'500, Phase::opening, false, false, Link::connecting, 1}));
    EXPECT_EQ(recovery.handle(Event::ready, 700),
              (Plan{1, std::nullopt, Phase::online, false, false, Link::online, 1}));

    // A refusal is `malformed` and leaves the state as it was.
    const pelko_recovery_state before = recovery.state;
    EXPECT_EQ(errorCaseOf<NoiseError>([&] { recovery.handle(Event::busy, 800, {}, 30'001); }),
              NoiseError::Case::malformed);
    EXPECT_EQ(errorCaseOf<NoiseError>([&] { recovery.handle(Event::wake, 699); }),
              NoiseError::Case::malformed);
    EXPECT_EQ(std::memcmp(&before, &recovery.state, sizeof before), 0);

    // A connection that could not be cleaned up blocks; once drained nothing waits.
    EXPECT_EQ(recovery.cleanupFailed(false),
              (Plan{1, 1'700, Phase::blocked, false, true, Link::offline, 1}));
    EXPECT_EQ(recovery.cleanupFailed(true),
              (Plan{1, std::nullopt, Phase::blocked, false, false, Link::offline, 1}));
    EXPECT_EQ(recovery.state.retiring, 0u);
    EXPECT_EQ(recovery.handle(Event::retry, 900).open, true);

    // A stored state out of range is refused, stale event or not.
    recovery.state.link = 4;
    EXPECT_EQ(errorCaseOf<NoiseError>([&] { recovery.handle(Event::wake, 900, 0); }),
              NoiseError::Case::malformed);
}

TEST(CoreReadRecovery, ATimedOutReadIsSentAgainOnceAndACommandNever) {
    CoreReadRecovery list;
    EXPECT_TRUE(list.mayRetry("session.list", Event::timeout));
    EXPECT_FALSE(list.mayRetry("session.list", Event::timeout));
    EXPECT_EQ(list.recoveries, 1u);
    CoreReadRecovery start;
    EXPECT_FALSE(start.mayRetry("session.start", Event::timeout));
    EXPECT_EQ(start.recoveries, 0u);
    CoreReadRecovery exhausted{2};
    EXPECT_EQ(errorCaseOf<NoiseError>([&] { exhausted.mayRetry("session.list", Event::timeout); }),
              NoiseError::Case::malformed);
}

} // namespace
} // namespace pelko
