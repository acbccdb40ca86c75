// The planner's face: candidate keys, observation of sightings, plans, reports and the views of
// its state.
#include "core/base/testing/error_case.h"
#include "core/errors/noise_error.h"
#include "core/reachability/core_candidate_endpoint.h"
#include "core/reachability/core_path_choice.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using test_support::errorCaseOf;
using Candidate = CorePathChoice::Candidate;
using Seen = CorePathChoice::Seen;
using CorePathChoiceSource = CorePathChoice::Source;
using CorePathChoiceInterface = CorePathChoice::Interface;
using Path = CorePathChoice::Path;
using Outcome = CorePathChoice::Outcome;

// Sightings of discovered ethernet addresses, which keep their order.
std::vector<Seen> seen(std::vector<std::uint64_t> keys) {
    std::vector<Seen> out;
    for (auto key : keys)
        out.push_back(
            Seen{key, CorePathChoiceSource::discovered, CorePathChoiceInterface::ethernet});
    return out;
}

// A planner holding these candidates, as a race would have left them.
CorePathChoice holding(const std::vector<Candidate>& candidates) {
    // Entries go straight into the native array without passing through `observe`, which is how a
    // test can start with back-off already in place. The list must not be longer than `capacity`.
    CorePathChoice choice;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        // The closing 1 and 2 are the raw numbers of a discovered source and an ethernet
        // interface, the same pair that `seen` gives its sightings.
        choice.state.candidates[i] =
            pelko_path_candidate{c.key,
                                 c.retryAt,
                                 c.failures,
                                 (c.failedIdentity ? PELKO_PATH_FAILED_IDENTITY : 0u) |
                                     (c.proven ? PELKO_PATH_PROVEN : 0u),
                                 1,
                                 2};
    }
    // The planner counts on this number, not on the array's contents, to know how many entries are
    // in use.
    choice.state.count = static_cast<std::uint32_t>(candidates.size());
    return choice;
}

