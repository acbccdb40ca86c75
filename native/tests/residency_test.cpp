// The residency planner: scripted runs of requests against each profile (every answer checked,
// and every refused, stale or failed step leaving the state byte for byte as it was), the state
// checks, and the argument checks.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pelko/residency.h>
#include <string>
#include <vector>

namespace {

// Being 64-bit, it makes every product such as mib * kMiB a 64-bit one, matching the byte counts
// in requests.
constexpr std::uint64_t kMiB = 1024 * 1024;
constexpr std::uint64_t kLifetime = 0x1234;
// Index 99 also lands on host 2 with session bytes of 100, so the incarnation is the only part of
// this target that is zero.
constexpr int kZeroIncarnation = 99;

// Target `i`: host 1 (host 2 from index 50), session i + 1, incarnation 1 (zero for 99).
pelko_target target(int i) {
    pelko_target t;
    std::memset(t.host, i >= 50 ? 2 : 1, 16);
    std::memset(t.session, i + 1, 16);
    std::memset(t.incarnation, i == kZeroIncarnation ? 0 : 1, 16);
    return t;
}

// Which token a step sends: none, or the token an earlier step got (optionally spoiled).
struct TokenOf {
    enum Kind { none, step, otherLifetime, unknownLease } kind = none;
    // Position in the scenario's step list of the step whose result supplies lifetime, entry and
    // lease. It must name an earlier step.
    int index = -1;
};
TokenOf none() {
    return {};
}
TokenOf of(int step) {
    return {TokenOf::step, step};
}

// Scenarios fill this by position, so adding or moving a field shifts the meaning of every braced
// step below.
struct Step {
    std::uint32_t operation;
    int target = -1; // -1: no target
    TokenOf token = none();
    std::uint64_t bytes = 0;
    // With any status other than PELKO_OK, the expectations after this field are not looked at:
    // the run only checks that state and result kept their bytes.
    pelko_status status = PELKO_OK;
    std::uint32_t outcome = PELKO_RESIDENCY_APPLIED;
    // Step indexes rather than entry ids, because ids are only known once the run has produced
    // them. A step may name itself's predecessor several steps back, but its result must already
    // exist.
    std::vector<int> evicted = {}; // the steps whose entries were evicted, in order
    std::uint32_t active = 0, warm = 0;
    // Left at -1, it also demands that an applied acquire reports reused as 0.
    int sameEntryAs = -1; // a reacquire: the step whose entry it must name
};

// Takes the size in MiB, while Step and the request carry bytes. The two counts are those expected
// after the step.
Step acquire(int t, std::uint64_t mib, std::uint32_t active, std::uint32_t warm,
             std::vector<int> evicted = {}) {
    return {PELKO_RESIDENCY_ACQUIRE, t,       none(), mib * kMiB, PELKO_OK,
            PELKO_RESIDENCY_APPLIED, evicted, active, warm};
}
// A refusal is an outcome under status PELKO_OK, not an error status. The state stays as it was,
// so the counts repeat those of the step before.
Step refusedAcquire(int t, std::uint64_t mib, std::uint32_t active, std::uint32_t warm) {
    return {PELKO_RESIDENCY_ACQUIRE, t,  none(), mib * kMiB, PELKO_OK,
            PELKO_RESIDENCY_REFUSED, {}, active, warm};
}
// Needs no target, since the token alone names the lease. The evicted list may hold the very entry
// being released when the profile has no room to keep it warm.
Step release(TokenOf token, std::uint32_t active, std::uint32_t warm,
             std::vector<int> evicted = {}) {
    return {PELKO_RESIDENCY_RELEASE, -1,      token,  0,   PELKO_OK,
            PELKO_RESIDENCY_APPLIED, evicted, active, warm};
}

struct Scenario {
    std::string name;
    std::uint32_t profile;
    std::vector<Step> steps;
};

std::vector<Scenario> scenarios() {
    std::vector<Scenario> rows;
    // Four times 40 MiB fills the 160 MiB budget exactly, so the fifth acquire is refused while
    // nothing is warm. Step 1 is released before step 0, and the last acquire must evict the entry
    // of step 1: age counts from the release, not from the acquire.
    rows.push_back({"desktop holds four 40 MiB conversations, then evicts the oldest warm one",
                    PELKO_RESIDENCY_DESKTOP,
                    {acquire(0, 40, 1, 0), acquire(1, 40, 2, 0), acquire(2, 40, 3, 0),
                     acquire(3, 40, 4, 0), refusedAcquire(4, 40, 4, 0), release(of(1), 3, 1),
                     release(of(0), 2, 2), acquire(4, 40, 3, 1, {1})}});
    // The second acquire of target 0 asks for 20 MiB and adds a lease, not an entry, so the active
    // count stays 1. Releasing one of the two leases leaves the entry active; only the second
    // release turns it warm.
    Step reacquire = acquire(0, 20, 1, 0);
    reacquire.sameEntryAs = 0;
    rows.push_back({"a reacquire reuses the entry under a new lease",
                    PELKO_RESIDENCY_DESKTOP,
                    {acquire(0, 40, 1, 0), reacquire, release(of(1), 1, 0), release(of(0), 0, 1)}});
    // Stale steps keep the counts at 1 active and 0 warm, which shows the real lease survived
    // them. The last step sends the token of step 0 a second time: once released, a lease is as
    // stale as one never granted.
    rows.push_back(
        {"tokens of another lifetime or an unknown lease are stale",
         PELKO_RESIDENCY_PHONE,
         {acquire(0, 10, 1, 0),
          {PELKO_RESIDENCY_RELEASE,
           -1,
           {TokenOf::otherLifetime, 0},
           0,
           PELKO_OK,
           PELKO_RESIDENCY_STALE,
           {},
           1,
           0},
          {PELKO_RESIDENCY_RELEASE,
           -1,
           {TokenOf::unknownLease, 0},
           0,
           PELKO_OK,
           PELKO_RESIDENCY_STALE,
           {},
           1,
           0},
          {PELKO_RESIDENCY_RESIZE,
           -1,
           {TokenOf::unknownLease, 0},
           5 * kMiB,
           PELKO_OK,
           PELKO_RESIDENCY_STALE,
           {},
           1,
           0},
          release(of(0), 0, 1),
          {PELKO_RESIDENCY_RELEASE, -1, of(0), 0, PELKO_OK, PELKO_RESIDENCY_STALE, {}, 0, 1}}});
    // The entries total 40 MiB of 160, so bytes play no part here. The fourth release would make
    // four warm entries against a limit of three, and the entry of step 0 goes.
    rows.push_back({"a fourth warm entry on desktop evicts the first released",
                    PELKO_RESIDENCY_DESKTOP,
                    {acquire(0, 10, 1, 0), acquire(1, 10, 2, 0), acquire(2, 10, 3, 0),
                     acquire(3, 10, 4, 0), release(of(0), 3, 1), release(of(1), 2, 2),
                     release(of(2), 1, 3), release(of(3), 0, 3, {0})}});
    // The warm limit is 0, so the release evicts its own entry at once. That frees the full 40 MiB
    // budget, and the 1 MiB acquire refused a moment earlier now fits.
    rows.push_back({"a watch keeps nothing warm",
                    PELKO_RESIDENCY_WATCH,
                    {acquire(0, 40, 1, 0), refusedAcquire(1, 1, 1, 0), release(of(0), 0, 0, {0}),
                     acquire(1, 1, 1, 0)}});
    rows.push_back({"pressure evicts warm entries and keeps active ones",
                    PELKO_RESIDENCY_DESKTOP,
                    {acquire(0, 10, 1, 0),
                     acquire(1, 10, 2, 0),
                     acquire(2, 10, 3, 0),
                     release(of(0), 2, 1),
                     release(of(2), 1, 2),
                     {PELKO_RESIDENCY_PRESSURE,
                      -1,
                      none(),
                      0,
                      PELKO_OK,
                      PELKO_RESIDENCY_APPLIED,
                      {0, 2},
                      1,
                      0}}});
    // Growing from 40 to 80 MiB reaches the phone budget exactly and is allowed; 81 MiB is
    // refused, and a size of zero is a bad argument. The closing 1 MiB acquire is refused because
    // the entry still holds all 80 MiB.
    rows.push_back({"resizing grows within the budget and refuses beyond it",
                    PELKO_RESIDENCY_PHONE,
                    {acquire(0, 40, 1, 0),
                     {PELKO_RESIDENCY_RESIZE,
                      -1,
                      of(0),
                      80 * kMiB,
                      PELKO_OK,
                      PELKO_RESIDENCY_APPLIED,
                      {},
                      1,
                      0},
                     {PELKO_RESIDENCY_RESIZE,
                      -1,
                      of(0),
                      81 * kMiB,
                      PELKO_OK,
                      PELKO_RESIDENCY_REFUSED,
                      {},
                      1,
                      0},
                     {PELKO_RESIDENCY_RESIZE, -1, of(0), 0, PELKO_BAD_ARGUMENT},
                     refusedAcquire(1, 1, 1, 0)}});
    // All four entries are leased when they go, which pressure would not allow. Targets 0 and 1
    // share host 1 while 50 and 51 share host 2, so invalidating by the host of target 50 takes
    // steps 2 and 3 and leaves step 0 for the last call.
    rows.push_back({"invalidation evicts by target, by host and all, leases with them",
                    PELKO_RESIDENCY_DESKTOP,
                    {acquire(0, 10, 1, 0),
                     acquire(1, 10, 2, 0),
                     acquire(50, 10, 3, 0),
                     acquire(51, 10, 4, 0),
                     {PELKO_RESIDENCY_INVALIDATE_TARGET,
                      1,
                      none(),
                      0,
                      PELKO_OK,
                      PELKO_RESIDENCY_APPLIED,
                      {1},
                      3,
                      0},
                     {PELKO_RESIDENCY_INVALIDATE_HOST,
                      50,
                      none(),
                      0,
                      PELKO_OK,
                      PELKO_RESIDENCY_APPLIED,
                      {2, 3},
                      1,
                      0},
                     {PELKO_RESIDENCY_INVALIDATE_ALL,
                      -1,
                      none(),
                      0,
                      PELKO_OK,
                      PELKO_RESIDENCY_APPLIED,
                      {0},
                      0,
                      0},
                     {PELKO_RESIDENCY_INVALIDATE_TARGET, -1, none(), 0, PELKO_BAD_ARGUMENT},
                     {PELKO_RESIDENCY_INVALIDATE_HOST, -1, none(), 0, PELKO_BAD_ARGUMENT}}});
    // In turn: a zero incarnation, zero bytes, no target, and an operation number that is not
    // accepted. Asking for 161 MiB, more than the whole budget, is still a well-formed request and
    // ends as a refusal instead.
    rows.push_back({"bad requests change nothing",
                    PELKO_RESIDENCY_DESKTOP,
                    {acquire(0, 10, 1, 0),
                     {PELKO_RESIDENCY_ACQUIRE, kZeroIncarnation, none(), kMiB, PELKO_BAD_ARGUMENT},
                     {PELKO_RESIDENCY_ACQUIRE, 1, none(), 0, PELKO_BAD_ARGUMENT},
                     {PELKO_RESIDENCY_ACQUIRE, -1, none(), kMiB, PELKO_BAD_ARGUMENT},
                     {7, 1, none(), kMiB, PELKO_BAD_ARGUMENT},
                     refusedAcquire(1, 161, 1, 0)}});
    return rows;
}

// Compares every byte, including unused slots, so a value left behind in a free slot counts as a
// change.
bool sameBytes(const pelko_residency_state& a, const pelko_residency_state& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Plays each scenario on a fresh state. A step becomes a request, its result is stored under the
// step's index, and later steps draw their tokens and expected evictions from those stored
// results.
TEST(Residency, ScriptedRuns) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        pelko_residency_state state;
        ASSERT_EQ(pelko_residency_init(&state, scenario.profile, kLifetime), PELKO_OK);
        std::vector<pelko_residency_result> results;
        for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
            SCOPED_TRACE("step " + std::to_string(i));
            const Step& step = scenario.steps[i];
            pelko_residency_request request;
            // Steps without a target or token therefore send zeros in those fields, which is how
            // the missing-target rows reach the planner.
            std::memset(&request, 0, sizeof request);
            request.operation = step.operation;
            if (step.target >= 0)
                request.target = target(step.target);
            request.bytes = step.bytes;
            if (step.token.kind != TokenOf::none) {
                // The at call throws on a bad index, including the default of -1, which turns into
                // a huge unsigned number.
                const auto& granted = results.at(static_cast<std::size_t>(step.token.index));
                request.lifetime = granted.lifetime;
                request.entry = granted.entry;
                request.lease = granted.lease;
                // Entry and lease stay correct here, so the lifetime alone has to make the token
                // stale.
                if (step.token.kind == TokenOf::otherLifetime)
                    request.lifetime += 1;
                if (step.token.kind == TokenOf::unknownLease)
                    request.lease += 1000;
            }
            const pelko_residency_state before = state;
            pelko_residency_result result;
            // A filler that differs from zero lets the check below tell a result that was never
            // written from one that was cleared.
            std::memset(&result, 0xee, sizeof result);
            const pelko_residency_result untouched = result;
            ASSERT_EQ(pelko_residency_step(&state, &request, &result), step.status);
            // Stored even for failed steps, before any check can skip ahead, so that results[i]
            // always belongs to step i. Without this, every later token and eviction index would
            // be off.
            results.push_back(result);
            if (step.status != PELKO_OK) {
                EXPECT_TRUE(sameBytes(state, before));
                EXPECT_EQ(std::memcmp(&result, &untouched, sizeof result), 0);
                continue;
            }
            EXPECT_EQ(result.outcome, step.outcome);
            // Refused and stale steps do write a result, but it must name no entry, lease or
            // eviction.
            if (step.outcome != PELKO_RESIDENCY_APPLIED) {
                EXPECT_TRUE(sameBytes(state, before));
                EXPECT_EQ(result.entry, 0u);
                EXPECT_EQ(result.lease, 0u);
                EXPECT_EQ(result.evicted_count, 0u);
            }
            EXPECT_EQ(result.active_count, step.active);
            EXPECT_EQ(result.warm_count, step.warm);
            // Must stop the test on a mismatch, since the loop below indexes both lists by the
            // expected length.
            ASSERT_EQ(result.evicted_count, step.evicted.size());
            for (std::size_t e = 0; e < step.evicted.size(); ++e)
                EXPECT_EQ(result.evicted[e],
                          results.at(static_cast<std::size_t>(step.evicted[e])).entry);
            if (step.operation == PELKO_RESIDENCY_ACQUIRE &&
                step.outcome == PELKO_RESIDENCY_APPLIED) {
                EXPECT_EQ(result.lifetime, kLifetime);
                EXPECT_EQ(result.reused, step.sameEntryAs >= 0 ? 1u : 0u);
                if (step.sameEntryAs >= 0) {
                    const auto& first = results.at(static_cast<std::size_t>(step.sameEntryAs));
                    EXPECT_EQ(result.entry, first.entry);
                    // The entry is shared but each acquire gets its own lease, so that the holders
                    // can release independently.
                    EXPECT_NE(result.lease, first.lease);
                }
            }
            // Recounts the totals from the state itself, where an id of zero marks a free slot,
            // and holds the reported ones against them. After a reacquire, for example, one active
            // entry carries two leases.
            std::uint64_t owned = 0;
            std::uint32_t leases = 0;
            for (const auto& e : state.entries)
                owned += e.id ? e.bytes : 0;
            for (const auto& l : state.leases)
                leases += l.id ? 1 : 0;
            EXPECT_EQ(result.owned_bytes, owned);
            EXPECT_EQ(result.lease_count, leases);
        }
    }
}

