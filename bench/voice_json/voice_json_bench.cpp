// Decoding a free-form document of about 1 MiB and writing it again with sorted keys, beside
// Boost.JSON's own parse and serialise of the same bytes in the same run.
#include "bench/support/goal_summary.h"
#include "core/voice/voice_json.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <string>

namespace {

std::string grant(unsigned n) {
    const std::string id = std::to_string(n);
    return R"({"grant":"grant-)" + id + R"(","rule":"rule-)" + std::to_string(n % 7) +
           R"(","sender":"owner","active":)" + (n % 3 ? "true" : "false") +
           R"(,"scope":{"paths":["/Users/owner/src/app-)" + id +
           R"(","/tmp/build"],"commands":["make","git push","npm test"],"hosts":null},)"
           R"("limits":{"turns":)" +
           std::to_string(100 + n) +
           R"(,"runtime_seconds":3600,"cost_usd":12.50,"ratio":0.75,"tokens":1500000},)"
           R"("created_at":1700000000.125,"expires_at":)" +
           std::to_string(1700003600 + n) + R"(,"label":"Build and test \u00e9t\u00e9 )" + id +
           R"(","note":null})";
}

// Built on the first call and kept, so each benchmark here reads the same bytes. The length is
// tested before a record is added, so the text passes 1 MiB by at most one record, its comma and
// the closing bracket.
const std::string& document() {
    static const std::string text = [] {
        std::string out = "[";
        for (unsigned i = 0; out.size() < (1u << 20); ++i) {
            if (i)
                out += ',';
            out += grant(i);
        }
        return out + "]";
    }();
    return text;
}

void voiceRound(const std::string& text) {
    auto value = pelko::CoreVoiceJSON::decode(text);
    std::string out;
    // Sorting moves members without dropping them, so the input's length is a close guess that
    // spares most regrowth.
    out.reserve(text.size());
    value.appendSortedKeys(out);
    benchmark::DoNotOptimize(out.data());
}

void rawRound(const std::string& text) {
    auto value = boost::json::parse(text);
    std::string out = boost::json::serialize(value);
    benchmark::DoNotOptimize(out.data());
}

void BM_VoiceJSONDecodeAndSortedEncode(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state)
        voiceRound(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_VoiceJSONDecodeAndSortedEncode)->Unit(benchmark::kMillisecond);

void BM_RawBoostParseAndSerialize(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state)
        rawRound(text);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RawBoostParseAndSerialize)->Unit(benchmark::kMillisecond);

// Both rounds alternately in one loop, so that a busy machine slows them alike; "of_raw" is the
// raw time divided by ours (the goal is at least 0.5).
void BM_ShareOfRaw(benchmark::State& state) {
    const std::string& text = document();
    std::chrono::nanoseconds ours{0};
    std::chrono::nanoseconds raw{0};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        voiceRound(text);
        auto middle = std::chrono::steady_clock::now();
        rawRound(text);
        // The middle time ends one interval and starts the other, so the raw time is read at once;
        // the subtraction for ours can wait.
        raw += std::chrono::steady_clock::now() - middle;
        ours += middle - start;
    }
    // The totals are divided, not each pass: 20 ms of ours and 12 ms of raw give 0.6.
    state.counters["of_raw"] = static_cast<double>(raw.count()) / static_cast<double>(ours.count());
}
BENCHMARK(BM_ShareOfRaw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // The strings repeat the names registered by the BENCHMARK lines, so a renamed function needs
    // its string changed here too.
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::atLeast("BM_VoiceJSONDecodeAndSortedEncode", "BM_RawBoostParseAndSerialize", 0.5)});
}
