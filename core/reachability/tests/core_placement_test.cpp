// The ranking of hosts for a new session, through its face.
#include "core/base/testing/error_case.h"
#include "core/errors/noise_error.h"
#include "core/reachability/core_placement.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using Host = CorePlacement::Host;
using CorePlacementPath = CorePlacement::Path;
using Project = CorePlacement::Project;
using Provider = CorePlacement::Provider;
using Verdict = CorePlacement::Verdict;
using Reason = CorePlacement::Reason;

// The defaults describe a host that is ready in every respect, so a row below spells out only what
// sets its host apart. Arguments are positional: an offline host has to repeat the project,
// provider and session count before `reachable`.
Host host(CorePlacementPath path, Project project = Project::present,
          Provider provider = Provider::ready, std::uint32_t running = 0, bool reachable = true) {
    return Host{reachable, path, project, provider, running};
}

TEST(CorePlacement, RanksHostsAndGivesOneReason) {
    // Hosts are named by their index in `hosts`. In the last row, 3 has one running session and 1
    // has three, so the eligible part of the order is 3, 1; the blocked, signed-out and missing
    // ones follow as 0, 2, 4, just as they were listed.
    struct Case {
        const char* name;
        std::vector<Host> hosts;
        std::vector<std::size_t> order;
        // Verdicts stay in input order, unlike `order`: the entry at position i judges `hosts[i]`,
        // wherever that host was ranked.
        std::vector<Verdict> verdicts;
        // The reason tells what decided the first place. It is `none` when no host is eligible,
        // even though the order still lists them.
        Reason reason;
        // Checks that `best` follows the reason: for the offline host the order is {0}, but
        // nothing may be recommended.
        std::optional<std::size_t> best;
    } cases[] = {
        {"one ready host",
         {host(CorePlacementPath::direct)},
         {0},
         {Verdict::eligible},
         Reason::onlyChoice,
         0},
        {"one offline host",
         {host(CorePlacementPath::direct, Project::present, Provider::ready, 0, false)},
         {0},
         {Verdict::offline},
         Reason::none,
         std::nullopt},
        {"the local one is nearer",
         {host(CorePlacementPath::relay), host(CorePlacementPath::local)},
         {1, 0},
         {Verdict::eligible, Verdict::eligible},
         Reason::nearer,
         1},
        {"equal hosts keep their order",
         {host(CorePlacementPath::direct), host(CorePlacementPath::direct)},
         {0, 1},
         {Verdict::eligible, Verdict::eligible},
         Reason::listedFirst,
         0},
        {"an absent project wins over a missing provider",
         {host(CorePlacementPath::direct, Project::absent, Provider::missing)},
         {0},
         {Verdict::projectMissing},
         Reason::none,
         std::nullopt},
        {"a confirmed project goes first",
         {host(CorePlacementPath::direct, Project::unknown),
          host(CorePlacementPath::direct, Project::present)},
         {1, 0},
         {Verdict::eligible, Verdict::eligible},
         Reason::confirmed,
         1},
        {"an unknown provider is doubted only away from this computer",
         {host(CorePlacementPath::local, Project::present, Provider::unknown),
          host(CorePlacementPath::direct, Project::present, Provider::unknown)},
         {0, 1},
         {Verdict::eligible, Verdict::eligible},
         Reason::nearer,
         0},
        {"fewer running sessions, ineligible hosts last in input order",
         {host(CorePlacementPath::direct, Project::present, Provider::blocked),
          host(CorePlacementPath::direct, Project::present, Provider::ready, 3),
          host(CorePlacementPath::direct, Project::present, Provider::needsSignIn),
          host(CorePlacementPath::direct, Project::present, Provider::ready, 1),
          host(CorePlacementPath::direct, Project::present, Provider::missing)},
         {3, 1, 0, 2, 4},
         {Verdict::startBlocked, Verdict::eligible, Verdict::needsSignIn, Verdict::eligible,
          Verdict::providerMissing},
         Reason::fewerRunning,
         3},
    };
    // Order, verdicts and reason are compared separately, so a failure shows which part of the
    // ranking went wrong, and the trace names the row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto ranking = CorePlacement::rank(c.hosts);
        EXPECT_EQ(ranking.order, c.order);
        EXPECT_EQ(ranking.verdicts, c.verdicts);
        EXPECT_EQ(ranking.reason, c.reason);
        EXPECT_EQ(ranking.best(), c.best);
    }
}

TEST(CorePlacement, RefusesNoHostAndMoreThanSixtyFour) {
    EXPECT_EQ(CorePlacement::maxHosts(), 64u);
    // A list of exactly the maximum length is still ranked, and none of its hosts may be left out
    // of the order.
    EXPECT_EQ(
        CorePlacement::rank(std::vector<Host>(64, host(CorePlacementPath::relay))).order.size(),
        64u);
    // These are the nearest refused sizes on either side of the accepted range of 1 to 64. The
    // hosts themselves are valid, so only their number can cause the refusal.
    for (std::size_t count : {0u, 65u}) {
        EXPECT_EQ(errorCaseOf<NoiseError>([&] {
                      CorePlacement::rank(std::vector<Host>(count, host(CorePlacementPath::relay)));
                  }),
                  NoiseError::Case::malformed)
            << count;
    }
}

} // namespace
} // namespace pelko
