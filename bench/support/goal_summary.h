#pragma once

// The one way a benchmark program states and checks its goals. The program's benchmarks run as
// interleaved repetitions (five unless the command line says otherwise), so a busy machine slows
// a figure and its baseline alike; each goal then compares the median real time of the
// repetitions (or the median of a counter) and prints one line of JSON after the console table:
//
//   {"program":"bench_local_client","figure":"ClientRoundTrip/2097152","baseline":"JSONEcho/
//    2097152","figure_ms":..,"baseline_ms":..,"figure_cpu_ms":..,"baseline_cpu_ms":..,
//    "measure":"time multiple","ratio":0.97,"goal":"<= 1","met":true}
//
//   return pelko::bench::runWithGoals(argc, argv, {Goal::within("Listing", "PlainLoop", 2.0)});
//
// A benchmark is named by its function name and arguments ("ClientRoundTrip/2097152"). A figure
// or baseline that did not run, or stopped with an error (a baseline whose check of its own work
// failed), makes its goal unmet.
//
// A cost that should stay flat per item compares one figure at two sizes: its time per item at
// its largest size over its time per item at its smallest (`Goal::flatPerItem`, or
// `Goal::perItem` to report it only). A benchmark says how many items one iteration handles
// (entries, rows, bytes) with Google Benchmark's `state.SetComplexityN(items)`; a size that does
// not say so leaves the goal unmet.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::bench {

struct Goal {
    enum class Kind {
        timeWithin,      // figure's time / baseline's time <= goal
        speedAtLeast,    // baseline's time / figure's time >= goal
        timeUnder,       // figure's time in milliseconds <= goal
        counterAtMost,   // figure's counter <= goal
        multiple,        // figure's time / baseline's time, reported with no goal
        perItemWithin,   // figure's time per item / baseline's time per item <= goal
        perItemMultiple, // the same, reported with no goal
    };
    Kind kind;
    std::string figure;
    std::string baseline;
    std::string counter;
    double goal = 0;

    static Goal within(std::string figure, std::string baseline, double multiple) {
        return {Kind::timeWithin, std::move(figure), std::move(baseline), {}, multiple};
    }
    static Goal atLeast(std::string figure, std::string baseline, double share) {
        return {Kind::speedAtLeast, std::move(figure), std::move(baseline), {}, share};
    }
    static Goal under(std::string figure, double milliseconds) {
        return {Kind::timeUnder, std::move(figure), {}, {}, milliseconds};
    }
    static Goal report(std::string figure, std::string baseline) {
        return {Kind::multiple, std::move(figure), std::move(baseline), {}, 0};
    }
    static Goal counterAtMost(std::string figure, std::string counter, double most) {
        return {Kind::counterAtMost, std::move(figure), {}, std::move(counter), most};
    }
    // The same work at its smallest and largest sizes ("Search/1000", "Search/100000"): the time
    // per item at the largest is at most `multiple` times the time per item at the smallest.
    static Goal flatPerItem(std::string smallest, std::string largest, double multiple) {
        return {Kind::perItemWithin, std::move(largest), std::move(smallest), {}, multiple};
    }
    static Goal perItem(std::string smallest, std::string largest) {
        return {Kind::perItemMultiple, std::move(largest), std::move(smallest), {}, 0};
    }
};

// What the repetitions of one benchmark measured, in milliseconds and counter units.
struct Measured {
    std::vector<double> realMs;
    std::vector<double> cpuMs;
    std::map<std::string, std::vector<double>> counters;
    // The items one iteration handled, as the benchmark said with SetComplexityN (0 if not).
    std::vector<double> items;
    bool failed = false;
};

inline double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

