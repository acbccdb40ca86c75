/*
 * Tests how successive lists of attention items become notices and what those notices say.
 * CoreAttentionDiff keeps state between calls: the first list is a baseline, and later ones are
 * compared with the list before and with the highest id seen so far. The other tests cover the
 * label, built from the item or its session, and the body, which is the summary or a text looked
 * up in the installed strings table.
 */
#include "core-client/protocol/attention_notices.h"
#include "core-client/protocol/tests/test_support.h"
#include "core/platform/strings_table.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using Delivery = LocalCoreAttention::Delivery;
using Kind = LocalCoreAttention::Kind;
using test_support::target;

LocalCoreAttention item(std::uint64_t id, std::uint64_t sequence,
                        std::optional<Delivery> delivery = std::nullopt) {
    LocalCoreAttention a;
    a.id = id;
    a.sequence = sequence;
    // The session digit is the last digit of the id, so ids 5 to 9 get different targets, while id
    // 20 gets session digit 0.
    a.target = target('a', static_cast<char>('0' + id % 10), '1');
    a.kind = Kind::question;
    a.delivery = delivery;
    a.provider = "claude";
    a.project = "/work/app";
    return a;
}

// Keeps the order of the notices, so comparing ids also tests how the diff sorted them.
std::vector<std::uint64_t> idsOf(const std::vector<CoreAttentionNotice>& notices) {
    std::vector<std::uint64_t> ids;
    for (const auto& n : notices)
        ids.push_back(n.id);
    return ids;
}

// The steps run against one diff object, and each expectation depends on the lists before it.
// Moving, adding or removing a step changes what the later ones must report.
TEST(AttentionDiffTest, ReportsNewClearedAndUpgradedItemsAgainstThePreviousList) {
    using Ids = std::vector<std::uint64_t>;
    struct Step {
        const char* why;
        std::vector<LocalCoreAttention> list;
        Ids fresh;
        Ids cleared;
        Ids upgraded;
    } steps[] = {
        {"the first list is the baseline", {item(5, 1, Delivery::quiet), item(6, 2)}, {}, {}, {}},
        {"the same list again", {item(5, 1, Delivery::quiet), item(6, 2)}, {}, {}, {}},
        // New items by sequence, equal sequences keeping list order; a loud new item is only new.
        {"new items",
         {item(9, 7, Delivery::loud), item(5, 1, Delivery::quiet), item(6, 2), item(8, 3),
          item(7, 7)},
         {8, 9, 7},
         {},
         {}},
        {"quiet turns loud once", {item(5, 1, Delivery::loud), item(6, 2)}, {}, {7, 8, 9}, {5}},
        {"still loud", {item(5, 1, Delivery::loud), item(6, 2)}, {}, {}, {}},
        {"no delivery", {item(5, 1), item(6, 2, Delivery::pending)}, {}, {}, {}},
        // 5 was not routed in the list before, so it is no upgrade; 6 was pending.
        {"loud after no delivery",
         {item(5, 1, Delivery::loud), item(6, 2, Delivery::loud)},
         {},
         {},
         {6}},
        // A returning id is not above the high-water mark: never new again.
        {"gone and back", {item(8, 9)}, {}, {5, 6}, {}},
        {"empty", {}, {}, {8}, {}},
    };
    CoreAttentionDiff diff;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.why);
        auto change = diff.apply(step.list, {}, "Studio");
        // In the "new items" step the list order is 9, 5, 6, 8, 7. Item 8 has sequence 3 and comes
        // first; 9 and 7 share sequence 7 and stay as listed, which gives 8, 9, 7.
        EXPECT_EQ(idsOf(change.newItems), step.fresh);
        // Cleared ids are expected in ascending order, not list order: 9, 8 and 7 vanish together
        // and are reported as 7, 8, 9.
        EXPECT_EQ(change.cleared, step.cleared);
        EXPECT_EQ(idsOf(change.upgraded), step.upgraded);
    }
    // The mark remains at 9 although the last list was empty, which is why an id that has gone and
    // comes back is not new.
    EXPECT_EQ(diff.highWater, 9u);
    // After a reset the next list is a baseline again, so item 20 causes no change even though its
    // id was never seen.
    diff.reset();
    EXPECT_EQ(diff.apply({item(20, 1)}, {}, "Studio"), CoreAttentionDiff::Change::none());
}

