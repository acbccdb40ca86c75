// Reading the largest model catalog a host may send (1,024 opencode entries, each with variants
// and a description): the catalog reader, which parses, decodes every entry and checks the
// whole, beside a raw Boost.JSON parse of the same bytes in the same run. Goal: the reader at
// least 0.5 of the raw parse's speed.
#include "bench/support/goal_summary.h"
#include "core-client/accounts/provider_catalog.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <cstdio>
#include <ostream>
#include <string>

namespace {

constexpr std::size_t kModels = 1024;

const std::string& catalogBody() {
    static const std::string body = [] {
        boost::json::array models;
        for (std::size_t i = 0; i < kModels; ++i) {
            const std::string n = std::to_string(i);
            models.push_back({{"model", "family-" + n + "/model-" + n + "-latest"},
                              {"name", "Model " + n},
                              {"description", "A general model of family " + n +
                                                  " with a long context window and tool use."},
                              {"efforts", boost::json::array{}},
                              {"variants", boost::json::array{"fast", "balanced", "thorough"}},
                              {"provider_id", "provider-" + std::to_string(i % 12)},
                              {"is_default", i == 0}});
        }
        return boost::json::serialize(
            boost::json::object{{"id", "6F9619FF-8B86-D011-B42D-00C04FC964FF"},
                                {"ok", true},
                                {"host", "000102030405060708090a0b0c0d0e0f"},
                                {"name", "opencode"},
                                {"path", "/home/me/project"},
                                {"models", std::move(models)}});
    }();
    return body;
}

void ReadCatalog(benchmark::State& state) {
    const std::string& body = catalogBody();
    for (auto _ : state) {
        auto models = pelko::readProviderCatalog(body, "opencode");
        if (!models || models->size() != kModels) {
            state.SkipWithError("the catalog was refused");
            break;
        }
        benchmark::DoNotOptimize(models);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void RawParse(benchmark::State& state) {
    const std::string& body = catalogBody();
    for (auto _ : state) {
        boost::json::value value = boost::json::parse(body);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

BENCHMARK(ReadCatalog);
BENCHMARK(RawParse);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv, {Goal::atLeast("ReadCatalog", "RawParse", 0.5)});
}
