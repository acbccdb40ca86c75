// Quick-open ranks every known path on each keystroke through CoreProjectMatch::rank. Beside it,
// in the same run, a plain loop does the same work without the face: the native matcher called
// for every path with one preallocated scratch, the matches collected with their index, their
// name and their eight ranges, as the ranking hands them out, and stably sorted by score. The face
// must keep at least 0.9 of the plain loop's rate.
#include "bench/support/goal_summary.h"
#include "core/project/project_match.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <pelko/project.h>
#include <string>
#include <vector>

namespace {

// Times two ways of ranking one path list, the ranking call and a hand-written loop, at two list
// sizes and with two queries. The list comes from a fixed seed and is cached, and a shorter list
// is always the beginning of a longer one, so runs stay comparable. Each benchmark copies the
// list, because the returned reference points at a static vector that the next call refills. After
// its timed loop the plain version compares its kept matches with a fresh ranking, and main sets a
// goal for each pair of timings.
const std::vector<std::string>& projectPaths(std::size_t count) {
    static std::vector<std::string> paths;
    if (paths.size() < count) {
        const char* roots[] = {"src", "lib", "tests", "docs", "packages/app/src", "native/src"};
        const char* folders[] = {"components", "services", "utils", "models", "views", "api"};
        const char* stems[] = {"main",       "index",  "property_list", "UserProfile",
                               "Controller", "parser", "http_client",   "Größen"};
        const char* extensions[] = {".ts", ".cpp", ".h", ".md", ".json", ".py"};
        std::uint32_t seed = 777;
        const auto next = [&seed](std::uint32_t n) {
            // The product wraps at 32 bits, and the upper half is used because the low bits of
            // such a generator repeat quickly. The first call turns 777 into 2732865806, the shift
            // leaves 41700, and next(6) returns 0, which picks "src".
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        paths.clear();
        for (std::size_t i = 0; i < count; ++i) {
            std::string path = roots[next(6)];
            for (std::uint32_t depth = next(4); depth > 0; --depth)
                path += std::string("/") + folders[next(6)];
            // The number runs from 0 to 96 and starts over, so path 97 carries _0 again and equal
            // paths can occur.
            path += std::string("/") + stems[next(8)] + "_" + std::to_string(i % 97) +
                    extensions[next(6)];
            paths.push_back(std::move(path));
        }
    }
    static std::vector<std::string> cut;
    cut.assign(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(count));
    return cut;
}

const char* const kQueries[] = {"api", "property"};

struct Plain {
    std::size_t index;
    std::string name;
    std::uint32_t score;
    pelko_project_range best;
    std::vector<pelko_project_range> ranges;
};

void BM_Rank(benchmark::State& state) {
    const std::vector<std::string> paths = projectPaths(static_cast<std::size_t>(state.range(0)));
    const std::string query = kQueries[state.range(1)];
    std::size_t matched = 0;
    for (auto _ : state) {
        const auto ranked = pelko::CoreProjectMatch::rank(query, paths);
        matched = ranked.size();
        benchmark::DoNotOptimize(ranked.data());
    }
    state.counters["matched"] = static_cast<double>(matched);
}

void BM_PlainRank(benchmark::State& state) {
    const std::vector<std::string> paths = projectPaths(static_cast<std::size_t>(state.range(0)));
    const std::string query = kQueries[state.range(1)];
    // Allocated once, outside the timed loop. "api" needs 96 * 3 + 4096 = 4384 bytes and
    // "property" 4864; the cap takes over from 3371 query bytes on.
    std::vector<std::uint8_t> scratch(std::min<std::size_t>(96 * query.size() + 4096, 327680));
    std::size_t matched = 0;
    std::vector<Plain> last;
    for (auto _ : state) {
        std::vector<Plain> kept;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            pelko_project_range ranges[8];
            pelko_project_match_result result;
            std::uint64_t count = 0;
            const auto& path = paths[i];
            // A failed status ends the condition early, so result is read only after PELKO_OK. A
            // path that fails is passed over like one that does not match.
            if (pelko_project_match(reinterpret_cast<const std::uint8_t*>(query.data()),
                                    static_cast<ptrdiff_t>(query.size()),
                                    reinterpret_cast<const std::uint8_t*>(path.data()),
                                    static_cast<ptrdiff_t>(path.size()), PELKO_PROJECT_UNIT_UTF16,
                                    scratch.data(), scratch.size(), &result, ranges, 8,
                                    &count) != PELKO_OK ||
                result.matched != 1) {
                continue;
            }
            // The count is clamped to the eight slots of the array: a count of 11 would still copy
            // eight ranges.
            kept.push_back(Plain{i, path, result.score, result.best,
                                 std::vector<pelko_project_range>(
                                     ranges, ranges + std::min<std::uint64_t>(count, 8))});
        }
        // Matches were added in path order, and equal scores must keep it for the comparison
        // below. Scores 50, 80, 50 at indices 3, 7, 9 come out as 7, 3, 9.
        std::stable_sort(kept.begin(), kept.end(),
                         [](const Plain& a, const Plain& b) { return a.score > b.score; });
        // Read before kept can be moved into last, which would leave it empty.
        matched = kept.size();
        benchmark::DoNotOptimize(kept.data());
        if (state.iterations() == 0)
            last = std::move(kept);
    }
    // The loop did the work the face does: the same matches with their names, in the same order.
    const auto ranked = pelko::CoreProjectMatch::rank(query, paths);
    // Zero matches count as a failure, since two empty results would agree without proving
    // anything. The size checks come first, so the loop can index both lists.
    bool same = ranked.size() == matched && matched != 0 && last.size() == matched;
    for (std::size_t i = 0; same && i < matched; ++i)
        same = ranked[i].index == last[i].index && ranked[i].name == last[i].name &&
               ranked[i].match.score == last[i].score;
    if (!same)
        state.SkipWithError("the plain loop found other matches than the ranking");
    state.counters["matched"] = static_cast<double>(matched);
}

void arguments(benchmark::internal::Benchmark* b) {
    for (const long count : {10'000L, 100'000L})
        for (const long query : {0L, 1L})
            b->Args({count, query});
}

BENCHMARK(BM_Rank)->Apply(arguments)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRank)->Apply(arguments)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    // These texts must spell the arguments registered above, because a goal finds its runs by
    // name, as in "BM_Rank/10000/0".
    for (const char* count : {"10000", "100000"}) {
        for (const char* query : {"0", "1"}) {
            const std::string arg = std::string("/") + count + "/" + query;
            // At least 0.9 of the plain loop's rate: at most 1/0.9 of its time.
            goals.push_back(Goal::within("BM_Rank" + arg, "BM_PlainRank" + arg, 1.0 / 0.9));
        }
    }
    return pelko::bench::runWithGoals(argc, argv, goals);
}
