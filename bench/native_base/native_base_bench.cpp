// The method lookup runs on every request and receipt; the JSON step runs on every reply a
// native reader takes, and must refuse hostile nesting before it builds anything.
#include "bench/support/goal_summary.h"

#include <benchmark/benchmark.h>
#include <pelko/json_input.h>
#include <pelko/method.h>
#include <string>
#include <vector>

namespace {

void BM_MethodCodeLongestGroup(benchmark::State& state) {
    // 12-byte names form the largest group; the last of them costs the most comparisons.
    const std::string name = "contact.show";
    for (auto _ : state) {
        uint8_t found = 0, code = 0;
        pelko_method_code(reinterpret_cast<const uint8_t*>(name.data()),
                          static_cast<ptrdiff_t>(name.size()), &found, &code);
        benchmark::DoNotOptimize(code);
    }
}
BENCHMARK(BM_MethodCodeLongestGroup);

std::string replyOfSize(std::size_t entries) {
    std::string text = R"({"id":"req-1","ok":true,"files":[)";
    for (std::size_t i = 0; i < entries; ++i) {
        if (i != 0)
            text += ',';
        text += R"({"path":"src/file_)" + std::to_string(i) + R"(.cpp","status":"M","lines":)" +
                std::to_string(i * 3) + "}";
    }
    return text + "]}";
}

void BM_JsonParseReply(benchmark::State& state) {
    const std::string text = replyOfSize(static_cast<std::size_t>(state.range(0)));
    std::vector<uint8_t> scratch(pelko_json_scratch_bound(text.size()));
    for (auto _ : state) {
        const pelko_json_value* root = nullptr;
        const uint32_t error = pelko_json_parse(scratch.data(), scratch.size(),
                                                reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<ptrdiff_t>(text.size()), &root);
        benchmark::DoNotOptimize(error);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
    state.SetComplexityN(static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_JsonParseReply)->Arg(16)->Arg(1024)->Arg(16384);

void BM_JsonRefuseDeepNesting(benchmark::State& state) {
    // A 1 MiB text of opening brackets is refused by the scan alone.
    const std::string text = "{\"a\":" + std::string(PELKO_JSON_MAX_INPUT - 5, '[');
    std::vector<uint8_t> scratch(4096);
    for (auto _ : state) {
        const pelko_json_value* root = nullptr;
        const uint32_t error = pelko_json_parse(scratch.data(), scratch.size(),
                                                reinterpret_cast<const uint8_t*>(text.data()),
                                                static_cast<ptrdiff_t>(text.size()), &root);
        benchmark::DoNotOptimize(error);
    }
}
BENCHMARK(BM_JsonRefuseDeepNesting);

} // namespace

int main(int argc, char** argv) {
    // A reply is parsed in one pass, so its cost per byte stays flat from 16 entries to 16,384.
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv, {Goal::flatPerItem("BM_JsonParseReply/16", "BM_JsonParseReply/16384", 1.3)});
}