TEST(CorePathChoice, KeysFoldCapitalsAndTellPortsApart) {
    // FNV-1a 64 over "192.0.2.7", a zero byte and 7000 as two bytes.
    EXPECT_EQ(CorePathChoice::key("192.0.2.7", 7000), 0x086c524131f95ce5ULL);
    EXPECT_EQ(CorePathChoice::key("Office.LOCAL", 7443), CorePathChoice::key("office.local", 7443));
    EXPECT_EQ(CorePathChoice::key("office.local", 7443), 0xfb796da37b432c2cULL);
    EXPECT_NE(CorePathChoice::key("office.local", 7443), CorePathChoice::key("office.local", 7444));

    // The address rows stand on the limit itself: 253 bytes is the longest accepted address, 254
    // the first refused one.
    struct Case {
        const char* name;
        std::string address;
        std::uint32_t port;
        bool refused;
    } cases[] = {
        {"empty address", "", 1, true},
        {"port 0", "a", 0, true},
        {"port 65,536", "a", 65536, true},
        {"253 bytes", std::string(253, 'a'), 1, false},
        {"254 bytes", std::string(254, 'a'), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Hashes of 0 and 1 both become 1, so a key above 1 shows that an accepted address kept
        // its own hash.
        if (c.refused)
            EXPECT_THROW(CorePathChoice::key(c.address, c.port), NoiseError);
        else
            EXPECT_GT(CorePathChoice::key(c.address, c.port), 1u);
    }
}

TEST(CorePathChoice, ObservingKeepsTheBackOffOfKnownKeysAndRefusesBadLists) {
    // Key 7 rests until 9'000 after two failures; key 8 rests until 70'000 because it showed
    // another host's identity. Both times lie after the 1'000 used below, so losing them would
    // make a candidate due too early.
    CorePathChoice choice = holding({Candidate{7, 9'000, 2, false}, Candidate{8, 70'000, 1, true}});

    // No key is new, hence false, yet the candidates take the order of the new list: 8 now comes
    // before 7, each with its own back-off.
    EXPECT_FALSE(choice.observe(seen({8, 7}), false, 1'000));
    ASSERT_EQ(choice.candidates().size(), 2u);
    EXPECT_EQ(choice.candidates()[0], (Candidate{8, 70'000, 1, true}));
    EXPECT_EQ(choice.candidates()[1], (Candidate{7, 9'000, 2, false}));

    // A new key is news; a key not gathered again is dropped with its back-off.
    EXPECT_TRUE(choice.observe(seen({9, 7}), false, 1'000));
    EXPECT_EQ(choice.candidates()[0], (Candidate{9, 0, 0, false}));
    EXPECT_EQ(choice.candidates().size(), 2u);

    // Each row breaks one rule. Nine keys are one more than the planner keeps, and 999 is one
    // millisecond before the time already observed.
    struct Case {
        const char* name;
        std::vector<std::uint64_t> keys;
        std::uint64_t now;
    } refused[] = {
        {"a key twice", {7, 7}, 1'000},
        {"key 0", {0}, 1'000},
        {"nine keys", {1, 2, 3, 4, 5, 6, 7, 8, 9}, 1'000},
        {"time going back", {7}, 999},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(choice.observe(seen(c.keys), false, c.now), NoiseError);
        // A list applied halfway would show here: {7, 7} would have put 7 in front instead of 9.
        EXPECT_EQ(choice.candidates()[0].key, 9u);
    }
}

TEST(CorePathChoice, ANetworkChangeMakesEveryCandidateButAWrongKeyDueNow) {
    // One candidate rests after ordinary failures, one showed a wrong identity, and one is due
    // already.
    CorePathChoice choice = holding(
        {Candidate{7, 9'000, 2, false}, Candidate{8, 70'000, 1, true}, Candidate{9, 0, 0, false}});
    choice.networkChanged(5'000);
    // The rest is cut short from 9'000 to the time of the change.
    EXPECT_EQ(choice.candidates()[0].retryAt, 5'000u);
    // The count restarts, so the next failure backs off from its first step again.
    EXPECT_EQ(choice.candidates()[0].failures, 1u);
    EXPECT_EQ(choice.candidates()[1].retryAt, 70'000u);
    // A candidate that was due before the change keeps its time; 0 is not raised to 5'000.
    EXPECT_EQ(choice.candidates()[2].retryAt, 0u);
    // The change itself moved the planner's clock to 5'000, so an earlier time is refused.
    EXPECT_THROW(choice.networkChanged(4'999), NoiseError);
}

TEST(CorePathChoice, PlansReportsAndViewsCrossTheBoundaryWhole) {
    // The plans expected below are built on these native values: 150 is the relay delay of the
    // first one.
    EXPECT_EQ(CorePathChoice::refreshMilliseconds(), 3'000u);
    EXPECT_EQ(CorePathChoice::relayDelayMilliseconds(), 150u);
    CorePathChoice choice;
    EXPECT_EQ(choice.current(), Path::none);
    EXPECT_TRUE(choice.candidates().empty());
    EXPECT_TRUE(choice.observe(
        {Seen{3, CorePathChoiceSource::invitation, CorePathChoiceInterface::wifi},
         Seen{4, CorePathChoiceSource::peerProfile, CorePathChoiceInterface::loopback}},
        true, 100));
    // The loopback candidate goes ahead of the wifi one although it was sighted second. The raw
    // source and interface numbers must have travelled with their key.
    EXPECT_EQ(choice.state.candidates[0].key, 4u);
    EXPECT_EQ(choice.state.candidates[0].source, 2u);
    EXPECT_EQ(choice.state.candidates[0].interface_kind, 4u);
    EXPECT_EQ(choice.state.candidates[1].source, 0u);
    EXPECT_EQ(choice.state.candidates[1].interface_kind, 1u);

    // Both candidates are due and untried, so both are dialled 50 ms apart, the relay follows
    // after its 150 ms delay, and there is nothing to wake up for.
    EXPECT_EQ(choice.plan(100, false), (CorePathChoice::Plan{{4, 3}, true, 150, 50, std::nullopt}));
    choice.report(4, Path::direct, Outcome::connected, 0, 200, 0);
    EXPECT_EQ(choice.current(), Path::direct);
    EXPECT_EQ(choice.currentDirectKey(), 4u);
    EXPECT_EQ(choice.candidates()[0], (Candidate{4, 0, 0, false, true}));
    choice.report(3, Path::direct, Outcome::wrongIdentity, 0, 200, 0);
    // A wrong identity rests the candidate for 30'000 ms from the report at 200, so it is due
    // again at 30'200.
    EXPECT_EQ(choice.candidates()[1], (Candidate{3, 200 + 30'000, 1, true, false}));
    // Direct-only planning leaves the relay out even though `observe` allowed it. Key 3 is still
    // resting, so only 4 is dialled and the wake time is the 30'200 from above.
    EXPECT_EQ(choice.plan(300, true), (CorePathChoice::Plan{{4}, false, 0, 50, 30'200}));

    // Two short-lived connections hold direct dialling; the view ends with the hold.
    choice.report(4, Path::direct, Outcome::lost, 200, 1'000, 0);
    EXPECT_EQ(choice.current(), Path::none);
    EXPECT_EQ(choice.currentDirectKey(), std::nullopt);
    choice.report(4, Path::direct, Outcome::connected, 0, 1'000, 0);
    // The first connection lasted from 200 to 1'000 and this one from 1'000 to 2'000. The hold
    // then runs 15'000 ms from the second loss, which gives 17'000.
    choice.report(4, Path::direct, Outcome::lost, 1'000, 2'000, 0);
    EXPECT_EQ(choice.holdUntil(), 17'000u);
    // The relay has no candidate key and is reported as 0. The report comes exactly at the end of
    // the hold, which no longer lies after the planner's time, so the view is empty.
    choice.report(0, Path::relay, Outcome::connected, 0, 17'000, 0);
    EXPECT_EQ(choice.current(), Path::relay);
    EXPECT_EQ(choice.holdUntil(), std::nullopt);

    // Refusals arrive as `malformed` and change nothing.
    const CorePathChoice before = choice;
    // The last report set the clock to 17'000, so planning one millisecond earlier is refused.
    EXPECT_EQ(errorCaseOf<NoiseError>([&] { choice.plan(16'999, false); }),
              NoiseError::Case::malformed);
    // 20'000 is a valid time here and in the next call, so what is refused is the missing path and
    // then the ninth key.
    EXPECT_EQ(
        errorCaseOf<NoiseError>([&] { choice.report(4, Path::none, Outcome::lost, 0, 20'000, 0); }),
        NoiseError::Case::malformed);
    EXPECT_EQ(errorCaseOf<NoiseError>([&] {
                  choice.observe(seen({1, 2, 3, 4, 5, 6, 7, 8, 9}), false, 20'000);
              }),
              NoiseError::Case::malformed);
    EXPECT_TRUE(choice == before);
}

TEST(CoreCandidateEndpoint, RawTextsAreWholeAndCaseSensitive) {
    using CorePathChoiceSource = CoreCandidateEndpoint::Source;
    using CorePathChoiceInterface = CoreCandidateEndpoint::Interface;
    EXPECT_EQ(CoreCandidateEndpoint::sourceFrom("peer_profile"), CorePathChoiceSource::peerProfile);
    EXPECT_EQ(CoreCandidateEndpoint::rawValue(CorePathChoiceSource::peerProfile), "peer_profile");
    EXPECT_EQ(CoreCandidateEndpoint::interfaceFrom("thunderbolt"),
              CorePathChoiceInterface::thunderbolt);
    EXPECT_EQ(CoreCandidateEndpoint::rawValue(CorePathChoiceInterface::loopback), "loopback");
    // "peerProfile" is the enumerator's spelling, not its raw text, and "relay " shows that
    // trailing space is not trimmed.
    for (const char* raw : {"peerProfile", "Relay", "relay ", ""})
        EXPECT_FALSE(CoreCandidateEndpoint::sourceFrom(raw).has_value()) << raw;
    for (const char* raw : {"WiFi", "wi-fi", ""})
        EXPECT_FALSE(CoreCandidateEndpoint::interfaceFrom(raw).has_value()) << raw;
}

} // namespace
} // namespace pelko
