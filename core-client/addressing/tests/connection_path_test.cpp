// The connection path's raw texts and its equality.
#include "core-client/addressing/connection_path.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using Kind = CoreConnectionPath::Kind;
using State = CorePathCandidateState;

TEST(ConnectionPath, RawTextsAreTheOnlyExternalForm) {
    struct Case {
        const char* raw;
        std::optional<State> state;
    } states[] = {
        {"in_use", State::inUse},       {"ready", State::ready}, {"waiting", State::waiting},
        {"wrong_key", State::wrongKey}, {"inUse", std::nullopt}, {"IN_USE", std::nullopt},
        {"in_use ", std::nullopt},      {"", std::nullopt},
    };
    for (const auto& c : states) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(corePathCandidateState(c.raw), c.state);
        if (c.state) {
            EXPECT_EQ(rawValue(*c.state), c.raw);
            EXPECT_EQ(std::hash<State>{}(*c.state), std::hash<std::string_view>{}(c.raw));
        }
    }
    for (const char* raw : {"local", "direct", "relay", "none"}) {
        auto kind = CoreConnectionPath::kindFrom(raw);
        ASSERT_TRUE(kind.has_value()) << raw;
        EXPECT_EQ(CoreConnectionPath::rawValue(*kind), raw);
        EXPECT_EQ(std::hash<Kind>{}(*kind), std::hash<std::string_view>{}(raw));
    }
    EXPECT_FALSE(CoreConnectionPath::kindFrom("Local").has_value());
    EXPECT_FALSE(CoreConnectionPath::kindFrom("").has_value());
}

TEST(ConnectionPath, EqualityTakesEveryFieldAndTheCandidatesInOrder) {
    using Candidate = CoreConnectionPath::Candidate;
    const Candidate a{CoreNetworkEndpoint("192.0.2.7", 7000),
                      CoreCandidateEndpoint::Source::discovered,
                      CoreCandidateEndpoint::Interface::wifi,
                      "en0",
                      State::ready,
                      std::nullopt};
    Candidate b = a;
    b.endpoint = CoreNetworkEndpoint("192.0.2.8", 7000);
    Candidate waiting = a;
    waiting.state = State::waiting;
    waiting.retryInMilliseconds = 0;

    const CoreConnectionPath path{Kind::direct, a.endpoint, 12, false, {a, b}, std::nullopt};
    CoreConnectionPath swapped = path;
    swapped.candidates = {b, a};
    CoreConnectionPath held = path;
    held.directHeldMilliseconds = 15'000;

    EXPECT_EQ(path, (CoreConnectionPath{Kind::direct, a.endpoint, 12, false, {a, b}, {}}));
    EXPECT_NE(path, swapped);
    EXPECT_NE(path, held);
    EXPECT_NE(a, waiting);
    waiting.state = State::ready;
    EXPECT_NE(a, waiting); // a retry of 0 is not an absent one
}

} // namespace
} // namespace pelko