TEST(Residency, InitByProfile) {
    const struct {
        std::uint32_t profile;
        std::uint64_t lifetime;
        pelko_status status;
        std::uint64_t maxBytes;
        std::uint32_t maxWarm;
    } rows[] = {
        {PELKO_RESIDENCY_DESKTOP, 1, PELKO_OK, 167772160u, 3},
        {PELKO_RESIDENCY_PHONE, 7, PELKO_OK, 83886080u, 1},
        {PELKO_RESIDENCY_WATCH, ~0ull, PELKO_OK, 41943040u, 0},
        {3, 1, PELKO_BAD_ARGUMENT, 0, 0},
        {PELKO_RESIDENCY_DESKTOP, 0, PELKO_BAD_ARGUMENT, 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profile);
        pelko_residency_state state;
        // Dirties the memory first, so the comparison below passes only if init clears everything
        // it does not set, including the serial and all slots.
        std::memset(&state, 0xab, sizeof state);
        ASSERT_EQ(pelko_residency_init(&state, row.profile, row.lifetime), row.status);
        if (row.status != PELKO_OK)
            continue;
        pelko_residency_state expected;
        std::memset(&expected, 0, sizeof expected);
        expected.lifetime = row.lifetime;
        expected.max_bytes = row.maxBytes;
        expected.max_warm = row.maxWarm;
        EXPECT_TRUE(sameBytes(state, expected));
    }
    EXPECT_EQ(pelko_residency_init(nullptr, 0, 1), PELKO_BAD_ARGUMENT);
}

