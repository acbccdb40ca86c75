/*
 * Checks the link state that CoreHostLinks derives for a host from its recovery phase, readiness,
 * activity and wait. The result depends on earlier updates for the same host, so the order of
 * calls within a test matters. Moments are passed in as plain numbers of seconds, so nothing here
 * sleeps or reads a clock.
 */
#include "core-client/host/host_link.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Phase = CoreRecovery::Phase;
using Moment = CoreHostLink::Moment;

Moment at(int seconds) {
    return Moment(std::chrono::seconds(seconds));
}

TEST(CoreHostLink, Equality) {
    // An offline link that knows its moment is not equal to one without.
    EXPECT_NE(CoreHostLink::offline(), CoreHostLink::offline(at(1)));
    EXPECT_EQ(CoreHostLink::offline(at(1)), CoreHostLink::offline(at(1)));
    EXPECT_EQ(CoreHostLink::online(), CoreHostLink::online());
    EXPECT_TRUE(CoreHostLink::online().isOnline());
    EXPECT_FALSE(CoreHostLink::reconnecting().isOnline());
}

TEST(CoreHostLinks, ActiveSequence) {
    CoreHostLinks links;
    const auto host = Uuid::random();
    EXPECT_FALSE(links.link(host));
    EXPECT_FALSE(links.lastOnline(host));
    EXPECT_EQ(links.update(host, Phase::opening, false, true, std::nullopt, at(0)),
              CoreHostLink::connecting());
    EXPECT_EQ(links.update(host, Phase::online, false, true, std::nullopt, at(1)),
              CoreHostLink::connecting()); // online without ready counts as opening
    EXPECT_EQ(links.update(host, Phase::online, true, true, std::nullopt, at(2)),
              CoreHostLink::online());
    // 1.999 stays just below the limit of 2.0 at which a wait means offline. The host was online
    // before, so the link reads reconnecting and not connecting.
    EXPECT_EQ(links.update(host, Phase::waiting, false, true, 1.999, at(3)),
              CoreHostLink::reconnecting());
    // The last online moment is that of the update that found the host no longer online, 3, not
    // that of the last online update, 2.
    EXPECT_EQ(links.lastOnline(host), at(3));
    EXPECT_EQ(links.update(host, Phase::online, true, true, std::nullopt, at(4)),
              CoreHostLink::online());
    // Exactly 2.0 already counts as offline, and the link carries the moment of this update.
    EXPECT_EQ(links.update(host, Phase::waiting, false, true, 2.0, at(5)),
              CoreHostLink::offline(at(5)));
    // Reading the link returns the state stored by the last update.
    EXPECT_EQ(links.link(host), CoreHostLink::offline(at(5)));
    // Offline stays offline until the host is online again.
    EXPECT_EQ(links.update(host, Phase::opening, false, true, std::nullopt, at(6)),
              CoreHostLink::offline(at(5)));
}

TEST(CoreHostLinks, InactiveIsOfflineExceptWhenReady) {
    CoreHostLinks links;
    const auto host = Uuid::random();
    // Ready is true throughout, which shows that readiness alone does not help outside the online
    // phase. The links carry no moment, as this host has not been online yet.
    for (auto phase : {Phase::inactive, Phase::waiting, Phase::opening, Phase::blocked})
        EXPECT_EQ(links.update(host, phase, true, false, 0.0, at(0)), CoreHostLink::offline());
    EXPECT_EQ(links.update(host, Phase::online, false, false, 0.0, at(0)), CoreHostLink::offline());
    EXPECT_EQ(links.update(host, Phase::online, true, false, 0.0, at(1)), CoreHostLink::online());
}

TEST(CoreHostLinks, AbsentOrNegativeWaitIsZero) {
    // Both waits count as zero, below the offline limit, so a host never yet online reads
    // connecting. Each pass uses fresh links, so the first leaves no state for the second.
    for (std::optional<double> wait : {std::optional<double>(), std::optional<double>(-5.0)}) {
        CoreHostLinks links;
        const auto host = Uuid::random();
        EXPECT_EQ(links.update(host, Phase::waiting, false, true, wait, at(0)),
                  CoreHostLink::connecting());
    }
    CoreHostLinks links;
    const auto host = Uuid::random();
    // A wait too large for any integer count of ticks must still read as a long one. The offline
    // link has no moment because the host was never online.
    EXPECT_EQ(links.update(host, Phase::waiting, false, true, 1e30, at(0)),
              CoreHostLink::offline());
}

} // namespace
} // namespace pelko
