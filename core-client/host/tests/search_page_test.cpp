/*
 * Checks how a page of search hits is decoded from JSON, and how a hit's match ranges are filtered
 * against its snippet. The failing rows each spoil one field of an otherwise valid hit, so a
 * missing throw points at that field. Ranges are byte offsets with an exclusive end, and
 * matchRanges() returns just those that can be cut out of the snippet without splitting a
 * character.
 */
#include "core-client/host/search_page.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

// Builds a valid hit for the tests to alter. The range 9 to 15 covers "needle" in the default
// snippet: "find the " takes bytes 0 to 8. Identities are 32 hex digits.
boost::json::object hit(std::string snippet = "find the needle") {
    return {{"target",
             {{"host", std::string(32, 'a')},
              {"session", std::string(32, 'b')},
              {"incarnation", std::string(32, 'c')}}},
            {"item", "i1"},
            {"role", "agent"},
            {"sequence", 7},
            {"snippet", snippet},
            {"ranges", boost::json::array{{{"start", 9}, {"end", 15}}}},
            {"provider", "claude"},
            {"project", "/p"}};
}

TEST(SearchPageTest, APageDecodesItsHits) {
    auto page = CoreSearchPage::fromJSON(
        boost::json::object{{"ok", true}, {"hits", boost::json::array{hit()}}, {"next_after", 9}});
    ASSERT_EQ(page.hits.size(), 1u);
    const auto& h = page.hits[0];
    EXPECT_EQ(h.target.host, CoreIdentity::fromHex(std::string(32, 'a')));
    EXPECT_EQ(h.role, CoreSearchHit::Role::agent);
    // The hit carries no turn, which is allowed and leaves the field empty, unlike a missing
    // sequence below.
    EXPECT_FALSE(h.turnID);
    EXPECT_EQ(h.ranges, (std::vector<CoreSearchHit::Match>{{9, 15}}));
    EXPECT_EQ(page.nextAfter, 9u);

    // An empty list is a valid page, and without next_after there is no position to go on from.
    auto last = CoreSearchPage::fromJSON(boost::json::object{{"hits", boost::json::array{}}});
    EXPECT_TRUE(last.hits.empty());
    EXPECT_FALSE(last.nextAfter);

    struct Row {
        const char* why;
        boost::json::object changed;
    } rows[] = {
        {"no ranges",
         [] {
             // The lambda is called on the spot, so each row holds its own altered copy of the
             // hit.
             auto o = hit();
             o.erase("ranges");
             return o;
         }()},
        {"a role of the system",
         [] {
             auto o = hit();
             o["role"] = "system";
             return o;
         }()},
        {"a short session",
         [] {
             auto o = hit();
             // Two valid hex digits, but far from the 32 an identity needs.
             o["target"].as_object()["session"] = "bb";
             return o;
         }()},
        {"no sequence",
         [] {
             auto o = hit();
             o.erase("sequence");
             return o;
         }()},
    };
    for (const auto& row : rows)
        EXPECT_ANY_THROW(CoreSearchPage::fromJSON(
            boost::json::object{{"hits", boost::json::array{row.changed}}}))
            << row.why;
    // A page must have its list of hits: leaving the key out is refused, while an empty list is
    // not.
    EXPECT_ANY_THROW(CoreSearchPage::fromJSON(boost::json::object{{"next_after", 1}}));
}

TEST(SearchPageTest, MatchRangesKeepOnlyMatchesOnCharacterBoundaries) {
    using Range = CoreSearchHit::TextRange;
    // "é" as two bytes, then "e" with a combining accent (one character of three bytes).
    const std::string snippet = "a\u00e9b e\u0301c";
    // The snippet's bytes are: a at 0, é at 1 and 2, b at 3, the space at 4, e at 5, its accent at
    // 6 and 7, c at 8, nine in all. Offsets are signed so that a negative start can be tried.
    struct Row {
        const char* why;
        std::int64_t start, end;
        std::optional<Range> kept;
    } rows[] = {
        {"the whole snippet", 0, static_cast<std::int64_t>(snippet.size()),
         Range{0, snippet.size()}},
        {"the two-byte character", 1, 3, Range{1, 3}},
        {"start equal to end", 2, 2, std::nullopt},
        {"start after end", 3, 1, std::nullopt},
        {"a negative start", -1, 2, std::nullopt},
        {"an end beyond the snippet", 0, static_cast<std::int64_t>(snippet.size()) + 1,
         std::nullopt},
        {"inside a two-byte character", 2, 4, std::nullopt},
        {"between a letter and its accent", 5, 6, std::nullopt},
        {"the accented letter whole", 5, 8, Range{5, 8}},
    };
    CoreSearchHit h;
    h.snippet = snippet;
    std::vector<Range> expected;
    for (const auto& row : rows) {
        h.ranges = {{row.start, row.end}};
        auto kept = h.matchRanges();
        EXPECT_EQ(kept.empty(), !row.kept) << row.why;
        // A failed EXPECT does not end the test, so this guards against reading the first element
        // of an empty result.
        if (row.kept && !kept.empty()) {
            EXPECT_EQ(kept[0], *row.kept) << row.why;
        }
        if (row.kept)
            expected.push_back(*row.kept);
    }
    // Now all rows go in together. The kept ranges are 0 to 9, 1 to 3 and 5 to 8: overlapping ones
    // are neither merged nor sorted.
    h.ranges.clear();
    for (const auto& row : rows)
        h.ranges.push_back({row.start, row.end});
    EXPECT_EQ(h.matchRanges(), expected) << "the order of the ranges is kept";
}

} // namespace
} // namespace pelko
