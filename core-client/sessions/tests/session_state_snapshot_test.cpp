/*
 * Checks that a session's state snapshot and the records inside it keep their JSON keys, values
 * and key order when read and written back. A snapshot has no object of its own: fromEnclosing()
 * picks its keys out of a larger object, and encodeInto() puts them into one the caller supplies.
 * The tests also fix which kinds of step are accepted and which differences count in equality and
 * in the hash of a step.
 */
#include "core-client/sessions/session_state_snapshot.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/json/testing/json_round_trip.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace pelko {
namespace {

using test_support::expectJsonRoundTrips;
using test_support::jsonRoundTrip;

// Read from its exact keys, each record writes the same keys back in its own order.
TEST(CoreSessionStateSnapshotRecords, ExactKeysComeBackUnchanged) {
    // The rows include values that a writer might drop or correct: a step number of -1, a count of
    // 3 beside a list of one child, and an "uncertain" that is false, not absent.
    expectJsonRoundTrips({
        {"step", jsonRoundTrip<CoreSessionStep>, R"({"number":-1,"kind":"tool","title":"t"})"},
        {"children", jsonRoundTrip<CoreSessionStateSnapshot::Children>,
         R"({"count":3,"children":[{"id":"c","name":"n","kind":"k","host":"h",)"
         R"("started_at":5,"uncertain":false}]})"},
        {"blocking request", jsonRoundTrip<CoreSessionBlockingRequest>,
         R"({"id":"i","kind":"k","source":"s","source_id":"si","source_name":"n",)"
         R"("source_host":"h"})"},
    });
}

TEST(CoreSessionStateSnapshotRecords, SnapshotKeysLiveInTheEnclosingObject) {
    auto enclosing = json::parse(R"({"session_state":"s","state_seq":1,"other":true})");
    auto snapshot = CoreSessionStateSnapshot::fromEnclosing(json::ObjectReader(enclosing));
    // ASSERT, because the snapshot is dereferenced right below.
    ASSERT_TRUE(snapshot.has_value());
    boost::json::object out;
    snapshot->encodeInto(out);
    // "other" belongs to the enclosing object and is not carried along.
    EXPECT_EQ(json::write(out), R"({"session_state":"s","state_seq":1})");
    auto children = json::parse(R"({"session_state":"s","state_seq":1,
        "waiting_subagents":{"count":3,"children":[]}})");
    auto waiting = CoreSessionStateSnapshot::fromEnclosing(json::ObjectReader(children));
    EXPECT_EQ(waiting->waitingSubagents->count, 3);
    EXPECT_TRUE(waiting->waitingSubagents->children.empty());
    CoreSessionRunningChild a{"c", "n", "k", "h", 1, std::nullopt};
    CoreSessionRunningChild b = a;
    // An unknown `uncertain` and a false one are different values.
    b.uncertain = false;
    EXPECT_NE(a, b);
}

} // namespace
} // namespace pelko

namespace pelko {
namespace {

using json::JsonErrorCase;
using test_support::expectJsonRefusal;

TEST(CoreSessionStateSnapshotRecords, StepKindsAreReadExactly) {
    for (const char* kind : {"command", "edit", "tool"}) {
        const std::string text =
            std::string(R"({"number":1,"kind":")") + kind + R"(","title":"t"})";
        EXPECT_EQ(test_support::jsonRoundTrip<CoreSessionStep>(text), text);
    }
    // Letter case, a trailing space and an empty text each make an unknown kind; nothing is
    // trimmed or folded.
    for (const char* kind : {"Command", "EDIT", "tool ", ""}) {
        expectJsonRefusal<CoreSessionStep>(std::string(R"({"number":1,"kind":")") + kind +
                                               R"(","title":"t"})",
                                           JsonErrorCase::invalidValue, "kind");
    }
}

TEST(CoreSessionStateSnapshotRecords, EqualityAndTheStepsHashCoverEveryField) {
    const auto read = [](std::string_view text) {
        auto value = json::parse(text);
        return CoreSessionStateSnapshot::fromEnclosing(json::ObjectReader(value));
    };
    // A count the list does not bear out is the host's and comes back as it was.
    const std::string waiting =
        R"({"session_state":"s","state_seq":1,"waiting_subagents":{"count":3,"children":[]}})";
    const auto snapshot = read(waiting);
    boost::json::object out;
    snapshot->encodeInto(out);
    EXPECT_EQ(json::write(out), waiting);
    // Snapshots that differ only in their sequence number are unequal.
    EXPECT_NE(read(R"({"session_state":"s","state_seq":1})"),
              read(R"({"session_state":"s","state_seq":2})"));

    const CoreSessionStep step{2, CoreSessionStep::Kind::edit, "Edit"};
    const std::hash<CoreSessionStep> hash;
    EXPECT_EQ(hash(step), hash(CoreSessionStep{2, CoreSessionStep::Kind::edit, "Edit"}));
    // Each of these differs from `step` in one field: the number, the kind, or the letter case of
    // the title.
    for (const auto& other : {CoreSessionStep{3, CoreSessionStep::Kind::edit, "Edit"},
                              CoreSessionStep{2, CoreSessionStep::Kind::tool, "Edit"},
                              CoreSessionStep{2, CoreSessionStep::Kind::edit, "edit"}}) {
        EXPECT_NE(step, other);
        // A hash may collide in general. For these three it must not, which shows that each field
        // goes into it.
        EXPECT_NE(hash(step), hash(other));
    }
}

} // namespace
} // namespace pelko
