#pragma once

// A journal's listing measured against the plain loop over the same folder, in the same run:
// `Listing` runs the journal's own read, `PlainLoop` opens, reads and parses every file with
// none of its checks, and the summary prints the listing's time and its multiple of the loop.
//
//   pelko::bench::JournalListing listing("Records", folder, kFileBytes, kReviews,
//                                        [] { return journal().records(); });
//   return listing.run(argc, argv, "128 saved reviews of 512 KiB", 2.0);

#include "core/json/json_reader.h"
#include "mean_time_reporter.h"
#include "plain_json_folder.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>

namespace pelko::bench {

class JournalListing {
  public:
    // `list` returns the journal's records and `folder` names the journal's folder; both are
    // called only when the benchmarks run, so a fixture built on first use is built then.
    template <class List>
    JournalListing(std::string name, std::function<std::filesystem::path()> folder,
                   std::size_t fileBytes, std::size_t expected, List list)
        : name_(std::move(name)) {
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

    // Runs both and prints "<what>: <ms> ms, <multiple>x the plain loop (goal: within <goal>x)".
    int run(int argc, char** argv, std::string what, double goal) const {
        return runWithSummary(
            argc, argv,
            [this, what = std::move(what), goal](std::ostream& out, const MeanTimeReporter& times) {
                const auto listing = times.mean(name_ + "/real_time");
                const auto loop = times.mean("PlainLoop/real_time");
                if (!listing || !loop)
                    return;
                char line[240];
                std::snprintf(line, sizeof line,
                              "%s: %.1f ms, %.2fx the plain loop (goal: "
                              "within %gx)\n",
                              what.c_str(), *listing, *listing / *loop, goal);
                out << line;
            });
    }

  private:
    std::string name_;
};

} // namespace pelko::bench
