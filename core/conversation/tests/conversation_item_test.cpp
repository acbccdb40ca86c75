/*
 * Pins down how conversation values are derived from their raw fields: diff text split into typed
 * lines, flags computed from kind and name, times from milliseconds, and enums and words from raw
 * numbers. The inputs sit mostly at the edges, where a small change in parsing or in a table's
 * length would show. Equality is tested too, by changing one field of a copy at a time.
 */
#include "core/conversation/core_conversation_item.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Kind = CoreDiffLine::Kind;

// A nullopt diff and an empty one can both be passed, and both must give no lines.
std::vector<CoreDiffLine> linesOf(std::optional<std::string> diff) {
    CoreConversationItem item;
    item.kind = CoreConversationItemKind::fileEdit;
    item.diff = std::move(diff);
    return item.diffLines();
}

TEST(CoreConversationItemDiffLines, Cases) {
    // A file header needs its blank: "--- " is a file line with an empty name, while "---x" is a
    // removed line that loses one minus sign and keeps "--x". Text that comes with no header or
    // mark becomes a note. A final line feed ends the last line and adds no empty one, so "\n\n"
    // gives two notes, not three.
    const struct {
        const char* what;
        std::optional<std::string> diff;
        std::vector<CoreDiffLine> lines;
    } rows[] = {
        {"six lines",
         "--- a/main.c\n+++ b/main.c\n@@ -1,2 +1,2 @@\n-old\n+new\n same\n",
         {{Kind::file, "a/main.c"},
          {Kind::file, "b/main.c"},
          {Kind::hunk, "@@ -1,2 +1,2 @@"},
          {Kind::removed, "old"},
          {Kind::added, "new"},
          {Kind::context, "same"}}},
        {"three notes, the middle empty",
         "first\n\nlast",
         {{Kind::note, "first"}, {Kind::note, ""}, {Kind::note, "last"}}},
        {"three minus signs and a letter", "---x", {{Kind::removed, "--x"}}},
        {"three minus signs and a blank", "--- ", {{Kind::file, ""}}},
        {"only line feeds keep their empty pieces but the last",
         "\n\n",
         {{Kind::note, ""}, {Kind::note, ""}}},
        // A mark followed by a combining accent is another character than the mark.
        {"a mark joined to an accent",
         "-\xcc\x81x\n+\xcc\x81y",
         {{Kind::note, "-\xcc\x81x"}, {Kind::note, "+\xcc\x81y"}}},
        {"a header joined to an accent", "--- \xcc\x81x", {{Kind::removed, "-- \xcc\x81x"}}},
        {"an empty diff", std::string(), {}},
        {"no diff", std::nullopt, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(linesOf(row.diff), row.lines);
    }
}

TEST(CoreConversationItem, DerivedProperties) {
    CoreConversationItem notify;
    // isNotify() needs both the status kind and the name "notify"; the copy below keeps the name,
    // changes the kind and must fail.
    notify.kind = CoreConversationItemKind::status;
    notify.name = "notify";
    EXPECT_TRUE(notify.isNotify());
    EXPECT_FALSE(notify.isAccountSwitch());
    auto message = notify;
    message.kind = CoreConversationItemKind::message;
    EXPECT_FALSE(message.isNotify());
    auto switched = notify;
    switched.name = "account_switched";
    EXPECT_TRUE(switched.isAccountSwitch());
    // Equality reaches the fields that change after the item is made.
    auto later = notify;
    // A default notice still differs from none, because an optional that holds a value never
    // equals an empty one.
    later.providerNotice = CoreProviderNotice{};
    EXPECT_NE(later, notify);

    CoreApprovalRisk risk{CoreApprovalRisk::Level::destructive, "removes files", "rm"};
    EXPECT_TRUE(risk.isDestructive());
    EXPECT_EQ(CoreApprovalRisk::levelFromRaw("destructive"), CoreApprovalRisk::Level::destructive);
    // Raw levels are matched with their exact case, so a capital letter gives no level.
    EXPECT_EQ(CoreApprovalRisk::levelFromRaw("Destructive"), std::nullopt);
}

TEST(CoreConversationTurn, RunningSinceAndTimes) {
    CoreConversationTurn turn;
    turn.startedAt = CoreConversationTurn::date(1500);
    // A start time alone is not enough; the turn must also be active.
    EXPECT_EQ(turn.runningSince(), std::nullopt);
    turn.isActive = true;
    EXPECT_EQ(turn.runningSince(), turn.startedAt);

    // Zero and negative times mean that no time is known, so they do not turn into a date at or
    // before 1970.
    EXPECT_EQ(CoreConversationTurn::date(0), std::nullopt);
    EXPECT_EQ(CoreConversationTurn::date(-5), std::nullopt);
    // ASSERT stops the test here if there is no value, because the next line dereferences it.
    ASSERT_TRUE(CoreConversationTurn::date(1500));
    // The raw time is in milliseconds: 1500 becomes 1.5 seconds.
    EXPECT_DOUBLE_EQ(CoreConversationTurn::date(1500)->unixSeconds(), 1.5);
}

TEST(CoreConversationValues, RawValuesPastTheLastCaseAreNone) {
    // Most checks here come in pairs, the last raw value with a meaning and the first without: 12
    // is control, 13 is nothing. Adding a case to one of these enums moves its pair.
    EXPECT_EQ(itemKindFromRaw(12), CoreConversationItemKind::control);
    EXPECT_EQ(itemKindFromRaw(13), std::nullopt);
    EXPECT_EQ(requestOutcomeFromRaw(4), CoreRequestOutcome::closed);
    EXPECT_EQ(requestOutcomeFromRaw(5), std::nullopt);
    EXPECT_EQ(stepStateFromRaw(5), CoreStepState::waiting);
    EXPECT_EQ(stepStateFromRaw(6), std::nullopt);
    EXPECT_EQ(requestStateFromRaw(5), CoreRequestState::closed);
    EXPECT_EQ(requestStateFromRaw(6), std::nullopt);
    EXPECT_EQ(CoreConversationWords::provider(4), "terminal");
    EXPECT_EQ(CoreConversationWords::provider(5), std::nullopt);
    EXPECT_EQ(CoreConversationWords::toolStatus(6), "unknown");
    EXPECT_EQ(CoreConversationWords::phase(5), "stopping");
    EXPECT_EQ(CoreConversationWords::phase(6), "uncertain");
    EXPECT_EQ(CoreConversationWords::phase(7), std::nullopt);
    EXPECT_EQ(CoreConversationWords::origin(1), "background");
    EXPECT_EQ(CoreConversationWords::role(2), std::nullopt);
}

TEST(CoreConversationSnapshot, EqualityComparesEveryField) {
    CoreConversationSnapshot a;
    a.cursor = 3;
    auto b = a;
    EXPECT_EQ(a, b);
    b.hasPartialRecord = true;
    EXPECT_NE(a, b);
    // Starting again from a copy leaves pending as the single difference, so the flag set above
    // cannot hide a comparison that skips it.
    b = a;
    b.pending.push_back(CoreConversationItem{});
    EXPECT_NE(a, b);
}

} // namespace
} // namespace pelko