TEST(AttentionDiffTest, NoticesCarryTheItemAndItsLabel) {
    CoreAttentionDiff diff;
    // An empty list also counts as the baseline. Without this call the item below would be in the
    // first list and would not be reported.
    diff.apply({}, {}, "Studio");
    auto quiet = item(3, 1, Delivery::quiet);
    quiet.summary = "Which branch?";
    quiet.timeSensitive = true;
    auto change = diff.apply({quiet}, {}, "Studio");
    ASSERT_EQ(change.newItems.size(), 1u);
    const CoreAttentionNotice expected{3,
                                       quiet.target,
                                       Kind::question,
                                       "claude \u00B7 app @ Studio",
                                       Delivery::quiet,
                                       "Which branch?",
                                       true};
    EXPECT_EQ(change.newItems[0], expected);
    EXPECT_EQ(change.newItems[0].title(), "claude \u00B7 app @ Studio");
}

TEST(AttentionNoticeTest, TheLabelNamesAgentProjectAndHost) {
    LocalCoreSession session;
    // Both session values are paths, so the label has to reduce them to their last part; the
    // project also ends in a slash, which must not leave an empty name.
    session.provider = "/usr/local/bin/codex";
    session.project = "/home/me/site/";
    auto bare = item(1, 1);
    bare.provider.reset();
    bare.project.reset();
    // This item has a provider but no project. The expected label takes both words from the
    // session, "codex" and "site", so the item's "claude" is not mixed with the session's project.
    auto providerOnly = bare;
    providerOnly.provider = "claude";
    auto slashProject = item(1, 1);
    // A path of slashes has no last part to show, so the label keeps "/" itself.
    slashProject.project = "/";
    struct Case {
        const char* why;
        LocalCoreAttention item;
        const LocalCoreSession* session;
        std::string label;
    } cases[] = {
        {"item's own words", item(1, 1), &session, "claude \u00B7 app @ Mac"},
        {"the session's", providerOnly, &session, "codex \u00B7 site @ Mac"},
        {"a project of slashes alone", slashProject, nullptr, "claude \u00B7 / @ Mac"},
        {"nothing known", bare, nullptr, "A session on Mac"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(CoreAttentionNotice::label(c.item, c.session, "Mac"), c.label);
    }
    EXPECT_EQ(CoreAttentionNotice::label(bare, "Mac"), "A session on Mac");
}

TEST(AttentionNoticeTest, BodiesAreLookedUpByKey) {
    auto table = std::make_shared<platform::MemoryStringsTable>();
    // Installs the test's own table for the length of the test. It starts empty, so the first body
    // read for each kind has to fall back to the built-in English text.
    platform::ScopedStringsTable scoped(table);
    struct Case {
        Kind kind;
        std::optional<std::string> summary;
        const char* key;
        std::string text;
    } cases[] = {
        {Kind::question, std::nullopt, "g.0aac91c4a17c238be805",
         "Asked a question. Open Pelko to answer it."},
        {Kind::approval, std::nullopt, "g.d27c65a6666192d122b0",
         "Needs approval. Open Pelko to review the request."},
        {Kind::failed, std::nullopt, "g.9f56c81b8a0433ec91cb",
         "Failed. Open Pelko to inspect the session."},
        {Kind::finished, std::nullopt, "g.e65791f30c9ee11a9d61", "Finished its turn."},
        {Kind::notify, std::nullopt, "g.4d3864af493d7930a1f0", "Needs Attention"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        CoreAttentionNotice notice;
        notice.kind = c.kind;
        EXPECT_EQ(notice.body(), c.text);
        // The translation is added after the notice has already given its body once. The second
        // read must return the new text, so the lookup has to happen on each call and not be
        // stored in the notice.
        table->set(c.key, std::string("translated ") + c.key);
        EXPECT_EQ(notice.body(), std::string("translated ") + c.key);
    }
    CoreAttentionNotice summarised;
    // A summary replaces the looked-up text altogether.
    summarised.summary = "Deploy finished";
    EXPECT_EQ(summarised.body(), "Deploy finished");
}

} // namespace
} // namespace pelko
