// Attention pages as the host pushes them, of 16, 64 and 256 items (a full page): decoded and
// accepted for the client's host, beside Boost.JSON's parse of the same bytes alone, in one run.
// Goals: the full page at least 0.50 of the raw parse's speed, and the page's cost per item flat
// (within 1.3 times) from 16 items to 256; the parse's own cost per item is reported beside it.
#include "bench/support/goal_summary.h"
#include "core-client/protocol/attention_page.h"
#include "core/json/json_reader.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>

namespace {

const std::string kHost(32, 'a');

std::string hex32(unsigned n, char fill) {
    std::string out(32, fill);
    std::string digits = std::to_string(n);
    out.replace(out.size() - digits.size(), digits.size(), digits);
    return out;
}

std::string item(unsigned n) {
    return R"({"id":)" + std::to_string(n + 1) + R"(,"sequence":)" + std::to_string(1000 + n) +
           R"(,"kind":")" + (n % 2 ? "approval" : "question") + R"(","target":{"host":")" + kHost +
           R"(","session":")" + hex32(n, 'b') + R"(","incarnation":")" + hex32(n, 'c') +
           R"("},"title":"Run the test suite","body":"The agent wants to run make check in )"
           R"(/Users/owner/src/project","action":"open_browser","risk":"elevated",)"
           R"("action_label":"Allow","delivery":"quiet","created_at":1700000000})";
}

constexpr std::int64_t kSizes[] = {16, 64, pelko::LocalCoreAttentionPage::kMaxItems};

std::string page(std::size_t items) {
    std::string out = R"({"attention":[)";
    for (unsigned i = 0; i < items; ++i) {
        if (i)
            out += ',';
        out += item(i);
    }
    return out + R"(],"after":0,"probe":7,"using_now":true,"cleared":[]})";
}

void DecodeAndAccept(benchmark::State& state) {
    const auto items = static_cast<std::size_t>(state.range(0));
    const std::string body = page(items);
    const auto host = pelko::CoreIdentity::fromHex(kHost);
    for (auto _ : state) {
        auto decoded = pelko::LocalCoreAttentionPage::fromJSON(pelko::json::parse(body));
        auto accepted = decoded.accept(std::nullopt, host);
        if (accepted.attention.size() != items) {
            state.SkipWithError("the page was not taken whole");
            break;
        }
        benchmark::DoNotOptimize(accepted);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.SetComplexityN(state.range(0));
}

// The floor: the same bytes parsed into a value, no record read.
void RawParse(benchmark::State& state) {
    const std::string body = page(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto value = boost::json::parse(body);
        benchmark::DoNotOptimize(value.as_object().size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
    state.SetComplexityN(state.range(0));
}

void sizes(benchmark::internal::Benchmark* b) {
    for (const std::int64_t items : kSizes)
        b->Arg(items);
}

BENCHMARK(DecodeAndAccept)->Apply(sizes);
BENCHMARK(RawParse)->Apply(sizes);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    const std::string smallest = "/" + std::to_string(kSizes[0]);
    const std::string largest = "/" + std::to_string(kSizes[std::size(kSizes) - 1]);
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::atLeast("DecodeAndAccept" + largest, "RawParse" + largest, 0.5),
         Goal::flatPerItem("DecodeAndAccept" + smallest, "DecodeAndAccept" + largest, 1.3),
         Goal::perItem("RawParse" + smallest, "RawParse" + largest)});
}