// A desktop state with two leased entries of 10 MiB, as acquires leave it.
pelko_residency_state twoEntries() {
    pelko_residency_state state;
    EXPECT_EQ(pelko_residency_init(&state, PELKO_RESIDENCY_DESKTOP, kLifetime), PELKO_OK);
    for (int i = 0; i < 2; ++i) {
        pelko_residency_request request{};
        request.operation = PELKO_RESIDENCY_ACQUIRE;
        request.target = target(i);
        request.bytes = 10 * kMiB;
        pelko_residency_result result;
        EXPECT_EQ(pelko_residency_step(&state, &request, &result), PELKO_OK);
    }
    return state;
}

// Each row breaks a valid state in one place and then asks for pressure, which needs neither
// target nor token, so the refusal can only come from the state. The over budget row, for
// instance, makes the entries 10 + 160 MiB against a limit of 160.
TEST(Residency, StatesThatFailTheirChecksAreLeftUntouched) {
    const struct {
        const char* name;
        std::function<void(pelko_residency_state&)> spoil;
    } rows[] = {
        {"max_warm 16", [](auto& s) { s.max_warm = 16; }},
        {"lifetime 0", [](auto& s) { s.lifetime = 0; }},
        {"max_bytes 0", [](auto& s) { s.max_bytes = 0; }},
        {"reserved", [](auto& s) { s.reserved = 1; }},
        {"duplicate target", [](auto& s) { s.entries[1].target = s.entries[0].target; }},
        {"duplicate entry id", [](auto& s) { s.entries[1].id = s.entries[0].id; }},
        {"dangling lease", [](auto& s) { s.leases[0].entry = 77; }},
        {"duplicate lease", [](auto& s) { s.leases[1].id = s.leases[0].id; }},
        {"lease above serial", [](auto& s) { s.leases[1].id = s.serial + 1; }},
        {"entry above serial", [](auto& s) { s.entries[1].touched = s.serial + 1; }},
        {"empty entry", [](auto& s) { s.entries[1].bytes = 0; }},
        {"zero host", [](auto& s) { std::memset(s.entries[0].target.host, 0, 16); }},
        {"over budget", [](auto& s) { s.entries[1].bytes = s.max_bytes; }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Built anew for each row, so that one spoiled field never hides behind another.
        pelko_residency_state state = twoEntries();
        row.spoil(state);
        // Copied after the spoiling: the step must leave the broken state as it found it, not
        // repair it.
        const pelko_residency_state before = state;
        pelko_residency_request request{};
        request.operation = PELKO_RESIDENCY_PRESSURE;
        pelko_residency_result result{};
        EXPECT_EQ(pelko_residency_step(&state, &request, &result), PELKO_REFUSED_STATE);
        EXPECT_TRUE(sameBytes(state, before));
    }
}

// One serial is left. Target 5 is new and would need two, so the step is refused although 1 MiB
// fits the budget easily; target 0 already has an entry, and its new lease takes the last serial,
// the largest 64-bit value.
TEST(Residency, SerialAtItsEndRefusesTheStep) {
    pelko_residency_state state = twoEntries();
    pelko_residency_request request{};
    request.operation = PELKO_RESIDENCY_ACQUIRE;
    request.target = target(5);
    request.bytes = kMiB;
    state.serial = ~0ull - 1; // a new entry needs two serials
    const pelko_residency_state before = state;
    pelko_residency_result result{};
    EXPECT_EQ(pelko_residency_step(&state, &request, &result), PELKO_REFUSED_STATE);
    EXPECT_TRUE(sameBytes(state, before));
    request.target = target(0); // a reacquire needs one
    EXPECT_EQ(pelko_residency_step(&state, &request, &result), PELKO_OK);
    EXPECT_EQ(result.reused, 1u);
    EXPECT_EQ(result.lease, ~0ull);
}

TEST(Residency, NullAndOverlappingBlocks) {
    // Keeping the three blocks in one object gives the overlapping pointers below real storage to
    // point into.
    struct Area {
        pelko_residency_state state;
        pelko_residency_request request;
        pelko_residency_result result;
    } area;
    area.state = twoEntries();
    std::memset(&area.request, 0, sizeof area.request);
    area.request.operation = PELKO_RESIDENCY_PRESSURE;
    const pelko_residency_state before = area.state;
    EXPECT_EQ(pelko_residency_step(nullptr, &area.request, &area.result), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_residency_step(&area.state, nullptr, &area.result), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_residency_step(&area.state, &area.request, nullptr), PELKO_BAD_ARGUMENT);
    // Places the result inside the state, where writing it would overwrite the state being
    // planned. The offset has to stay below the size of the state for the two to overlap.
    auto* inside = reinterpret_cast<pelko_residency_result*>(
        reinterpret_cast<std::uint8_t*>(&area.state) + 1600);
    EXPECT_EQ(pelko_residency_step(&area.state, &area.request, inside), PELKO_BAD_ARGUMENT);
    // Here the request overlaps the result instead, while the state is clear of both. The shift of
    // 8 keeps 64-bit fields aligned.
    auto* shifted = reinterpret_cast<pelko_residency_request*>(
        reinterpret_cast<std::uint8_t*>(&area.result) + 8);
    std::memset(&area.result, 0, sizeof area.result);
    EXPECT_EQ(pelko_residency_step(&area.state, shifted, &area.result), PELKO_BAD_ARGUMENT);
    // One comparison covers all five rejected calls, because the copy was taken before the first
    // of them.
    EXPECT_TRUE(sameBytes(area.state, before));
}

} // namespace
