// The path planner's keys, its refusals (which leave the state byte for byte as it was), its
// ranking, planning, back-off and the flap hold.
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pelko/path.h>
#include <string>
#include <vector>

namespace {

// The first time the planner refuses: 2^64 - 3,600,000. The largest accepted time, kBound - 1,
// plus 3,600,000 ms, the longest back-off measured below, is exactly 2^64 - 1, so a retry time
// still fits in 64 bits.
constexpr std::uint64_t kBound = ~std::uint64_t{0} - 3'600'000 + 1;

// Returns the key for an address that must be accepted. The check is EXPECT because ASSERT can
// only be used in functions returning void, so after a refusal the caller goes on with whatever
// out holds.
std::uint64_t key(const std::string& address, std::uint32_t port) {
    std::uint64_t out = 0;
    EXPECT_EQ(pelko_path_key(reinterpret_cast<const std::uint8_t*>(address.data()),
                             static_cast<ptrdiff_t>(address.size()), port, &out),
              PELKO_OK)
        << address;
    return out;
}

// Hands back the status alone, for the cases where a refusal is the expected answer and must not
// count as a failure.
pelko_status keyStatus(const std::string& address, std::uint32_t port) {
    std::uint64_t out = 0;
    return pelko_path_key(reinterpret_cast<const std::uint8_t*>(address.data()),
                          static_cast<ptrdiff_t>(address.size()), port, &out);
}

// The key by its definition, for addresses of every byte.
std::uint64_t fnvKey(const std::string& address, std::uint32_t port) {
    // The 64-bit FNV-1a starting value. The hash is written out here so that the planner's result
    // is compared with a second calculation and not with itself.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    // FNV-1a takes the exclusive or first and multiplies second; the other order gives different
    // keys. The product wraps modulo 2^64, which unsigned arithmetic defines.
    auto mix = [&](std::uint8_t b) { hash = (hash ^ b) * 0x100000001b3ULL; };
    for (unsigned char c : address)
        mix(c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + 32) : c);
    // A zero byte ends the address, so that its last bytes cannot be taken for part of the port.
    mix(0);
    // High byte first, whatever the machine's byte order: port 443 is 0x01bb and mixes 0x01, then
    // 0xbb. Higher bits would be dropped, so the port must be at most 65,535.
    mix(static_cast<std::uint8_t>(port >> 8));
    mix(static_cast<std::uint8_t>(port));
    // Key 0 is refused in a sighting, so a hash of 0 must become something else. It becomes 1,
    // which a hash of 1 also gives.
    return hash <= 1 ? 1 : hash;
}

