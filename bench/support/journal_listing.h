#pragma once

// A journal's listing measured against the plain loop over the same folder, in the same run:
// `Listing` runs the journal's own read, `PlainLoop` opens, reads and parses every file with
// none of its checks, and the summary holds the listing's median time to a multiple of the loop's.
//
//   pelko::bench::JournalListing listing("Records", folder, kFileBytes, kReviews,
//                                        [] { return journal().records(); });
//   return listing.run(argc, argv, 2.0);

#include "bench/support/goal_summary.h"
#include "bench/support/plain_json_folder.h"
#include "core/json/json_reader.h"

#include <benchmark/benchmark.h>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace pelko::bench {

class JournalListing {
  public:
    // `list` returns the journal's records and `folder` names the journal's folder; `run` calls
    // `folder` once before any benchmark, so a fixture built on first use is never timed.
    template <class List>
    JournalListing(std::string name, std::function<std::filesystem::path()> folder,
                   std::size_t fileBytes, std::size_t expected, List list)
        : name_(std::move(name)), folder_(folder) {
        benchmark::RegisterBenchmark(name_.c_str(),
                                     [list, expected](benchmark::State& state) {
                                         for (auto _ : state) {
                                             auto records = list();
                                             if (records.size() != expected)
                                                 state.SkipWithError("unexpected listing");
                                             benchmark::DoNotOptimize(records);
                                         }
                                     })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(
            "PlainLoop",
            [folder = std::move(folder), fileBytes, expected](benchmark::State& state) {
                PlainJSONFolder plain(folder(), fileBytes + 1);
                for (auto _ : state) {
                    std::vector<Uuid> ids;
                    plain.forEach([&](const boost::json::value& value) {
                        ids.push_back(json::ObjectReader(value).uuid("id"));
                    });
                    if (ids.size() != expected)
                        state.SkipWithError("unexpected listing");
                    benchmark::DoNotOptimize(ids);
                }
            })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }

    // Builds the fixture, then runs both with the goal of the listing within `goal` times the
    // loop.
    int run(int argc, char** argv, double goal) const {
        folder_();
        return runWithGoals(argc, argv, {Goal::within(name_, "PlainLoop", goal)});
    }

  private:
    std::string name_;
    std::function<std::filesystem::path()> folder_;
};

} // namespace pelko::bench
