// The recovery planner: scripts of events with the plan each one must give, its refusals (which
// leave the state byte for byte as it was), the back-off caps and the window of opens.
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/recovery.h>
#include <vector>

namespace {

constexpr std::uint64_t kOwn = ~std::uint64_t{0}; // the event carries the state's generation
constexpr std::uint64_t kBound = ~std::uint64_t{0} - 30'000 + 1;

enum : std::uint32_t { kInactive, kWaiting, kOpening, kOnlinePhase, kBlocked };
enum : std::uint32_t { kConnecting, kOnline, kReconnecting, kOffline };
constexpr std::uint32_t O = PELKO_RECOVERY_OPEN;
constexpr std::uint32_t C = PELKO_RECOVERY_CLOSE;

pelko_recovery_state fresh() {
    pelko_recovery_state state;
    std::memset(&state, 0xee, sizeof state);
    EXPECT_EQ(pelko_recovery_init(&state), PELKO_OK);
    return state;
}

pelko_status apply(pelko_recovery_state& state, std::uint32_t event, std::uint64_t now,
                   std::uint64_t generation = kOwn, std::uint64_t delay = 0,
                   std::uint32_t entropy = 0, pelko_recovery_plan* out = nullptr) {
    pelko_recovery_plan plan{};
    const pelko_recovery_event record{now, generation == kOwn ? state.generation : generation,
                                      delay, event, entropy};
    const auto status = pelko_recovery_apply(&state, &record, &plan);
    if (out != nullptr)
        *out = plan;
    return status;
}

struct Step {
    const char* name;
    std::uint32_t event;
    std::uint64_t now;
    std::uint64_t generation; // kOwn for the state's own
    std::uint64_t delay;
    std::uint32_t entropy;
    // The plan.
    std::uint64_t planGeneration;
    std::uint64_t wakeAt;
    std::uint32_t phase;
    std::uint32_t actions;
    std::uint32_t link;
    std::uint32_t attempt;
};

struct Script {
    const char* name;
    std::vector<Step> steps;
};

TEST(RecoveryPlanner, ScriptsGiveTheirPlans) {
    const Script scripts[] = {
        {"open, a stale ready, online, and a failure after 40 s online",
         {
             {"activate opens at once", PELKO_RECOVERY_ACTIVATE, 1'000, kOwn, 0, 0, 1, 11'000,
              kOpening, O, kConnecting, 1},
             {"ready of generation 0 is stale", PELKO_RECOVERY_READY, 1'500, 0, 0, 0, 1, 11'000,
              kOpening, 0, kConnecting, 1},
             {"ready", PELKO_RECOVERY_READY, 2'000, kOwn, 0, 0, 1, 0, kOnlinePhase, 0, kOnline, 1},
             // 40 s online reset the back-off: the wait is at most 250 ms (entropy 250 draws it).
             // The open at 1,000 has left the 30-second window.
             {"timeout", PELKO_RECOVERY_TIMEOUT, 42'000, kOwn, 0, 250, 1, 43'000, kWaiting, C,
              kReconnecting, 0},
             {"drained in time", PELKO_RECOVERY_DRAINED, 42'100, kOwn, 0, 0, 1, 42'250, kWaiting, 0,
              kReconnecting, 0},
             {"wake opens again", PELKO_RECOVERY_WAKE, 42'250, kOwn, 0, 0, 2, 52'250, kOpening, O,
              kReconnecting, 1},
             {"the deadline passes", PELKO_RECOVERY_WAKE, 52'250, kOwn, 0, 0, 2, 53'250, kWaiting,
              C, kReconnecting, 1},
         }},
        {"busy",
         {
             {"activate", PELKO_RECOVERY_ACTIVATE, 0, kOwn, 0, 0, 1, 10'000, kOpening, O,
              kConnecting, 1},
             {"busy for 20 s", PELKO_RECOVERY_BUSY, 100, kOwn, 20'000, 0, 1, 1'100, kWaiting, C,
              kOffline, 1},
             {"drained", PELKO_RECOVERY_DRAINED, 500, kOwn, 0, 0, 1, 20'100, kWaiting, 0, kOffline,
              1},
             {"too early", PELKO_RECOVERY_WAKE, 20'099, kOwn, 0, 0, 1, 20'100, kWaiting, 0,
              kOffline, 1},
             {"the wait is over", PELKO_RECOVERY_WAKE, 20'100, kOwn, 0, 0, 2, 30'100, kOpening, O,
              kOffline, 2},
             {"only becoming online leaves offline", PELKO_RECOVERY_READY, 20'200, kOwn, 0, 0, 2, 0,
              kOnlinePhase, 0, kOnline, 2},
         }},
        {"the path goes down while online",
         {
             {"activate", PELKO_RECOVERY_ACTIVATE, 0, kOwn, 0, 0, 1, 10'000, kOpening, O,
              kConnecting, 1},
             {"ready", PELKO_RECOVERY_READY, 10, kOwn, 0, 0, 1, 0, kOnlinePhase, 0, kOnline, 1},
             {"path down", PELKO_RECOVERY_PATH_DOWN, 20, kOwn, 0, 0, 1, 1'020, kWaiting, C,
              kOffline, 1},
             {"drained", PELKO_RECOVERY_DRAINED, 30, kOwn, 0, 0, 1, 0, kWaiting, 0, kOffline, 1},
             {"no open without a path", PELKO_RECOVERY_WAKE, 5'000, kOwn, 0, 0, 1, 0, kWaiting, 0,
              kOffline, 1},
             {"path up", PELKO_RECOVERY_PATH_UP, 6'000, kOwn, 0, 0, 2, 16'000, kOpening, O,
              kOffline, 2},
             {"ready", PELKO_RECOVERY_READY, 6'100, kOwn, 0, 0, 2, 0, kOnlinePhase, 0, kOnline, 2},
         }},
        {"a close that never drains blocks; stop keeps it blocked",
         {
             {"activate", PELKO_RECOVERY_ACTIVATE, 0, kOwn, 0, 0, 1, 10'000, kOpening, O,
              kConnecting, 1},
             {"ready", PELKO_RECOVERY_READY, 10, kOwn, 0, 0, 1, 0, kOnlinePhase, 0, kOnline, 1},
             {"interrupted", PELKO_RECOVERY_INTERRUPTED, 100, kOwn, 0, 0, 1, 1'100, kWaiting, C,
              kReconnecting, 1},
             {"before the drain deadline", PELKO_RECOVERY_WAKE, 1'099, kOwn, 0, 0, 1, 1'100,
              kWaiting, 0, kReconnecting, 1},
             {"at the drain deadline", PELKO_RECOVERY_WAKE, 1'100, kOwn, 0, 0, 1, 0, kBlocked, 0,
              kOffline, 1},
             {"stop", PELKO_RECOVERY_STOP, 1'200, kOwn, 0, 0, 2, 0, kBlocked, 0, kOffline, 1},
             {"stale once stopped", PELKO_RECOVERY_RETRY, 1'250, 1, 0, 0, 2, 0, kBlocked, 0,
              kOffline, 1},
             {"drained late", PELKO_RECOVERY_DRAINED, 1'300, kOwn, 0, 0, 2, 0, kBlocked, 0,
              kOffline, 1},
             {"retry", PELKO_RECOVERY_RETRY, 1'400, kOwn, 0, 0, 3, 11'400, kOpening, O, kOffline,
              2},
         }},
        {"a wrong identity blocks until drained and retried",
         {
             {"activate", PELKO_RECOVERY_ACTIVATE, 0, kOwn, 0, 0, 1, 10'000, kOpening, O,
              kConnecting, 1},
             {"identity", PELKO_RECOVERY_IDENTITY, 50, kOwn, 0, 0, 1, 1'050, kBlocked, C, kOffline,
              1},
             {"retry while retiring", PELKO_RECOVERY_RETRY, 60, kOwn, 0, 0, 1, 1'050, kBlocked, 0,
              kOffline, 1},
             {"drained", PELKO_RECOVERY_DRAINED, 70, kOwn, 0, 0, 1, 0, kBlocked, 0, kOffline, 1},
             {"retry", PELKO_RECOVERY_RETRY, 80, kOwn, 0, 0, 2, 10'080, kOpening, O, kOffline, 2},
         }},
        {"a network change while online reopens once drained, without back-off",
         {
             {"activate", PELKO_RECOVERY_ACTIVATE, 0, kOwn, 0, 0, 1, 10'000, kOpening, O,
              kConnecting, 1},
             {"ready", PELKO_RECOVERY_READY, 10, kOwn, 0, 0, 1, 0, kOnlinePhase, 0, kOnline, 1},
             {"path changed", PELKO_RECOVERY_PATH_CHANGED, 20, kOwn, 0, 0, 1, 1'020, kWaiting, C,
              kReconnecting, 1},
             {"drained", PELKO_RECOVERY_DRAINED, 40, kOwn, 0, 0, 2, 10'040, kOpening, O,
              kReconnecting, 2},
             {"wake resume while opening", PELKO_RECOVERY_WAKE_RESUME, 50, kOwn, 0, 0, 2, 10'040,
              kOpening, 0, kReconnecting, 2},
             {"stop", PELKO_RECOVERY_STOP, 60, kOwn, 0, 0, 3, 1'060, kInactive, C, kReconnecting,
              2},
             {"activate while retiring waits", PELKO_RECOVERY_ACTIVATE, 70, kOwn, 0, 0, 3, 1'060,
              kWaiting, 0, kReconnecting, 2},
             {"drained", PELKO_RECOVERY_DRAINED, 80, kOwn, 0, 0, 4, 10'080, kOpening, O,
              kReconnecting, 3},
         }},
    };
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        pelko_recovery_state state = fresh();
        for (const auto& step : script.steps) {
            SCOPED_TRACE(step.name);
            const pelko_recovery_state before = state;
            pelko_recovery_plan plan{};
            ASSERT_EQ(apply(state, step.event, step.now, step.generation, step.delay, step.entropy,
                            &plan),
                      PELKO_OK);
            EXPECT_EQ(plan.generation, step.planGeneration);
            EXPECT_EQ(plan.wake_at, step.wakeAt);
            EXPECT_EQ(plan.phase, step.phase);
            EXPECT_EQ(plan.actions, step.actions);
            EXPECT_EQ(plan.link, step.link);
            EXPECT_EQ(plan.attempt, step.attempt);
            if (step.generation != kOwn && step.generation != before.generation) {
                EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
            }
        }
    }
}

TEST(RecoveryPlanner, BackOffCapsRiseToThirtySeconds) {
    pelko_recovery_state state = fresh();
    std::uint64_t t = 0;
    ASSERT_EQ(apply(state, PELKO_RECOVERY_ACTIVATE, t), PELKO_OK);
    const std::uint64_t caps[] = {250, 500, 1'000, 2'000, 4'000, 8'000, 16'000, 30'000, 30'000};
    for (std::uint64_t cap : caps) {
        SCOPED_TRACE(cap);
        // The largest draw of this step is the cap itself; any entropy stays within it.
        pelko_recovery_state probe = state;
        ASSERT_EQ(apply(probe, PELKO_RECOVERY_UNAVAILABLE, t, kOwn, 0, 0xffffffffu), PELKO_OK);
        EXPECT_LE(probe.eligible - t, cap);
        ASSERT_EQ(
            apply(state, PELKO_RECOVERY_UNAVAILABLE, t, kOwn, 0, static_cast<std::uint32_t>(cap)),
            PELKO_OK);
        EXPECT_EQ(state.eligible - t, cap);
        ASSERT_EQ(apply(state, PELKO_RECOVERY_DRAINED, t), PELKO_OK);
        t = state.eligible;
        pelko_recovery_plan plan{};
        ASSERT_EQ(apply(state, PELKO_RECOVERY_WAKE, t, kOwn, 0, 0, &plan), PELKO_OK);
        ASSERT_EQ(plan.actions, O);
    }
    EXPECT_EQ(pelko_recovery_drain_ms(), 1'000u);
}

TEST(RecoveryPlanner, ANinthOpenWithinThirtySecondsWaitsForTheFirstToAge) {
    pelko_recovery_state state = fresh();
    ASSERT_EQ(apply(state, PELKO_RECOVERY_ACTIVATE, 0), PELKO_OK);
    pelko_recovery_plan plan{};
    for (std::uint64_t t = 10; t <= 80; t += 10) {
        ASSERT_EQ(apply(state, PELKO_RECOVERY_READY, t), PELKO_OK);
        ASSERT_EQ(apply(state, PELKO_RECOVERY_PATH_CHANGED, t), PELKO_OK);
        ASSERT_EQ(apply(state, PELKO_RECOVERY_DRAINED, t, kOwn, 0, 0, &plan), PELKO_OK);
        if (t < 80) {
            ASSERT_EQ(plan.actions, O) << t;
        }
    }
    EXPECT_EQ(plan.actions, 0u);
    EXPECT_EQ(plan.phase, kWaiting);
    EXPECT_EQ(plan.wake_at, 30'000u);
    EXPECT_EQ(plan.attempt, 8u);
    EXPECT_EQ(plan.link, kOffline); // a wait of 29.9 s
    ASSERT_EQ(apply(state, PELKO_RECOVERY_WAKE, 29'999, kOwn, 0, 0, &plan), PELKO_OK);
    EXPECT_EQ(plan.actions, 0u);
    ASSERT_EQ(apply(state, PELKO_RECOVERY_WAKE, 30'000, kOwn, 0, 0, &plan), PELKO_OK);
    EXPECT_EQ(plan.actions, O);
    EXPECT_EQ(plan.attempt, 8u); // the first open left the window, this one joined it
}

TEST(RecoveryPlanner, EveryRefusedEventLeavesTheStateByteForByte) {
    pelko_recovery_state base = fresh();
    ASSERT_EQ(apply(base, PELKO_RECOVERY_ACTIVATE, 5'000), PELKO_OK);
    ASSERT_EQ(apply(base, PELKO_RECOVERY_TIMEOUT, 6'000, kOwn, 0, 9), PELKO_OK);

    struct Case {
        const char* name;
        std::uint32_t event;
        std::uint64_t now;
        std::uint64_t delay;
        void (*spoil)(pelko_recovery_state&);
    } cases[] = {
        {"event 18", 18, 7'000, 0, nullptr},
        {"time going back", PELKO_RECOVERY_WAKE, 5'999, 0, nullptr},
        {"time at the bound", PELKO_RECOVERY_WAKE, kBound, 0, nullptr},
        {"a delay that overflows", PELKO_RECOVERY_UNAVAILABLE, 7'000, ~std::uint64_t{0} - 6'999,
         nullptr},
        {"busy for 30,001 ms", PELKO_RECOVERY_BUSY, 7'000, 30'001, nullptr},
        {"count 9", PELKO_RECOVERY_WAKE, 7'000, 0, [](pelko_recovery_state& s) { s.count = 9; }},
        {"exponent 8", PELKO_RECOVERY_WAKE, 7'000, 0,
         [](pelko_recovery_state& s) { s.exponent = 8; }},
        {"phase 5", PELKO_RECOVERY_WAKE, 7'000, 0, [](pelko_recovery_state& s) { s.phase = 5; }},
        {"link 4", PELKO_RECOVERY_WAKE, 7'000, 0, [](pelko_recovery_state& s) { s.link = 4; }},
        {"intent 2", PELKO_RECOVERY_WAKE, 7'000, 0, [](pelko_recovery_state& s) { s.intent = 2; }},
        {"path 2", PELKO_RECOVERY_WAKE, 7'000, 0, [](pelko_recovery_state& s) { s.path = 2; }},
        {"retiring 2", PELKO_RECOVERY_WAKE, 7'000, 0,
         [](pelko_recovery_state& s) { s.retiring = 2; }},
        {"seen online 2", PELKO_RECOVERY_WAKE, 7'000, 0,
         [](pelko_recovery_state& s) { s.seen_online = 2; }},
        {"an open the exhausted generation cannot number", PELKO_RECOVERY_DRAINED, 7'000, 0,
         [](pelko_recovery_state& s) { s.generation = ~std::uint64_t{0}; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pelko_recovery_state state = base;
        if (c.spoil)
            c.spoil(state);
        const pelko_recovery_state before = state;
        EXPECT_EQ(apply(state, c.event, c.now, kOwn, c.delay), PELKO_BAD_ARGUMENT);
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    }
    // Just inside the limits.
    pelko_recovery_state state = base;
    EXPECT_EQ(apply(state, PELKO_RECOVERY_BUSY, kBound - 1, kOwn, 0), PELKO_OK);
    state = base;
    EXPECT_EQ(apply(state, PELKO_RECOVERY_BUSY, 7'000, kOwn, 30'000), PELKO_OK);

    pelko_recovery_plan plan{};
    const pelko_recovery_event event{7'000, base.generation, 0, PELKO_RECOVERY_WAKE, 0};
    pelko_recovery_state state2 = base;
    EXPECT_EQ(pelko_recovery_apply(nullptr, &event, &plan), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_recovery_apply(&state2, nullptr, &plan), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_recovery_apply(&state2, &event, nullptr), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_recovery_apply(&state2, &event,
                                   reinterpret_cast<pelko_recovery_plan*>(&state2.starts)),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(std::memcmp(&state2, &base, sizeof base), 0);
    EXPECT_EQ(pelko_recovery_init(nullptr), PELKO_BAD_ARGUMENT);
    pelko_recovery_state initial = fresh();
    EXPECT_EQ(initial.path, 1u);
    initial.path = 0;
    pelko_recovery_state zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&initial, &zero, sizeof zero), 0);
}

} // namespace
