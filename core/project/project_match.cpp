/*
 * Runs the native fuzzy matcher over one name or a list and turns its records into the engine's
 * own. Single and list calls both go through one helper, which takes a private copy of the query
 * and a zeroed scratch buffer sized from the query's length. The list call then sorts the hits by
 * score.
 */
#include "core/project/project_match.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <pelko/project.h>

namespace pelko {

// The native library fills these records directly, so a change in their layout has to stop the
// build here.
static_assert(sizeof(pelko_project_range) == 16);
static_assert(offsetof(pelko_project_match_result, best) == 8);
static_assert(sizeof(pelko_project_match_result) == 24);

namespace {

constexpr std::size_t kScratchPerByte = 96;
constexpr std::size_t kScratchBase = 4096;
constexpr std::size_t kScratchMax = 327'680;

const std::uint8_t* bytesOf(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Turns start and end into start and length. An end before its start gives length 0 instead of a
// wrapped unsigned difference: 5 to 3 becomes location 5, length 0.
CoreProjectMatch::Range rangeOf(const pelko_project_range& r) {
    return {r.start, r.end >= r.start ? r.end - r.start : 0};
}

std::optional<CoreProjectMatch::Match> matchIn(std::string_view query, std::string_view name,
                                               std::vector<std::uint8_t>& scratch) {
    std::array<pelko_project_range, CoreProjectMatch::kRangeCapacity> ranges{};
    pelko_project_match_result result{};
    std::uint64_t count = 0;
    const pelko_status status = pelko_project_match(
        bytesOf(query), static_cast<std::ptrdiff_t>(query.size()), bytesOf(name),
        static_cast<std::ptrdiff_t>(name.size()), PELKO_PROJECT_UNIT_UTF16, scratch.data(),
        scratch.size(), &result, ranges.data(), ranges.size(), &count);
    if (status != PELKO_OK || result.matched != 1)
        return std::nullopt;
    CoreProjectMatch::Match match{result.score, rangeOf(result.best), {}};
    // The count is clamped to the array, so a larger one cannot send the loop past the eight
    // slots.
    const std::size_t kept =
        static_cast<std::size_t>(std::min<std::uint64_t>(count, ranges.size()));
    match.ranges.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        match.ranges.push_back(rangeOf(ranges[i]));
    return match;
}

} // namespace

std::size_t CoreProjectMatch::candidateLimit() {
    return static_cast<std::size_t>(pelko_project_match_limit());
}

std::size_t CoreProjectMatch::scratchSize(std::size_t queryLength) {
    // Testing the length before multiplying keeps a huge length from overflowing. The bound is
    // 323,584 / 96 = 3370 whole bytes; from 3371 on the cap is returned.
    if (queryLength > (kScratchMax - kScratchBase) / kScratchPerByte)
        return kScratchMax;
    return std::min(kScratchMax, kScratchPerByte * queryLength + kScratchBase);
}

std::optional<CoreProjectMatch::Match> CoreProjectMatch::match(std::string_view query,
                                                               std::string_view name) {
    std::vector<std::uint8_t> scratch(scratchSize(query.size()), 0);
    // The matcher refuses a query that shares bytes with the name, as the same literal would.
    const std::string own(query);
    return matchIn(own, name, scratch);
}

std::vector<CoreProjectMatch::Ranked>
CoreProjectMatch::rank(std::string_view query, const std::vector<std::string>& names) {
    std::vector<Ranked> ranked;
    if (names.empty())
        return ranked;
    // One scratch for the whole list: the matcher compiles the query into it for every name.
    std::vector<std::uint8_t> scratch(scratchSize(query.size()), 0);
    const std::string own(query);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (auto m = matchIn(own, names[i], scratch))
            ranked.push_back(Ranked{i, names[i], std::move(*m)});
    }
    // Hits were added in list order, so a stable sort with a strict comparison leaves ties in that
    // order.
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        return a.match.score > b.match.score;
    });
    return ranked;
}

} // namespace pelko
