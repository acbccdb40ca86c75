/*
 * Pins the buffer arithmetic, the limits on names, the UTF-16 positions and the ranking order,
 * using the real native matcher. Scores are compared with each other and never with fixed numbers.
 */
#include "core/project/project_match.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Match = CoreProjectMatch;

// A length of 3370 needs 323,520 + 4096 = 327,616 and still fits. One more byte would need
// 327,712, so the cap of 327,680 applies.
TEST(CoreProjectMatch, SizesTheScratchByTheQueryUpToItsCap) {
    EXPECT_EQ(Match::scratchSize(0), 4096u);
    EXPECT_EQ(Match::scratchSize(3), 4096u + 288u);
    EXPECT_EQ(Match::scratchSize(3370), 327'616u);
    EXPECT_EQ(Match::scratchSize(3371), 327'680u);
    EXPECT_EQ(Match::scratchSize(4096), 327'680u);
    EXPECT_EQ(Match::candidateLimit(), 4096u);
}

// The first name is exactly 4096 bytes long and matches; the second has 4097 and does not, though
// it also ends in "z".
TEST(CoreProjectMatch, AcceptsNamesUpToTheCandidateLimit) {
    const std::string at(4095, 'a');
    EXPECT_TRUE(Match::match("z", at + "z"));
    EXPECT_FALSE(Match::match("z", at + "az"));
    // The explicit length keeps the zero byte inside the name; without it the string would end at
    // the first "z".
    EXPECT_FALSE(Match::match("z", std::string("z\0z", 3)));
    EXPECT_FALSE(Match::match("z", "\xffz"));
    // The same bytes as query and name still match.
    const std::string same = "model";
    EXPECT_TRUE(Match::match(same, same));
}

// The name repeats "ab/" twelve times, so matches start 3 units apart and the eighth starts at 7 *
// 3 = 21.
TEST(CoreProjectMatch, KeepsTheFirstEightRanges) {
    std::string name;
    for (int i = 0; i < 12; ++i)
        name += "ab/";
    const auto match = Match::match("ab", name);
    ASSERT_TRUE(match);
    ASSERT_EQ(match->ranges.size(), 8u);
    EXPECT_EQ(match->ranges[0], (Match::Range{0, 2}));
    EXPECT_EQ(match->ranges[7], (Match::Range{21, 2}));
}

// The emoji takes four bytes but two UTF-16 units, so "b" is at 2, not 4.
TEST(CoreProjectMatch, CountsRangesInUtf16Units) {
    const auto match = Match::match("b", "\xF0\x9F\x98\x80"
                                         "b");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->best, (Match::Range{2, 1}));
}

TEST(CoreProjectMatch, RanksByScoreAndKeepsListOrderForTies) {
    const std::vector<std::string> names = {"src/other/model.cc", "x/model.cc", "docs/readme",
                                            "y/model.cc", "model"};
    const auto ranked = Match::rank("model", names);
    ASSERT_EQ(ranked.size(), 4u);
    for (std::size_t i = 1; i < ranked.size(); ++i) {
        EXPECT_GE(ranked[i - 1].match.score, ranked[i].match.score);
        if (ranked[i - 1].match.score == ranked[i].match.score) {
            EXPECT_LT(ranked[i - 1].index, ranked[i].index);
        }
    }
    // The exact name scores above the others though it comes last.
    EXPECT_EQ(ranked[0].index, 4u);
    EXPECT_EQ(ranked[0].name, "model");
    EXPECT_EQ(ranked[0].match, *Match::match("model", "model"));
    // List positions 1 and 3 hold names of the same shape, which gives the test a certain tie to
    // check.
    const auto x = std::find_if(ranked.begin(), ranked.end(), [](auto& r) { return r.index == 1; });
    const auto y = std::find_if(ranked.begin(), ranked.end(), [](auto& r) { return r.index == 3; });
    ASSERT_EQ(x->match.score, y->match.score);
    EXPECT_LT(x - ranked.begin(), y - ranked.begin());

    EXPECT_TRUE(Match::rank("model", {}).empty());
    EXPECT_TRUE(Match::rank("qqq", names).empty());
}

} // namespace
} // namespace pelko