class GoalReporter : public benchmark::ConsoleReporter {
  public:
    GoalReporter(std::string program, std::vector<Goal> goals)
        : ConsoleReporter(OO_Tabular), program_(std::move(program)), goals_(std::move(goals)) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty())
                name += "/" + run.run_name.args;
            Measured& measured = measured_[name];
            if (run.error_occurred) {
                measured.failed = true;
                continue;
            }
            const double toMs = 1e3 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            measured.realMs.push_back(run.GetAdjustedRealTime() * toMs);
            measured.cpuMs.push_back(run.GetAdjustedCPUTime() * toMs);
            measured.items.push_back(static_cast<double>(run.complexity_n));
            for (const auto& [counter, value] : run.counters)
                measured.counters[counter].push_back(value.value);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const Goal& goal : goals_)
            GetOutputStream() << line(goal) << "\n";
        GetOutputStream().flush();
    }

    bool allMet() const { return allMet_; }

  private:
    const Measured* found(const std::string& name) const {
        const auto it = measured_.find(name);
        if (it == measured_.end() || it->second.failed || it->second.realMs.empty())
            return nullptr;
        return &it->second;
    }

    static std::string quoted(std::string_view text) {
        std::string out = "\"";
        for (char c : text) {
            if (c == '"' || c == '\\')
                out += '\\';
            out += c;
        }
        return out + "\"";
    }

    static std::string number(double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.4g", value);
        return text;
    }

    std::string line(const Goal& goal) {
        std::string out = "{\"program\":" + quoted(program_) + ",\"figure\":" + quoted(goal.figure);
        if (!goal.baseline.empty())
            out += ",\"baseline\":" + quoted(goal.baseline);
        if (!goal.counter.empty())
            out += ",\"counter\":" + quoted(goal.counter);
        const Measured* figure = found(goal.figure);
        const Measured* baseline = goal.baseline.empty() ? nullptr : found(goal.baseline);
        std::optional<double> ratio;
        const char* measure = "";
        const char* relation = "<=";
        if (figure) {
            out += ",\"figure_ms\":" + number(medianOf(figure->realMs)) +
                   ",\"figure_cpu_ms\":" + number(medianOf(figure->cpuMs));
        }
        if (baseline) {
            out += ",\"baseline_ms\":" + number(medianOf(baseline->realMs)) +
                   ",\"baseline_cpu_ms\":" + number(medianOf(baseline->cpuMs));
        }
        const bool perItem =
            goal.kind == Goal::Kind::perItemWithin || goal.kind == Goal::Kind::perItemMultiple;
        // The milliseconds one item took, when the benchmark said how many it handled.
        const auto perItemMs = [](const Measured* measured) -> std::optional<double> {
            if (measured == nullptr)
                return std::nullopt;
            const double items = medianOf(measured->items);
            if (!(items > 0))
                return std::nullopt;
            return medianOf(measured->realMs) / items;
        };
        if (perItem) {
            if (figure)
                out += ",\"figure_items\":" + number(medianOf(figure->items));
            if (baseline)
                out += ",\"baseline_items\":" + number(medianOf(baseline->items));
        }
        switch (goal.kind) {
        case Goal::Kind::perItemWithin:
        case Goal::Kind::perItemMultiple: {
            measure = "time per item, largest size over smallest";
            const auto largest = perItemMs(figure);
            const auto smallest = perItemMs(baseline);
            if (largest && smallest && *smallest > 0)
                ratio = *largest / *smallest;
            break;
        }
        case Goal::Kind::timeWithin:
        case Goal::Kind::multiple:
            measure = "time multiple";
            if (figure && baseline)
                ratio = medianOf(figure->realMs) / medianOf(baseline->realMs);
            break;
        case Goal::Kind::speedAtLeast:
            measure = "speed share";
            relation = ">=";
            if (figure && baseline)
                ratio = medianOf(baseline->realMs) / medianOf(figure->realMs);
            break;
        case Goal::Kind::timeUnder:
            measure = "milliseconds";
            if (figure)
                ratio = medianOf(figure->realMs);
            break;
        case Goal::Kind::counterAtMost:
            measure = "counter";
            if (figure) {
                const auto counter = figure->counters.find(goal.counter);
                if (counter != figure->counters.end())
                    ratio = medianOf(counter->second);
            }
            break;
        }
        if (goal.kind == Goal::Kind::multiple || goal.kind == Goal::Kind::perItemMultiple) {
            return out + ",\"measure\":" + quoted(measure) +
                   ",\"ratio\":" + (ratio ? number(*ratio) : std::string("null")) +
                   ",\"goal\":null,\"met\":null}";
        }
        bool met = false;
        if (ratio) {
            met = goal.kind == Goal::Kind::speedAtLeast ? *ratio >= goal.goal : *ratio <= goal.goal;
        }
        allMet_ = allMet_ && met;
        out += ",\"measure\":" + quoted(measure) +
               ",\"ratio\":" + (ratio ? number(*ratio) : std::string("null")) +
               ",\"goal\":" + quoted(std::string(relation) + " " + number(goal.goal)) +
               ",\"met\":" + (met ? "true" : "false") + "}";
        return out;
    }

    std::string program_;
    std::vector<Goal> goals_;
    std::map<std::string, Measured> measured_;
    bool allMet_ = true;
};

// Runs the registered benchmarks as interleaved repetitions and prints a line per goal. The
// command line may set other repetitions; a program always exits 0 when it ran, since an unmet
// goal is a finding to report, not a failure of the run.
inline int runWithGoals(int argc, char** argv, std::vector<Goal> goals, int repetitions = 5) {
    std::vector<char*> args(argv, argv + argc);
    bool repetitionsGiven = false;
    for (int i = 1; i < argc; ++i)
        repetitionsGiven =
            repetitionsGiven || std::string_view(argv[i]).starts_with("--benchmark_repetitions");
    std::string repetitionsFlag = "--benchmark_repetitions=" + std::to_string(repetitions);
    std::string interleaving = "--benchmark_enable_random_interleaving=true";
    if (!repetitionsGiven) {
        args.push_back(repetitionsFlag.data());
        args.push_back(interleaving.data());
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    std::string program = argc > 0 ? argv[0] : "benchmark";
    program = program.substr(program.find_last_of('/') + 1);
    GoalReporter reporter(std::move(program), std::move(goals));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

} // namespace pelko::bench