TEST(PathPlanner, KeysFollowTheirDefinitionAndFoldOnlyAsciiCapitals) {
    // Fixed numbers pin the definition itself: if fnvKey and the planner changed in the same way,
    // the comparisons further down would still pass, but these would not.
    EXPECT_EQ(key("127.0.0.1", 1), 0xddd027824f07609dULL);
    EXPECT_EQ(key("LOCALHOST", 8080), 0x0daf7d52a86279a9ULL);
    EXPECT_EQ(key("localhost", 8080), 0x0daf7d52a86279a9ULL);
    EXPECT_NE(key("localhost", 8080), key("localhost", 8081));
    // "Ä" in UTF-8 and its lower-case form, "@" and "[" around the capitals: not folded.
    for (std::string address : {"\xc3\x84", "\xc3\xa4", "@", "[", "`", "{", "Host\xff"})
        EXPECT_EQ(key(address, 443), fnvKey(address, 443)) << address;
    // The second bytes, 0x84 and 0xa4, are 32 apart just like "A" and "a". A fold that added 32 to
    // bytes outside A to Z would make the two keys equal.
    EXPECT_NE(key("\xc3\x84", 443), key("\xc3\xa4", 443));
    EXPECT_NE(key("@", 443), key("`", 443));

    // Both sides of each limit: the length is accepted at 253 bytes and refused at 254, the port
    // is accepted from 1 to 65,535.
    struct Case {
        const char* name;
        std::string address;
        std::uint32_t port;
        pelko_status status;
    } cases[] = {
        {"253 bytes", std::string(253, 'a'), 1, PELKO_OK},
        {"254 bytes", std::string(254, 'a'), 1, PELKO_BAD_ARGUMENT},
        {"empty", "", 1, PELKO_BAD_ARGUMENT},
        {"port 0", "a", 0, PELKO_BAD_ARGUMENT},
        {"port 65,535", "a", 65535, PELKO_OK},
        {"port 65,536", "a", 65536, PELKO_BAD_ARGUMENT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyStatus(c.address, c.port), c.status) << c.name;
    std::uint64_t out = 0;
    // The length of 3 matters here, since it promises bytes that a null address does not have.
    EXPECT_EQ(pelko_path_key(nullptr, 3, 1, &out), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_path_key(reinterpret_cast<const std::uint8_t*>("abc"), 3, 1, nullptr),
              PELKO_BAD_ARGUMENT);
}

// Returns an initialised state. The memory is filled with 0xee first, so a field that
// pelko_path_init left alone would hold a large number and not a zero that happened to be there.
pelko_path_state fresh() {
    pelko_path_state state;
    std::memset(&state, 0xee, sizeof state);
    EXPECT_EQ(pelko_path_init(&state), PELKO_OK);
    return state;
}

// Records a list of sightings that must be accepted, and drops the flag for new ones. A failed
// ASSERT leaves only this helper; the test that called it runs on.
void observe(pelko_path_state& state, std::vector<pelko_path_seen> seen, std::uint32_t relay,
             std::uint64_t now) {
    std::uint32_t fresh = 0;
    ASSERT_EQ(pelko_path_observe(&state, seen.data(), static_cast<std::uint32_t>(seen.size()),
                                 relay, now, &fresh),
              PELKO_OK);
}

// Plans into a decision filled with 0xee, so that a field the planner did not write cannot pass
// for 0. Planning also stores the time in the state, so later calls need the same time or a later
// one.
pelko_path_decision plan(pelko_path_state& state, std::uint64_t now, std::uint32_t directOnly = 0) {
    pelko_path_decision decision;
    std::memset(&decision, 0xee, sizeof decision);
    EXPECT_EQ(pelko_path_plan(&state, now, directOnly, &decision), PELKO_OK);
    return decision;
}

// Reports one attempt and returns the status, so that callers decide how to check it. The defaults
// describe a direct attempt (path 1) started at 0 with no entropy; path 2 is the relay, whose
// reports here carry key 0.
pelko_status report(pelko_path_state& state, std::uint64_t key, std::uint32_t outcome,
                    std::uint64_t now, std::uint32_t entropy = 0, std::uint64_t started = 0,
                    std::uint32_t path = 1) {
    const pelko_path_attempt attempt{key, started, now, path, outcome, entropy};
    return pelko_path_report(&state, &attempt);
}

// Copies the planned keys in the order in which they are to be tried. Only the first count entries
// belong to the plan.
std::vector<std::uint64_t> keysOf(const pelko_path_decision& d) {
    return {d.keys, d.keys + d.count};
}

// The order is part of the interface: these go to the planner as the plain numbers 0 to 3, and 4
// is refused.
enum : std::uint32_t { kConnected, kNoAnswer, kWrongIdentity, kLost };

TEST(PathPlanner, EveryRefusedCallLeavesTheStateByteForByte) {
    // A state with candidates, a back-off, a relay and a time already seen.
    pelko_path_state base = fresh();
    // Leaves 5,000 as the last time seen. The cases below use 4,999 for a step back and 6,000
    // where the time must not be the reason for the refusal.
    observe(base, {{11, 1, 2}, {12, 0, 1}}, 1, 5'000);
    ASSERT_EQ(report(base, 12, kNoAnswer, 5'000, 77), PELKO_OK);

    // The two entries differ in their interface, so the key alone makes them a duplicate. Cases
    // that pass this array with a count of 0 use it only as a valid pointer.
    const pelko_path_seen twice[] = {{3, 1, 1}, {3, 1, 2}};
    const pelko_path_seen zero[] = {{0, 1, 1}};
    const pelko_path_seen source3[] = {{3, 3, 1}};
    const pelko_path_seen interface5[] = {{3, 1, 5}};
    // Nine different keys with a valid source and interface, which leaves their number as the only
    // reason to refuse them.
    const pelko_path_seen nine[9] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1},
                                     {6, 1, 1}, {7, 1, 1}, {8, 1, 1}, {9, 1, 1}};
    // The calls in the table hold these two by reference and run later, in the loop, so both must
    // live as long as the table.
    std::uint32_t flag = 0;
    pelko_path_decision decision{};
    using Call = std::function<pelko_status(pelko_path_state*)>;
    // Wraps a report for the table. The attempt is captured by value because the parameter is gone
    // by the time the loop makes the call.
    auto attempt = [](pelko_path_attempt a) {
        return Call([a](pelko_path_state* s) { return pelko_path_report(s, &a); });
    };
    // One refused call. Where the fault lies in the stored state and not in an argument, spoil
    // puts it there before the call.
    struct Case {
        const char* name;
        Call call;
        std::function<void(pelko_path_state&)> spoil = {}; // makes the stored state invalid
    } cases[] = {
        {"observe: no out flag",
         [&](auto* s) { return pelko_path_observe(s, twice, 0, 0, 6'000, nullptr); }},
        {"observe: relay flag 2",
         [&](auto* s) { return pelko_path_observe(s, twice, 0, 2, 6'000, &flag); }},
        {"observe: nine sightings",
         [&](auto* s) { return pelko_path_observe(s, nine, 9, 0, 6'000, &flag); }},
        {"observe: a count without an array",
         [&](auto* s) { return pelko_path_observe(s, nullptr, 1, 0, 6'000, &flag); }},
        {"observe: a key twice",
         [&](auto* s) { return pelko_path_observe(s, twice, 2, 0, 6'000, &flag); }},
        {"observe: key 0",
         [&](auto* s) { return pelko_path_observe(s, zero, 1, 0, 6'000, &flag); }},
        {"observe: source 3",
         [&](auto* s) { return pelko_path_observe(s, source3, 1, 0, 6'000, &flag); }},
        {"observe: interface 5",
         [&](auto* s) { return pelko_path_observe(s, interface5, 1, 0, 6'000, &flag); }},
        {"observe: time going back",
         [&](auto* s) { return pelko_path_observe(s, zero, 0, 0, 4'999, &flag); }},
        {"observe: time at the bound",
         [&](auto* s) { return pelko_path_observe(s, zero, 0, 0, kBound, &flag); }},
        {"observe: flag inside the state",
         [&](auto* s) { return pelko_path_observe(s, zero, 0, 0, 6'000, &s->losses); }},
        {"observe: stored count 9",
         [&](auto* s) { return pelko_path_observe(s, zero, 0, 0, 6'000, &flag); },
         [](auto& s) { s.count = 9; }},
        {"plan: no output", [&](auto* s) { return pelko_path_plan(s, 6'000, 0, nullptr); }},
        {"plan: directOnly 2", [&](auto* s) { return pelko_path_plan(s, 6'000, 2, &decision); }},
        {"plan: time going back", [&](auto* s) { return pelko_path_plan(s, 4'999, 0, &decision); }},
        {"plan: time at the bound",
         [&](auto* s) { return pelko_path_plan(s, kBound, 0, &decision); }},
        {"plan: stored relay 2", [&](auto* s) { return pelko_path_plan(s, 6'000, 0, &decision); },
         [](auto& s) { s.relay = 2; }},
        {"plan: stored current 3", [&](auto* s) { return pelko_path_plan(s, 6'000, 0, &decision); },
         [](auto& s) { s.current = 3; }},
        {"plan: stored key 0", [&](auto* s) { return pelko_path_plan(s, 6'000, 0, &decision); },
         [](auto& s) { s.candidates[1].key = 0; }},
        {"plan: stored flags 4", [&](auto* s) { return pelko_path_plan(s, 6'000, 0, &decision); },
         [](auto& s) { s.candidates[0].flags = 4; }},
        {"report: no record", [](auto* s) { return pelko_path_report(s, nullptr); }},
        {"report: path 0", attempt({11, 0, 6'000, 0, kConnected, 0})},
        {"report: path 3", attempt({11, 0, 6'000, 3, kConnected, 0})},
        {"report: outcome 4", attempt({11, 0, 6'000, 1, 4, 0})},
        {"report: time going back", attempt({11, 0, 4'999, 1, kConnected, 0})},
        {"report: time at the bound", attempt({11, 0, kBound, 1, kConnected, 0})},
        {"report: started after now", attempt({11, 6'001, 6'000, 1, kLost, 0})},
        {"report: relay without one", attempt({0, 0, 6'000, 2, kConnected, 0}),
         [](auto& s) { s.relay = 0; }},
        {"network change: time going back",
         [](auto* s) { return pelko_path_network_changed(s, 4'999); }},
        {"network change: time at the bound",
         [](auto* s) { return pelko_path_network_changed(s, kBound); }},
        {"network change: stored count 9",
         [](auto* s) { return pelko_path_network_changed(s, 6'000); },
         [](auto& s) { s.count = 9; }},
    };
    for (const auto& c : cases) {
        // Names the case in a failure message, which would otherwise point only at the shared
        // lines of this loop.
        SCOPED_TRACE(c.name);
        // A new copy for each case, so that one case's spoiled state cannot be the reason why the
        // next is refused.
        pelko_path_state state = base;
        if (c.spoil)
            c.spoil(state);
        // Taken after spoil has run, because the planner must leave a spoiled state as it found it
        // too, without repairing it.
        const pelko_path_state before = state;
        EXPECT_EQ(c.call(&state), PELKO_BAD_ARGUMENT);
        EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);
    }
    // The plus sign turns each lambda into a plain function pointer. Lambdas have types of their
    // own, and the list needs one type for all its entries.
    for (auto* entry : {+[] { return pelko_path_init(nullptr); },
                        +[] { return pelko_path_network_changed(nullptr, 1); },
                        +[] {
                            pelko_path_decision d;
                            return pelko_path_plan(nullptr, 1, 0, &d);
                        },
                        +[] {
                            std::uint32_t f;
                            return pelko_path_observe(nullptr, nullptr, 0, 0, 1, &f);
                        }})
        EXPECT_EQ(entry(), PELKO_BAD_ARGUMENT);
    // Just below the bound is a time like any other.
    pelko_path_state state = base;
    // The time is also stored, so from here on the state would accept nothing earlier than kBound
    // - 1.
    EXPECT_EQ(pelko_path_network_changed(&state, kBound - 1), PELKO_OK);
    EXPECT_EQ(state.now, kBound - 1);
}

// The interface decides first and the source second: 5, an invitation over thunderbolt, comes
// before 3, discovered over ethernet. Among the three on ethernet, 3 leads the invitations 1 and
// 7, which tie and stay in the order they were listed.
TEST(PathPlanner, ObservingRanksLoopbackFirstAndInvitationsAfterTheirInterface) {
    pelko_path_state state = fresh();
    // source, interface: invitation/ethernet, discovered/wifi, discovered/ethernet,
    // peer profile/loopback, invitation/thunderbolt, discovered/other, invitation/ethernet.
    observe(state, {{1, 0, 2}, {2, 1, 1}, {3, 1, 2}, {4, 2, 4}, {5, 0, 3}, {6, 1, 0}, {7, 0, 2}}, 0,
            10);
    std::vector<std::uint64_t> order;
    for (std::uint32_t i = 0; i < state.count; ++i)
        order.push_back(state.candidates[i].key);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{4, 5, 3, 1, 7, 2, 6}));

    // The same list again is nothing new and keeps the back-off; an empty one clears the
    // candidates and the current direct path.
    ASSERT_EQ(report(state, 3, kConnected, 20), PELKO_OK);
    ASSERT_EQ(report(state, 2, kNoAnswer, 20, 5), PELKO_OK);
    // Index 5 is key 2 in the order just checked. This is a copy, as the next observation moves
    // the candidate.
    const auto before = state.candidates[5];
    // Starts at 9, so that the 0 expected below must have been written by the call.
    std::uint32_t fresh = 9;
    // Key 2 is listed first but ranks second, behind ethernet, so its back-off must move with it
    // from index 5 to index 1. The other five keys are dropped.
    const pelko_path_seen again[] = {{2, 1, 1}, {3, 1, 2}};
    ASSERT_EQ(pelko_path_observe(&state, again, 2, 1, 30, &fresh), PELKO_OK);
    EXPECT_EQ(fresh, 0u);
    EXPECT_EQ(state.candidates[1].retry_at, before.retry_at);
    EXPECT_EQ(state.candidates[1].failures, 1u);
    // The direct path stays current, since key 3, which connected, is in the new list as well.
    EXPECT_EQ(state.current, 1u);
    EXPECT_EQ(state.relay, 1u);
    ASSERT_EQ(pelko_path_observe(&state, nullptr, 0, 0, 30, &fresh), PELKO_OK);
    EXPECT_EQ(state.count, 0u);
    EXPECT_EQ(state.current, 0u);
    // An entry that is no longer used is set back to zero, not just left outside the count.
    EXPECT_EQ(state.candidates[0].key, 0u);
}

// Follows what a plan contains as failures, a hold and the relay come into play. Some steps write
// retry_at or hold_until into the state directly, to reach an exact time without the entropy of a
// back-off.
TEST(PathPlanner, PlansHoldBackWhatMustWaitAndGiveTheRelayItsPart) {
    // Without a relay, no answer is tried again at once; a wrong identity waits.
    pelko_path_state state = fresh();
    observe(state, {{1, 1, 2}, {2, 1, 2}}, 0, 1'000);
    ASSERT_EQ(report(state, 1, kNoAnswer, 1'000, 0), PELKO_OK);
    ASSERT_EQ(report(state, 2, kWrongIdentity, 1'000, 0), PELKO_OK);
    auto d = plan(state, 1'001);
    EXPECT_EQ(keysOf(d), (std::vector<std::uint64_t>{1}));
    // Key 2 is the only candidate left waiting, so the next time worth planning at is its retry
    // time.
    EXPECT_EQ(d.wake_at, state.candidates[1].retry_at);
    EXPECT_EQ(d.relay, 0u);
    EXPECT_EQ(d.relay_delay, 0u);
    EXPECT_EQ(d.stagger, 50u);
    // Planning moved the clock from 1,000 to 1,001, although nothing was reported.
    EXPECT_EQ(state.now, 1'001u);

    // With a relay and a hold running, every candidate waits until the hold ends.
    state = fresh();
    // This needs the new state made above: the old one has seen 1,001 and would refuse time 0 as
    // going back.
    observe(state, {{1, 1, 2}, {2, 1, 1}}, 1, 0);
    state.hold_until = 40'000;
    d = plan(state, 1'000);
    EXPECT_EQ(d.count, 0u);
    EXPECT_EQ(d.wake_at, 40'000u);
    EXPECT_EQ(d.relay, 1u);
    EXPECT_EQ(d.relay_delay, 0u); // nothing direct is planned
    // The hold covers times before 40,000 and not 40,000 itself. With both candidates planned,
    // nothing is left to wait for and wake_at is 0.
    d = plan(state, 40'000);
    EXPECT_EQ(keysOf(d), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(d.wake_at, 0u);
    EXPECT_EQ(d.relay_delay, 150u);
    // With directOnly set the relay is left out although the state has one, and its delay falls to
    // 0 with it. Planning again at the same time is allowed; only an earlier time is refused.
    EXPECT_EQ(plan(state, 40'000, 1).relay, 0u);
    EXPECT_EQ(plan(state, 40'000, 1).relay_delay, 0u);

    // The relay waits only while a planned candidate has not failed yet.
    ASSERT_EQ(report(state, 1, kNoAnswer, 40'000, 0), PELKO_OK);
    state.candidates[0].retry_at = 40'000; // due again at once
    // Key 1 has failed but key 2 has not, and one such candidate is enough to keep the relay
    // waiting its 150 ms.
    EXPECT_EQ(plan(state, 40'000).relay_delay, 150u);
    ASSERT_EQ(report(state, 2, kNoAnswer, 40'000, 0), PELKO_OK);
    state.candidates[1].retry_at = 40'000;
    // Both candidates are due and both have failed, so they are still planned but no longer hold
    // the relay up.
    d = plan(state, 40'000);
    EXPECT_EQ(d.count, 2u);
    EXPECT_EQ(d.relay_delay, 0u);
    EXPECT_EQ(pelko_path_relay_delay_ms(), 150u);
    EXPECT_EQ(pelko_path_refresh_ms(), 3'000u);
}

// Each range runs from half its upper limit to that limit, and the limit doubles with each failure
// up to a cap. For no answer, 2,000 doubled eight times is 512,000, so the ninth failure is cut to
// 300,000. For a wrong identity, 60,000 doubled six times is 3,840,000, cut to 3,600,000.
TEST(PathPlanner, BackOffStaysInItsRangeForEveryEntropy) {
    struct Case {
        const char* name;
        std::uint32_t outcome;
        int failures; // the report that is measured
        std::uint64_t low, high;
    } cases[] = {
        {"first no answer", kNoAnswer, 1, 1'000, 2'000},
        {"second no answer", kNoAnswer, 2, 2'000, 4'000},
        {"ninth no answer", kNoAnswer, 9, 150'000, 300'000},
        {"fortieth no answer", kNoAnswer, 40, 150'000, 300'000},
        {"first wrong identity", kWrongIdentity, 1, 30'000, 60'000},
        {"seventh wrong identity", kWrongIdentity, 7, 1'800'000, 3'600'000},
    };
    // Besides the extremes, the values lie around 1,000 and 30,000, the widths of the first range
    // of each outcome, where a remainder that is off by one would leave the range.
    const std::uint32_t entropies[] = {0,      1,      999,         1'000,      1'001,
                                       29'999, 30'000, 123'456'789, 0x7fffffff, 0xffffffff};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t seenLow = ~std::uint64_t{0}, seenHigh = 0;
        for (std::uint32_t entropy : entropies) {
            // Failures add up in the state, so each entropy needs a new one to reach the same
            // count.
            pelko_path_state state = fresh();
            observe(state, {{5, 1, 2}}, 1, 0);
            // Makes all the failures before the measured one. They share the time 100, so a report
            // counts even while the candidate's back-off is still running.
            for (int i = 1; i < c.failures; ++i)
                ASSERT_EQ(report(state, 5, c.outcome, 100, entropy), PELKO_OK);
            ASSERT_EQ(report(state, 5, c.outcome, 100, entropy), PELKO_OK);
            EXPECT_EQ(state.candidates[0].failures, static_cast<std::uint32_t>(c.failures));
            // Measured from the time of the report, 100, and not from 0.
            const std::uint64_t delay = state.candidates[0].retry_at - 100;
            EXPECT_GE(delay, c.low) << entropy;
            EXPECT_LE(delay, c.high) << entropy;
            seenLow = std::min(seenLow, delay);
            seenHigh = std::max(seenHigh, delay);
        }
        // A planner that ignored the entropy would keep within the range as well, but would give
        // the same delay ten times.
        EXPECT_LT(seenLow, seenHigh); // the entropy spreads the delay
    }
    // A wrong identity after no answers starts its own count, and the other way round.
    pelko_path_state state = fresh();
    observe(state, {{5, 1, 2}}, 1, 0);
    ASSERT_EQ(report(state, 5, kConnected, 0), PELKO_OK);
    EXPECT_EQ(state.candidates[0].flags, PELKO_PATH_PROVEN);
    ASSERT_EQ(report(state, 5, kNoAnswer, 0), PELKO_OK);
    ASSERT_EQ(report(state, 5, kNoAnswer, 0), PELKO_OK);
    // No answer says nothing about who is at the address, so the proof of the earlier connection
    // is kept through two of them.
    EXPECT_EQ(state.candidates[0].flags, PELKO_PATH_PROVEN);
    ASSERT_EQ(report(state, 5, kWrongIdentity, 0), PELKO_OK);
    // The count was 2 after the two unanswered attempts. The change of outcome starts it again at
    // 1, and the proof gives way to the identity failure.
    EXPECT_EQ(state.candidates[0].failures, 1u);
    EXPECT_EQ(state.candidates[0].flags, PELKO_PATH_FAILED_IDENTITY);
    ASSERT_EQ(report(state, 5, kNoAnswer, 0), PELKO_OK);
    EXPECT_EQ(state.candidates[0].failures, 1u);
    EXPECT_EQ(state.candidates[0].flags, 0u);
}

// Losses of short connections add up to a hold. The first leaves none, the second 15,000 ms, and
// each further one doubles it: after 480,000 the next would be 960,000, so it stops at 600,000.
TEST(PathPlanner, ConnectionsThatKeepDroppingHoldDirectDialling) {
    pelko_path_state state = fresh();
    observe(state, {{5, 1, 2}}, 1, 0);
    std::uint64_t t = 0;
    // Connected at t, lost `lived` later; the hold it leaves behind.
    auto cycle = [&](std::uint64_t lived) {
        EXPECT_EQ(report(state, 5, kConnected, t), PELKO_OK);
        EXPECT_EQ(state.current, 1u);
        // The start of this connection, kept before t moves on; the planner takes the lifetime
        // from it and the time of the loss.
        const std::uint64_t started = t;
        t += lived;
        EXPECT_EQ(report(state, 5, kLost, t, 0, started), PELKO_OK);
        EXPECT_EQ(state.current, 0u);
        EXPECT_GE(state.candidates[0].failures, 1u);
        // The comparison comes first because the times are unsigned: a hold that has already ended
        // would otherwise wrap to a huge number.
        return state.hold_until > t ? state.hold_until - t : 0;
    };
    EXPECT_EQ(cycle(30'000), 0u);
    EXPECT_EQ(state.losses, 1u);
    // Connected at 30,000 and lost at 60,000, so the hold ends at 75,000. The next cycle still
    // connects at 60,000: a hold limits what is planned, and a report of a connection is accepted
    // during it.
    EXPECT_EQ(cycle(30'000), 15'000u);
    EXPECT_EQ(cycle(30'000), 30'000u);
    EXPECT_EQ(cycle(30'000), 60'000u);
    for (int i = 0; i < 40; ++i)
        cycle(1'000);
    EXPECT_EQ(state.hold_until - t, 600'000u);
    // Between 2 and 10 minutes nothing changes; after 11 minutes the count is cleared.
    const auto losses = state.losses;
    // An end time, not a length, so it must stay the same although the next cycle moves t on by
    // 300,000.
    const auto hold = state.hold_until;
    cycle(300'000);
    EXPECT_EQ(state.losses, losses);
    EXPECT_EQ(state.hold_until, hold);
    cycle(660'000);
    EXPECT_EQ(state.losses, 0u);

    // A connection established before the last counted loss is not counted again.
    cycle(1'000);
    EXPECT_EQ(state.losses, 1u);
    // This connection began 500 ms before the loss at t and ended 10 ms after it. A lifetime of
    // 510 ms would count as short, so only its start before t keeps the count at 1.
    EXPECT_EQ(report(state, 5, kLost, t + 10, 0, t - 500), PELKO_OK);
    EXPECT_EQ(state.losses, 1u);
}

// The three candidates have the same source and interface, so they keep their listed order: key 1
// is at index 0, key 2 at index 1 and key 3 at index 2.
TEST(PathPlanner, NetworkChangesAndUnknownKeys) {
    pelko_path_state state = fresh();
    observe(state, {{1, 1, 2}, {2, 1, 2}, {3, 1, 2}}, 1, 0);
    ASSERT_EQ(report(state, 1, kNoAnswer, 0, 7), PELKO_OK);
    ASSERT_EQ(report(state, 1, kNoAnswer, 0, 7), PELKO_OK);
    ASSERT_EQ(report(state, 2, kWrongIdentity, 0, 7), PELKO_OK);
    const auto identityRetry = state.candidates[1].retry_at;
    state.hold_until = 90'000;
    ASSERT_EQ(pelko_path_network_changed(&state, 500), PELKO_OK);
    // A new network may reach an address that gave no answer, so key 1 is due at once, at 500, and
    // its failures go from 2 to 1. The wrong identity of key 2 keeps its wait, its count and its
    // flag.
    EXPECT_EQ(state.candidates[0].retry_at, 500u);
    EXPECT_EQ(state.candidates[0].failures, 1u);
    EXPECT_EQ(state.candidates[1].retry_at, identityRetry);
    EXPECT_EQ(state.candidates[1].failures, 1u);
    EXPECT_EQ(state.candidates[1].flags, PELKO_PATH_FAILED_IDENTITY);
    EXPECT_EQ(state.candidates[2].retry_at, 0u);
    EXPECT_EQ(state.candidates[2].failures, 0u);
    EXPECT_EQ(state.hold_until, 90'000u);

    // A report for a key the planner does not have changes only the time.
    pelko_path_state before = state;
    ASSERT_EQ(report(state, 99, kWrongIdentity, 700, 3), PELKO_OK);
    // The one difference allowed is put into the copy, so the comparison covers all the other
    // bytes.
    before.now = 700;
    EXPECT_EQ(std::memcmp(&state, &before, sizeof state), 0);

    // The relay's outcomes move only the current path.
    ASSERT_EQ(report(state, 0, kConnected, 800, 0, 0, 2), PELKO_OK);
    EXPECT_EQ(state.current, 2u);
    // The relay connection lasted only 100 ms, yet the count of losses, which leads to a hold on
    // direct dialling, stays at 0.
    ASSERT_EQ(report(state, 0, kLost, 900, 0, 800, 2), PELKO_OK);
    EXPECT_EQ(state.current, 0u);
    EXPECT_EQ(state.losses, 0u);
}

} // namespace
