// Quick-open ranks every known path of a project on each keystroke, so the native match must keep
// up with a plain ICU implementation of the same rules: full case folding of query and path,
// every non-overlapping occurrence of the folded query, and the class of each occurrence's start
// from the general categories. A byte search over lower-cased paths is shown for reference only.
#include "bench/support/goal_summary.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <pelko/project.h>
#include <string>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <vector>

namespace {

// Measures one ranking pass of a query over 50,000 generated paths in three ways. The benchmark
// argument is an index into kQueries, and the path list is built once and shared by all of them.
// nativeRank and IcuRanker::rank reduce a pass to the same totals, and BM_IcuMatch first takes the
// native totals and stops with an error if its own match count or score sum differs, so the two
// timings are compared only for equal results. main then pairs the benchmarks query by query.
constexpr std::size_t kPaths = 50000;

// Realistic project paths: nested source folders, tests, assets and documents, one in eight
// with a non-ASCII folder or file name.
const std::vector<std::string>& projectPaths() {
    // Built on the first call and returned by reference afterwards. The benchmarks call this
    // before their loops, so generating the paths is never timed.
    static const std::vector<std::string> paths = [] {
        const char* roots[] = {
            "src",   "lib",           "tests",      "docs",       "packages/app/src",
            "tools", "assets/images", "native/src", "core/client"};
        const char* folders[] = {"components", "services", "utils",  "models",   "views", "api",
                                 "cmd",        "internal", "config", "handlers", "store", "hooks"};
        const char* stems[] = {"main",          "index",        "property_list", "UserProfile",
                               "session-state", "readme",       "Controller",    "parser",
                               "http_client",   "ReplyDecoder", "layout",        "settings",
                               "fixture",       "matchers"};
        const char* extensions[] = {".ts", ".tsx", ".cpp", ".h", ".md", ".json", ".py", ".go"};
        const char* unicode[] = {"Größen", "straße",     "日本語", "données",
                                 "Über",   "ßtrukturen", "résumé", "Ελληνικά"};
        std::vector<std::string> out;
        out.reserve(kPaths);
        // The fixed seed gives the same paths in every run. Each draw depends on the ones before
        // it, so adding, removing or reordering a call to next changes all later paths.
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            // Uses the upper 16 bits, because the low bits of such a generator repeat after short
            // periods. The result lies in 0 to n - 1, so the bounds passed below must match the
            // lengths of the arrays they index.
            return (seed >> 16) % n;
        };
        for (std::size_t i = 0; i < kPaths; ++i) {
            std::string path = roots[next(9)];
            // The depth is drawn once and gives 0 to 3 folders.
            for (std::uint32_t depth = next(4); depth > 0; --depth)
                path += std::string("/") + folders[next(12)];
            if (next(8) == 0)
                path += std::string("/") + unicode[next(8)];
            path += "/";
            // Drawn separately from the folder above, so a path can have a non-ASCII folder, a
            // non-ASCII file name, both or neither.
            path += next(8) == 0 ? unicode[next(8)] : stems[next(14)];
            path += "_" + std::to_string(i % 97);
            path += extensions[next(8)];
            out.push_back(std::move(path));
        }
        return out;
    }();
    return paths;
}

// Queries of 3 and 8 bytes, ASCII and not.
const char* const kQueries[] = {"cmd", "property", "\xc3\x9ft",
                                "Gr\xc3\xb6\xc3\x9f"
                                "en"};
// Two bytes each for "Gr", "ö", "ß" and "en" make 8; sizeof also counts the terminating zero,
// hence the 1 taken off. The literal is split because a \x escape takes every hexadecimal digit
// that follows, and the "e" of "en" would be read as part of it.
static_assert(sizeof("Gr\xc3\xb6\xc3\x9f"
                     "en") -
                  1 ==
              8);

struct NativeOutcome {
    std::uint64_t matched = 0;
    std::uint64_t occurrences = 0;
    // Needs 64 bits: one score in the ICU ranking can reach 327,679, and 50,000 of them would
    // overflow 32 bits.
    std::uint64_t score_sum = 0;
};

// The caller owns the scratch buffer, and every path reuses it, so a pass allocates nothing here.
// The ranges are overwritten from path to path; only the result and the count enter the totals.
NativeOutcome nativeRank(const std::string& query, const std::vector<std::string>& paths,
                         std::vector<std::uint8_t>& scratch) {
    NativeOutcome outcome;
    pelko_project_range ranges[8];
    for (const std::string& path : paths) {
        pelko_project_match_result result;
        std::uint64_t count = 0;
        pelko_project_match(reinterpret_cast<const std::uint8_t*>(query.data()),
                            static_cast<ptrdiff_t>(query.size()),
                            reinterpret_cast<const std::uint8_t*>(path.data()),
                            static_cast<ptrdiff_t>(path.size()), PELKO_PROJECT_UNIT_UTF16,
                            scratch.data(), scratch.size(), &result, ranges, 8, &count);
        outcome.matched += result.matched;
        outcome.occurrences += count;
        outcome.score_sum += result.score;
    }
    return outcome;
}

