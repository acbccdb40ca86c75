// The planner's candidate keys, its observation of gathered keys and a change of the network.
#include "core/errors/noise_error.h"
#include "core/reachability/core_candidate_endpoint.h"
#include "core/reachability/core_path_choice.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using Candidate = CorePathChoice::Candidate;

TEST(CorePathChoice, KeysFoldCapitalsAndTellPortsApart) {
    // FNV-1a 64 over "192.0.2.7", a zero byte and 7000 as two bytes.
    EXPECT_EQ(CorePathChoice::key("192.0.2.7", 7000), 0x086c524131f95ce5ULL);
    EXPECT_EQ(CorePathChoice::key("Office.LOCAL", 7443), CorePathChoice::key("office.local", 7443));
    EXPECT_EQ(CorePathChoice::key("office.local", 7443), 0xfb796da37b432c2cULL);
    EXPECT_NE(CorePathChoice::key("office.local", 7443), CorePathChoice::key("office.local", 7444));

    struct Case {
        const char* name;
        std::string address;
        std::uint16_t port;
        bool refused;
    } cases[] = {
        {"empty address", "", 1, true},
        {"port 0", "a", 0, true},
        {"253 bytes", std::string(253, 'a'), 1, false},
        {"254 bytes", std::string(254, 'a'), 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.refused)
            EXPECT_THROW(CorePathChoice::key(c.address, c.port), NoiseError);
        else
            EXPECT_GT(CorePathChoice::key(c.address, c.port), 1u);
    }
}

TEST(CorePathChoice, ObservingKeepsTheBackOffOfKnownKeysAndRefusesBadLists) {
    CorePathChoice choice;
    choice.setCandidates({Candidate{7, 9'000, 2, false}, Candidate{8, 70'000, 1, true}});

    EXPECT_FALSE(choice.observe({8, 7}, 1'000));
    ASSERT_EQ(choice.candidates().size(), 2u);
    EXPECT_EQ(choice.candidates()[0], (Candidate{8, 70'000, 1, true}));
    EXPECT_EQ(choice.candidates()[1], (Candidate{7, 9'000, 2, false}));

    // A new key is news; a key not gathered again is dropped with its back-off.
    EXPECT_TRUE(choice.observe({9, 7}, 1'000));
    EXPECT_EQ(choice.candidates()[0], (Candidate{9, 0, 0, false}));
    EXPECT_EQ(choice.candidates().size(), 2u);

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
        EXPECT_THROW(choice.observe(c.keys, c.now), NoiseError);
        EXPECT_EQ(choice.candidates()[0].key, 9u);
    }
}

TEST(CorePathChoice, ANetworkChangeMakesEveryCandidateButAWrongKeyDueNow) {
    CorePathChoice choice;
    choice.setCandidates(
        {Candidate{7, 9'000, 2, false}, Candidate{8, 70'000, 1, true}, Candidate{9, 0, 0, false}});
    choice.networkChanged(5'000);
    EXPECT_EQ(choice.candidates()[0].retryAt, 5'000u);
    EXPECT_EQ(choice.candidates()[0].failures, 2u);
    EXPECT_EQ(choice.candidates()[1].retryAt, 70'000u);
    EXPECT_EQ(choice.candidates()[2].retryAt, 0u);
    EXPECT_THROW(choice.networkChanged(4'999), NoiseError);
}

TEST(CoreCandidateEndpoint, RawTextsAreWholeAndCaseSensitive) {
    using Source = CoreCandidateEndpoint::Source;
    using Interface = CoreCandidateEndpoint::Interface;
    EXPECT_EQ(CoreCandidateEndpoint::sourceFrom("peer_profile"), Source::peerProfile);
    EXPECT_EQ(CoreCandidateEndpoint::rawValue(Source::peerProfile), "peer_profile");
    EXPECT_EQ(CoreCandidateEndpoint::interfaceFrom("thunderbolt"), Interface::thunderbolt);
    EXPECT_EQ(CoreCandidateEndpoint::rawValue(Interface::loopback), "loopback");
    for (const char* raw : {"peerProfile", "Relay", "relay ", ""})
        EXPECT_FALSE(CoreCandidateEndpoint::sourceFrom(raw).has_value()) << raw;
    for (const char* raw : {"WiFi", "wi-fi", ""})
        EXPECT_FALSE(CoreCandidateEndpoint::interfaceFrom(raw).has_value()) << raw;
}

} // namespace
} // namespace pelko
