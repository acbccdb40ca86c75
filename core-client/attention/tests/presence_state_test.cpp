/*
 * Checks the mapping between the presence states and their raw texts in both directions, then its
 * use when a report is written as JSON. Parsing gives an empty optional for unknown text instead
 * of throwing.
 */
#include "core-client/attention/attention_records.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <unordered_set>

namespace pelko {
namespace {

using State = CorePresenceReport::State;

TEST(PresenceStateTest, EachRawTextGivesItsStateAndBack) {
    struct Case {
        std::string_view raw;
        State state;
    } cases[] = {{"active", State::active},
                 {"idle", State::idle},
                 {"locked", State::locked},
                 {"background", State::background}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(presenceStateFromRaw(c.raw), c.state);
        EXPECT_EQ(rawValue(c.state), c.raw);
        // The hash of a state must equal the hash of its raw text, not of its enum number.
        EXPECT_EQ(std::hash<State>{}(c.state), std::hash<std::string_view>{}(c.raw));
    }
}

TEST(PresenceStateTest, OnlyTheExactRawTextGivesAState) {
    // Case, surrounding spaces and the empty text all count: nothing is trimmed or folded before
    // the comparison.
    for (std::string_view raw :
         {"Active", "IDLE", "lockeD", " background", "background ", "", "away"}) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(presenceStateFromRaw(raw), std::nullopt);
    }
}

TEST(PresenceStateTest, AReportWritesItsStateAsRawText) {
    CorePresenceReport report;
    report.state = State::background;
    EXPECT_EQ(report.toJSON().at("state"), "background");
}

} // namespace
} // namespace pelko
