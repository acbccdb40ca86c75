/*
 * Checks the matcher that finds a query in a project path without regard to case, returns the
 * ranges of its occurrences and scores the path for ranking. A helper allocates scratch and range
 * buffers, makes the call and trims the ranges to those filled in; a second one computes the
 * expected score from a tier and a path length. The tests cover ranking, agreement between ASCII
 * and other paths, counting beyond the capacity, and refusals. Offsets are in bytes for unit 0 and
 * in UTF-16 units for unit 1, while the score counts code points in both cases.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/project.h>
#include <string>
#include <vector>

namespace {

struct Match {
    pelko_status status = 0;
    pelko_project_match_result result{};
    std::vector<pelko_project_range> ranges;
    uint64_t count = 0;
};

// A scratch size of 0 stands for a size that grows with the query, 96 bytes for each of its bytes
// plus 4,096. Tests of a small scratch pass their own nonzero size.
Match match(const std::string& query, const std::string& path, uint32_t unit = 0,
            size_t capacity = 8, size_t scratch_size = 0) {
    Match m;
    std::vector<uint8_t> scratch(scratch_size != 0 ? scratch_size : 96 * query.size() + 4096);
    m.ranges.resize(capacity);
    m.status = pelko_project_match(
        reinterpret_cast<const uint8_t*>(query.data()), static_cast<ptrdiff_t>(query.size()),
        reinterpret_cast<const uint8_t*>(path.data()), static_cast<ptrdiff_t>(path.size()), unit,
        scratch.data(), scratch.size(), &m.result, m.ranges.data(), capacity, &m.count);
    // The count may exceed the capacity, because it covers occurrences that were not stored.
    // Taking the smaller of the two drops unused entries without inventing new ones.
    m.ranges.resize(m.count < capacity ? m.count : capacity);
    return m;
}

// Puts the tier in the upper 16 bits and the inverted length in the lower 16, so a higher tier
// wins first and a shorter path wins within it. Tier 4 with 14 code points gives 262144 + (65535 -
// 14) = 327665. The length is capped at 65535 to keep it from spilling into the tier.
uint32_t score(uint32_t tier, uint32_t code_points) {
    return ((tier * 65536u) + (code_points < 65535 ? code_points : 65535)) ^ 65535u;
}

using Ranges = std::vector<std::pair<uint64_t, uint64_t>>;

// Pairs can be compared and printed by the test framework, so a failing row shows its offsets.
Ranges rangesOf(const Match& m) {
    Ranges out;
    for (const auto& r : m.ranges)
        out.emplace_back(r.start, r.end);
    return out;
}

// The tier depends on where the best occurrence begins: 4 at the start of the file name, 3 at the
// start of a later word in it, 2 inside a word, 1 in the directories alone. A path without a slash
// is all file name.
TEST(ProjectMatch, RanksWhereTheBestOccurrenceStarts) {
    const std::string emoji = "\xf0\x9f\x98\x80"; // U+1F600, 4 bytes, 2 UTF-16 units
    struct Row {
        const char* name;
        std::string query;
        std::string path;
        uint32_t unit;
        uint32_t tier; // 0: no match
        Ranges ranges;
        std::pair<uint64_t, uint64_t> best;
    };
    // Ranges refer to the original path, not its folded form. The sharp s folds to two letters but
    // is reported as its own 2 bytes or 1 UTF-16 unit, hence {2, 4} and {2, 3}. The emoji moves
    // "ab" to 5 in bytes (4 + slash) and to 3 in UTF-16 (2 + slash).
    const Row rows[] = {
        {"file name start", "readme", "docs/README.md", 0, 4, {{5, 11}}, {5, 11}},
        {"directory first, word start best",
         "md",
         "src/cmd/main.md",
         0,
         3,
         {{5, 7}, {13, 15}},
         {13, 15}},
        {"inside a word", "ai", "src/main.c", 0, 2, {{5, 7}}, {5, 7}},
        {"directory only", "src", "src/main.c", 0, 1, {{0, 3}}, {0, 3}},
        {"no slash", "b", "ab", 0, 2, {{1, 2}}, {1, 2}},
        {"underscore is no word character", "x", "a/w_x", 0, 3, {{4, 5}}, {4, 5}},
        {"sharp s meets ss", "\xc3\x9f", "a/ss.txt", 0, 4, {{2, 4}}, {2, 4}},
        {"ss meets sharp s", "SS", "a/\xc3\x9f.txt", 0, 4, {{2, 4}}, {2, 4}},
        {"ss meets sharp s in UTF-16", "ss", "a/\xc3\x9f.txt", 1, 4, {{2, 3}}, {2, 3}},
        {"occurrences do not overlap", "aa", "aaaa", 0, 4, {{0, 2}, {2, 4}}, {0, 2}},
        {"emoji in bytes", "ab", emoji + "/ab", 0, 4, {{5, 7}}, {5, 7}},
        {"emoji in UTF-16", "ab", emoji + "/ab", 1, 4, {{3, 5}}, {3, 5}},
        {"without the emoji", "ab", "/ab", 1, 4, {{1, 3}}, {1, 3}},
        {"a letter new in 17.0 folds", "\xea\x9f\x8e", "x/\xea\x9f\x8f", 0, 4, {{2, 5}}, {2, 5}},
        {"no match", "zz", "src/main.c", 0, 0, {}, {0, 0}},
        {"empty path", "a", "", 0, 0, {}, {0, 0}},
        {"query longer than path", "abc", "ab", 0, 0, {}, {0, 0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Match m = match(row.query, row.path, row.unit);
        ASSERT_EQ(m.status, PELKO_OK);
        EXPECT_EQ(rangesOf(m), row.ranges);
        EXPECT_EQ(m.count, row.ranges.size());
        EXPECT_EQ(m.result.matched, row.tier != 0 ? 1u : 0u);
        EXPECT_EQ(m.result.best.start, row.best.first);
        EXPECT_EQ(m.result.best.end, row.best.second);
        if (row.tier != 0) {
            // Code points of the whole path, whatever unit the ranges are in.
            size_t n = 0;
            // Counts the bytes that begin a code point by skipping those of the form 10xxxxxx. The
            // emoji followed by "/ab" has 7 bytes but counts as 4.
            for (unsigned char c : row.path)
                n += (c & 0xc0) != 0x80 ? 1 : 0;
            EXPECT_EQ(m.result.score, score(row.tier, static_cast<uint32_t>(n)));
        } else {
            // Zero ranks below every match, since the lowest score a match can have is 65536, in
            // tier 1 at the capped length.
            EXPECT_EQ(m.result.score, 0u);
        }
    }
}

TEST(ProjectMatch, AsciiPathsRankAsTheGeneralWalkRanksThem) {
    // A trailing non-ASCII letter sends the same path through the walk that folds every code
    // point; only the path's length in code points may differ.
    const std::pair<const char*, const char*> rows[] = {
        {"md", "src/cmd/main.md"},  {"aa", "aaaa/aaa"}, {"A-B", "x/a-b_a-b"},   {"SS", "a/ss/sss"},
        {"\xc3\x9f", "Strasse/st"}, {"e", "e"},         {"/m", "src/cmd/main"}, {"zz", "abc"},
    };
    for (const auto& [query, path] : rows) {
        for (uint32_t unit : {0u, 1u}) {
            SCOPED_TRACE(std::string(query) + " in " + path);
            const Match ascii = match(query, path, unit);
            // The letter is added at the end, so the offsets of earlier occurrences stay the same
            // and the two results can be compared directly.
            const Match general = match(query, std::string(path) + "\xc3\xa9", unit);
            ASSERT_EQ(ascii.status, PELKO_OK);
            ASSERT_EQ(general.status, PELKO_OK);
            EXPECT_EQ(rangesOf(ascii), rangesOf(general));
            EXPECT_EQ(ascii.result.matched, general.result.matched);
            // The shift leaves the tier alone. The lower half holds the length, which differs by
            // the one added code point.
            EXPECT_EQ(ascii.result.score >> 16, general.result.score >> 16);
            EXPECT_EQ(ascii.result.best.start, general.result.best.start);
        }
    }
}

TEST(ProjectMatch, ShorterPathWinsWithinATierAndTierWinsOverLength) {
    const Match shorter = match("readme", "a/readme");
    const Match longer = match("readme", "ab/readme");
    // Has nine code points like "ab/readme", so the lower score can come only from the occurrence
    // starting inside a word.
    const Match lower_tier = match("readme", "x/areadme");
    ASSERT_EQ(shorter.result.matched, 1u);
    EXPECT_GT(shorter.result.score, longer.result.score);
    EXPECT_GT(longer.result.score, lower_tier.result.score);
    // Beyond 65,535 code points the length no longer counts; paths stop at 4,096 bytes anyway.
    EXPECT_EQ(score(4, 70000), score(4, 65535));
}

TEST(ProjectMatch, CountsEveryOccurrenceBeyondTheCapacity) {
    // The letter occurs at 0, 2, 4 and 6, but there is room for two ranges. The search has to go
    // on after that, both for the count and for the best occurrence.
    const Match m = match("a", "a/a/a/a", 0, 2);
    ASSERT_EQ(m.status, PELKO_OK);
    EXPECT_EQ(m.count, 4u);
    EXPECT_EQ(rangesOf(m), (Ranges{{0, 1}, {2, 3}}));
    // The best is the file name's, found after the capacity was full.
    EXPECT_EQ(m.result.best.start, 6u);
    // With no room for ranges at all, the count and the result are still filled in.
    const Match none = match("a", "b/a", 0, 0);
    EXPECT_EQ(none.count, 1u);
    EXPECT_EQ(none.result.matched, 1u);
}

TEST(ProjectMatch, RefusesBadInputsAndLeavesTheResultZero) {
    struct Row {
        const char* name;
        std::string query;
        std::string path;
        uint32_t unit;
        size_t scratch;
        pelko_status status;
    };
    // The strings with a zero byte are given their length, because construction from a plain
    // literal would stop at that byte. The bytes ed a0 80 encode a surrogate, which UTF-8 forbids
    // even though the bit pattern looks regular.
    const Row rows[] = {
        {"unit 2", "a", "a", 2, 0, PELKO_BAD_ARGUMENT},
        {"empty query", "", "a", 0, 4096, PELKO_BAD_ARGUMENT},
        {"query of 4,097 bytes", std::string(4097, 'a'), "a", 0, 0, PELKO_BAD_ARGUMENT},
        {"query with a zero byte", std::string("a\0b", 3), "a", 0, 0, PELKO_BAD_ARGUMENT},
        {"query not UTF-8", "\xc3", "a", 0, 0, PELKO_BAD_ARGUMENT},
        {"path of 4,097 bytes", "a", std::string(4097, 'a'), 0, 0, PELKO_BAD_ARGUMENT},
        {"path with a zero byte", "a", std::string("a\0a", 3), 0, 0, PELKO_BAD_ARGUMENT},
        {"path not UTF-8", "a", "a/\xed\xa0\x80", 0, 0, PELKO_BAD_ARGUMENT},
        {"scratch too small for the query", "abcdef", "abcdef", 0, 16, PELKO_OUTPUT_TOO_SMALL},
        {"scratch too small for the ring", "abcdef", "abcdef", 0, 120, PELKO_OUTPUT_TOO_SMALL},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const Match m = match(row.query, row.path, row.unit, 8, row.scratch);
        EXPECT_EQ(m.status, row.status);
        EXPECT_EQ(m.count, 0u);
        EXPECT_EQ(m.result.matched, 0u);
        EXPECT_EQ(m.result.score, 0u);
    }
    EXPECT_EQ(match("a", std::string(4096, 'a')).status, PELKO_OK);
    // The limit the interface reports is the one the matcher keeps.
    const auto limit = static_cast<std::size_t>(pelko_project_match_limit());
    EXPECT_EQ(limit, 4096u);
    EXPECT_EQ(match("a", std::string(limit, 'a')).status, PELKO_OK);
    // One byte more than the reported limit is refused, so callers can test a path's length
    // against that number beforehand.
    EXPECT_EQ(match("a", std::string(limit + 1, 'a')).status, PELKO_BAD_ARGUMENT);
}

TEST(ProjectMatch, RefusesNullAndOverlappingBuffers) {
    std::vector<uint8_t> scratch(8192);
    pelko_project_match_result result{};
    pelko_project_range ranges[4];
    // Starts at a value no call here produces, so the later comparison with 0 proves that a
    // refused call resets it.
    uint64_t count = 7;
    const auto* q = reinterpret_cast<const uint8_t*>("ab");
    const auto* p = reinterpret_cast<const uint8_t*>("x/ab");
    EXPECT_EQ(pelko_project_match(q, 2, p, 4, 0, scratch.data(), scratch.size(), nullptr, ranges, 4,
                                  &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_project_match(q, 2, p, 4, 0, scratch.data(), scratch.size(), &result, ranges, 4,
                                  nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_project_match(nullptr, 2, p, 4, 0, scratch.data(), scratch.size(), &result,
                                  ranges, 4, &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pelko_project_match(q, 2, p, 4, 0, scratch.data(), scratch.size(), &result, nullptr,
                                  4, &count),
              PELKO_BAD_ARGUMENT);
    // The query inside the scratch, and the ranges over the scratch.
    std::memcpy(scratch.data(), "ab", 2);
    // The query would be overwritten while it was still being read, so input inside the scratch is
    // refused even though its text is valid.
    EXPECT_EQ(pelko_project_match(scratch.data(), 2, p, 4, 0, scratch.data(), scratch.size(),
                                  &result, ranges, 4, &count),
              PELKO_BAD_ARGUMENT);
    // The ranges begin 64 bytes before the scratch and run into it. A partial overlap is refused
    // like a complete one.
    EXPECT_EQ(pelko_project_match(q, 2, p, 4, 0, scratch.data() + 64, 4096, &result,
                                  reinterpret_cast<pelko_project_range*>(scratch.data()), 8,
                                  &count),
              PELKO_BAD_ARGUMENT);
    // The same query, path and scratch now succeed, which shows that the refusals above came from
    // the pointers. With a capacity of 0 the single occurrence is counted but not stored.
    EXPECT_EQ(pelko_project_match(q, 2, p, 4, 0, scratch.data(), scratch.size(), &result, ranges, 0,
                                  &count),
              PELKO_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(pelko_project_walk_limit(), 4096u);
}

TEST(ProjectMatch, CompiledQueryFoldsAndRefuses) {
    std::vector<uint8_t> scratch(4096);
    const pelko_project_query* compiled = nullptr;
    // The literal is split because a hex escape takes in as many hex digits as follow. Written
    // together, the e would become part of the escape for the byte 9f.
    const std::string query = "Stra\xc3\x9f"
                              "e";
    EXPECT_EQ(pelko_project_query_compile(scratch.data(), scratch.size(),
                                          reinterpret_cast<const uint8_t*>(query.data()),
                                          static_cast<ptrdiff_t>(query.size()), &compiled),
              PELKO_OK);
    EXPECT_NE(compiled, nullptr);
    // Eight bytes can't hold the compiled query, and this is reported as lack of space, unlike the
    // empty query below, which is a bad argument.
    EXPECT_EQ(pelko_project_query_compile(scratch.data(), 8,
                                          reinterpret_cast<const uint8_t*>(query.data()),
                                          static_cast<ptrdiff_t>(query.size()), &compiled),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(pelko_project_query_compile(scratch.data(), scratch.size(), nullptr, 0, &compiled),
              PELKO_BAD_ARGUMENT);
}

} // namespace