std::vector<std::uint8_t> scratchFor(const std::string& query) {
    // Grows by 96 bytes for each query byte up to a cap: 3 bytes give 4,384, 8 bytes give 4,864,
    // and from 3,371 bytes on the size stays at 327,680.
    return std::vector<std::uint8_t>(std::min<std::size_t>(96 * query.size() + 4096, 327680));
}

void BM_NativeMatch(benchmark::State& state) {
    const std::string query = kQueries[state.range(0)];
    const auto& paths = projectPaths();
    std::vector<std::uint8_t> scratch = scratchFor(query);
    for (auto _ : state) {
        const NativeOutcome outcome = nativeRank(query, paths, scratch);
        benchmark::DoNotOptimize(outcome.score_sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}

bool wordCharacter(UChar32 cp) {
    // Letters, marks and numbers of any script count as word characters. "_", "-" and "/" are
    // punctuation, so a hit right after one of them starts a new word.
    return (U_GET_GC_MASK(cp) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// The same ranking on ICU. The path is folded as a whole; where folding changed its length the
// map from folded units back to source code points is built one code point at a time.
struct IcuRanker {
    // The buffers are members so that they keep their capacity from path to path and from pass to
    // pass, instead of being allocated for every path.
    std::vector<UChar> source, folded, query, unit;
    std::vector<std::int32_t> origin; // folded unit -> source unit of its code point

    static void toUtf16(const std::string& text, std::vector<UChar>& out) {
        // UTF-16 never needs more units than UTF-8 needs bytes, so the text's size plus one for a
        // terminator is enough. "résumé" takes 8 bytes and shrinks to 6 units below.
        out.resize(text.size() + 1);
        std::int32_t length = 0;
        UErrorCode error = U_ZERO_ERROR;
        u_strFromUTF8(out.data(), static_cast<std::int32_t>(out.size()), &length, text.data(),
                      static_cast<std::int32_t>(text.size()), &error);
        out.resize(static_cast<std::size_t>(length));
    }

    static void fold(const std::vector<UChar>& in, std::vector<UChar>& out) {
        // Full case folding can turn one unit into as many as three, so the buffer allows for the
        // worst case and is cut to the real length afterwards.
        out.resize(3 * in.size() + 1);
        UErrorCode error = U_ZERO_ERROR;
        const std::int32_t length =
            u_strFoldCase(out.data(), static_cast<std::int32_t>(out.size()), in.data(),
                          static_cast<std::int32_t>(in.size()), U_FOLD_CASE_DEFAULT, &error);
        out.resize(static_cast<std::size_t>(length));
    }

    NativeOutcome rank(const std::string& query_text, const std::vector<std::string>& paths) {
        NativeOutcome outcome;
        for (const std::string& path : paths) {
            // The query is converted and folded anew for each path, just as nativeRank hands the
            // raw query to every call. Moving this out of the loop would make the two sides do
            // different work.
            toUtf16(query_text, unit);
            fold(unit, query);
            toUtf16(path, source);
            fold(source, folded);
            origin.resize(folded.size());
            if (folded.size() == source.size()) {
                for (std::size_t i = 0; i < folded.size(); ++i)
                    origin[i] = static_cast<std::int32_t>(i);
            } else {
                std::size_t at = 0;
                // U16_NEXT moves i past one or two units, which is why the loop header has no
                // increment and start is saved first.
                for (std::int32_t i = 0; i < static_cast<std::int32_t>(source.size());) {
                    const std::int32_t start = i;
                    UChar32 cp;
                    U16_NEXT(source.data(), i, static_cast<std::int32_t>(source.size()), cp);
                    UChar one[2], out[6];
                    std::int32_t n = 0;
                    U16_APPEND_UNSAFE(one, n, cp);
                    UErrorCode error = U_ZERO_ERROR;
                    const std::int32_t length =
                        u_strFoldCase(out, 6, one, n, U_FOLD_CASE_DEFAULT, &error);
                    // Every unit a code point folds to points back to where that code point
                    // starts. For "aß" the folded text is "ass" and origin becomes 0, 1, 1, so a
                    // hit on either "s" leads to source unit 1.
                    for (std::int32_t k = 0; k < length; ++k)
                        origin[at++] = start;
                }
            }
            // Becomes the index just after the last "/", or stays 0 for a path without one. For
            // "src/main_0.ts" it is 4.
            std::size_t name_start = 0;
            for (std::size_t i = source.size(); i > 0; --i) {
                if (source[i - 1] == '/') {
                    name_start = i;
                    break;
                }
            }
            std::uint32_t best = 0;
            std::uint64_t count = 0;
            std::int32_t last_end = -1;
            const std::int32_t m = static_cast<std::int32_t>(query.size());
            // The bound is written as a sum, since subtracting the sizes would wrap around when
            // the folded path is shorter than the query. The loop moves on by the query's length,
            // so it relies on a query that is not empty.
            for (std::size_t at = 0; at + query.size() <= folded.size();) {
                const UChar* hit =
                    u_strFindFirst(folded.data() + at,
                                   static_cast<std::int32_t>(folded.size() - at), query.data(), m);
                if (hit == nullptr)
                    break;
                const auto index = static_cast<std::size_t>(hit - folded.data());
                // Hits are found in the folded text but classed by their place in the source, so
                // the index is mapped back first.
                const std::int32_t start = origin[index];
                at = index + query.size();
                if (start < last_end)
                    continue;
                last_end =
                    at < origin.size() ? origin[at] : static_cast<std::int32_t>(source.size());
                ++count;
                // A hit before the file name stays 1, as "cmd" in "src/cmd/main_0.ts". One at the
                // start of the name gets 4, as "property" in "src/property_list_0.ts". Later in
                // the name it gets 3 after a non-word character and 2 inside a word.
                std::uint32_t position_class = 1;
                if (static_cast<std::size_t>(start) == name_start) {
                    position_class = 4;
                } else if (static_cast<std::size_t>(start) > name_start) {
                    // U16_PREV moves its index back, so it works on a copy. As start lies beyond
                    // name_start, there is always a character before it.
                    std::int32_t before = start;
                    UChar32 previous;
                    U16_PREV(source.data(), 0, before, previous);
                    position_class = wordCharacter(previous) ? 2 : 3;
                }
                // The path is ranked by its best hit, not by the first or the last.
                best = std::max(best, position_class);
            }
            const std::int32_t code_points =
                u_countChar32(source.data(), static_cast<std::int32_t>(source.size()));
            if (count != 0) {
                ++outcome.matched;
                outcome.occurrences += count;
                // The class fills the bits above the low 16, and the XOR turns the length into
                // 65535 minus the length. Within a class a shorter path therefore scores higher,
                // and a better class always wins. Class 4 with 20 code points gives 262,164 before
                // the XOR and 327,659 after it. The cap at 65535 keeps long paths from spilling
                // into the class.
                outcome.score_sum += ((best * 65536u) + std::min(code_points, 65535)) ^ 65535u;
            }
        }
        return outcome;
    }
};

void BM_IcuMatch(benchmark::State& state) {
    const std::string query = kQueries[state.range(0)];
    const auto& paths = projectPaths();
    std::vector<std::uint8_t> scratch = scratchFor(query);
    // Computed once before the loop, so the native pass does not count towards the ICU time.
    const NativeOutcome expected = nativeRank(query, paths, scratch);
    IcuRanker ranker;
    for (auto _ : state) {
        const NativeOutcome outcome = ranker.rank(query, paths);
        if (outcome.matched != expected.matched || outcome.score_sum != expected.score_sum) {
            // SkipWithError only marks the run as failed, so the break is needed to leave the
            // loop.
            state.SkipWithError("the ICU ranking differs from the native one");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(paths.size()));
}

// Byte search over ASCII-lowered paths: no folding beyond ASCII, no classes; reference only.
void BM_LowerByteSearch(benchmark::State& state) {
    std::string query = kQueries[state.range(0)];
    // The parameter is unsigned char because std::tolower is undefined for negative values other
    // than EOF, which the bytes of non-ASCII text would be where char is signed.
    std::transform(query.begin(), query.end(), query.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A copy, because the list behind projectPaths is shared with the other benchmarks and must
    // keep its case.
    std::vector<std::string> lowered = projectPaths();
    for (std::string& path : lowered) {
        std::transform(path.begin(), path.end(), path.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    }
    for (auto _ : state) {
        std::uint64_t hits = 0;
        for (const std::string& path : lowered) {
            // The search resumes after the whole hit, so hits never overlap: "aaaa" holds "aa"
            // twice, not three times.
            for (std::size_t at = path.find(query); at != std::string::npos;
                 at = path.find(query, at + query.size())) {
                ++hits;
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(lowered.size()));
}

// DenseRange includes both ends, so 0 to 3 covers the four entries of kQueries. A further query
// needs these ranges and the loop in main extended as well.
BENCHMARK(BM_NativeMatch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcuMatch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LowerByteSearch)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    for (int i = 0; i < 4; ++i) {
        // The library appends the argument to the benchmark's name after a slash, so "/2" picks
        // the run for kQueries[2].
        const std::string arg = "/" + std::to_string(i);
        goals.push_back(Goal::within("BM_NativeMatch" + arg, "BM_IcuMatch" + arg, 1.3));
        // The byte search pair is passed without a limit; only the ICU pair carries the 1.3.
        goals.push_back(Goal::report("BM_NativeMatch" + arg, "BM_LowerByteSearch" + arg));
    }
    return pelko::bench::runWithGoals(argc, argv, goals);
}
