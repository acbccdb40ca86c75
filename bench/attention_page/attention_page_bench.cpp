// A full attention page as the host pushes it (256 items): decoded and accepted for the client's
// host, beside Boost.JSON's parse of the same bytes alone, in one run. The summary prints the
// page's speed as a share of the raw parse's (goal: at least 0.50).
#include "bench/support/goal_summary.h"
#include "core-client/protocol/attention_page.h"
#include "core/json/json_reader.h"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <cstdio>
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

std::string page() {
    std::string out = R"({"attention":[)";
    for (unsigned i = 0; i < pelko::LocalCoreAttentionPage::kMaxItems; ++i) {
        if (i)
            out += ',';
        out += item(i);
    }
    return out + R"(],"after":0,"probe":7,"using_now":true,"cleared":[]})";
}

const std::string& pageBody() {
    static const std::string body = page();
    return body;
}

void DecodeAndAccept(benchmark::State& state) {
    const std::string& body = pageBody();
    const auto host = pelko::CoreIdentity::fromHex(kHost);
    for (auto _ : state) {
        auto decoded = pelko::LocalCoreAttentionPage::fromJSON(pelko::json::parse(body));
        auto accepted = decoded.accept(std::nullopt, host);
        if (accepted.attention.size() != pelko::LocalCoreAttentionPage::kMaxItems) {
            state.SkipWithError("the page was not taken whole");
            break;
        }
        benchmark::DoNotOptimize(accepted);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

// The floor: the same bytes parsed into a value, no record read.
void RawParse(benchmark::State& state) {
    const std::string& body = pageBody();
    for (auto _ : state) {
        auto value = boost::json::parse(body);
        benchmark::DoNotOptimize(value.as_object().size());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

BENCHMARK(DecodeAndAccept);
BENCHMARK(RawParse);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::atLeast("DecodeAndAccept", "RawParse", 0.5)});
}
