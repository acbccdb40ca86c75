// Session placement's refusals: every one leaves the outputs untouched.
#include <gtest/gtest.h>
#include <pelko/placement.h>
#include <vector>

namespace {

// Changes one thing at a time in a call that is otherwise valid, so that each refusal has a single
// cause.
TEST(Placement, RefusalsWriteNothing) {
    // Values that are accepted, as the successful call near the end shows.
    const pelko_placement_host ready{1, 1, 1, 1, 0, 0};
    struct Case {
        const char* name;
        pelko_placement_host second;
        std::uint32_t count;
    } cases[] = {
        {"count 0", ready, 0},
        {"count 65", ready, 65},
        {"reachable 2", {2, 1, 1, 1, 0, 0}, 2},
        {"path 3", {1, 3, 1, 1, 0, 0}, 2},
        {"project 3", {1, 1, 3, 1, 0, 0}, 2},
        {"provider 5", {1, 1, 1, 5, 0, 0}, 2},
        {"reserved 1", {1, 1, 1, 1, 0, 1}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds 65 real entries, so that even the count of 65 stays within the arrays. The changed
        // host is second, so checking only the first would miss it.
        std::vector<pelko_placement_host> hosts(65, ready);
        hosts[1] = c.second;
        // 77 marks entries not written to. All 65 are compared, including those beyond the count.
        std::vector<std::uint32_t> order(65, 77), verdicts(65, 77);
        std::uint32_t reason = 77;
        EXPECT_EQ(
            pelko_placement_rank(hosts.data(), c.count, order.data(), verdicts.data(), &reason),
            PELKO_BAD_ARGUMENT);
        EXPECT_EQ(order, std::vector<std::uint32_t>(65, 77));
        EXPECT_EQ(verdicts, std::vector<std::uint32_t>(65, 77));
        EXPECT_EQ(reason, 77u);
    }
    // Serves as two outputs, order at the start and verdicts two entries on, which do not overlap
    // for one host.
    std::vector<std::uint32_t> out(4, 0);
    std::uint32_t reason = 0;
    EXPECT_EQ(pelko_placement_rank(nullptr, 1, out.data(), out.data() + 2, &reason),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_placement_rank(&ready, 1, nullptr, out.data() + 2, &reason),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_placement_rank(&ready, 1, out.data(), nullptr, &reason), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_placement_rank(&ready, 1, out.data(), out.data() + 2, nullptr),
              PELKO_BAD_ARGUMENT);
    // Order and verdicts in one place, or the reason inside them.
    EXPECT_EQ(pelko_placement_rank(&ready, 1, out.data(), out.data(), &reason), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_placement_rank(&ready, 1, out.data(), out.data() + 2, out.data()),
              PELKO_BAD_ARGUMENT);
    // The same call with separate outputs succeeds, so the refusals above come from the null or
    // shared pointers.
    EXPECT_EQ(pelko_placement_rank(&ready, 1, out.data(), out.data() + 2, &reason), PELKO_OK);
    EXPECT_EQ(reason, 1u);
    EXPECT_EQ(pelko_placement_max_hosts(), 64u);
}

} // namespace
