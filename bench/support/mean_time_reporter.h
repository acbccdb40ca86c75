#pragma once

// The console table of a benchmark run, then lines that compare the mean times of its
// benchmarks measured in the same run (a share or a multiple), written by the program's summary.

#include <benchmark/benchmark.h>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace pelko::bench {

class MeanTimeReporter : public benchmark::ConsoleReporter {
  public:
    using Summary = std::function<void(std::ostream&, const MeanTimeReporter&)>;

    explicit MeanTimeReporter(Summary summary)
        : ConsoleReporter(OO_Tabular), summary_(std::move(summary)) {}

    // The mean real time of a benchmark by its full name ("Read/0"), when it ran.
    std::optional<double> mean(const std::string& name) const {
        const auto found = times_.find(name);
        if (found == times_.end())
            return std::nullopt;
        return found->second.sum / found->second.count;
    }

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred)
                continue;
            Mean& mean = times_[run.benchmark_name()];
            mean.sum += run.GetAdjustedRealTime();
            mean.count += 1;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        summary_(GetOutputStream(), *this);
    }

  private:
    struct Mean {
        double sum = 0;
        int count = 0;
    };
    std::map<std::string, Mean> times_;
    Summary summary_;
};

// Runs the registered benchmarks with the reporter.
inline int runWithSummary(int argc, char** argv, MeanTimeReporter::Summary summary) {
    benchmark::Initialize(&argc, argv);
    MeanTimeReporter reporter(std::move(summary));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace pelko::bench
