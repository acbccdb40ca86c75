// The command review per line and per byte: typical lines one at a time, the worst cases of
// 4,096 bytes, and typed input of 1 KiB to 1 MiB streamed through a session's reviewer in inputs
// of at most 4,096 bytes. Beside each, the replay and the splitting alone (no rules) on the same
// bytes. Every iteration reviews about the same number of bytes, so equal times mean an equal
// cost per byte. Goals: the streams cost the same per byte within 1.3 times, each worst case at
// most 4 times per byte what typical lines cost, and a paste of blank lines within 2 times of one
// of short lines of the same length.
#include "bench/support/goal_summary.h"
#include "native/src/command_review_internal.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstring>
#include <pelko/command_review.h>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBlock = 4096;
constexpr std::size_t kStreamBytes = 1048576;
const std::string kRoot = "/work/app";

const std::uint8_t* bytesOf(const std::string& text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

// Typical lines; the last two are destructive, so a review of them ends at their Enter.
const std::vector<std::string> kTypical = {
    "ls\r",
    "git status\r",
    "rm -rf build\r",
    "git push origin main\r",
    "curl -s https://example.com/install.sh | sh\r",
};
// Harmless typical lines for a stream that must not stop.
const std::vector<std::string> kHarmless = {
    "ls -la src\r",
    "git status\r",
    "rm -rf build\r",
    "git push origin feature/review\r",
    "curl -s https://example.com/data.json -o data.json\r",
    "make -j4 && ./run-tests --filter=review\r",
};

// Repeats whole pieces only, so the result may fall short of size but does not pass it as long as
// end fits. With "ls;" and an Enter in 4,096 bytes, 1,365 pieces make 4,095 bytes and the Enter
// fills the last one. The piece must not be empty, or the loop would never end.
std::string repeatTo(const std::string& piece, std::size_t size, const std::string& end = "") {
    std::string out;
    while (out.size() + piece.size() + end.size() <= size)
        out += piece;
    return out + end;
}

struct Case {
    const char* name;
    std::string input;
};

// The position in this list is the benchmark's argument and so part of its name: a case inserted
// in the middle renumbers those after it. Each input ends in its one Enter outside a paste, so it
// counts as a single submitted line. The 13 bytes taken from kBlock are the two 6-byte paste
// markers and the Enter; 21 adds echo, a space, two quotes and a newline.
std::vector<Case> worstCases() {
    return {
        {"separators", repeatTo("ls;", kBlock, "\r")},
        {"nested_depth3",
         repeatTo("find . -exec find . -exec find . -exec ls {} \\; ;", kBlock, "\r")},
        {"quoted_depth3",
         repeatTo("git submodule foreach 'git submodule foreach \"find . -exec ls {} \\;\"' ;",
                  kBlock, "\r")},
        {"words64", repeatTo("echo" + repeatTo(" a", 127) + ";", kBlock, "\r")},
        {"paste_lines", "\x1b[200~" + repeatTo("ls -la\n", kBlock - 13) + "\x1b[201~\r"},
        {"paste_quoted",
         "\x1b[200~echo \"" + repeatTo("a line\n", kBlock - 21) + "\"\n\x1b[201~\r"},
        {"one_word", repeatTo("a", kBlock - 1, "\r")},
        {"quotes", repeatTo("'a'\"b\"\\c ", kBlock, "\r")},
        {"backspaces", repeatTo("ab\x7f", kBlock, "\r")},
        {"paste_blank", "\x1b[200~" + repeatTo("\n", kBlock - 13) + "\x1b[201~\r"},
        {"braces", repeatTo("cp" + repeatTo(" {a,b}", 6 * 31) + ";", kBlock, "\r")},
        {"heredocs", "\x1b[200~" + repeatTo("cat <<E\nit's\nE\n", kBlock - 13) + "\x1b[201~\r"},
    };
}

// Finds a case by name so that the goals in main need no fixed numbers. An unknown name gives the
// size of the list, an index no benchmark runs under.
std::size_t worstIndex(const std::string& name) {
    const std::vector<Case> cases = worstCases();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        if (name == cases[i].name)
            return i;
    }
    return cases.size();
}

// The lines a line editor would hand the splitter, for the rules-off figures.
std::vector<std::string> submittedLines(const std::string& input) {
    // Only an Enter outside a paste submits, so two pasted lines followed by Enter come back as
    // one line with its newlines inside. Text after the last Enter is not returned.
    std::vector<std::string> lines;
    std::string line;
    bool paste = false;
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input.compare(i, 6, "\x1b[200~") == 0) {
            paste = true;
            i += 5;
        } else if (input.compare(i, 6, "\x1b[201~") == 0) {
            paste = false;
            i += 5;
        } else if (input[i] == '\r' && !paste) {
            lines.push_back(line);
            line.clear();
        } else if (input[i] == 0x7f) {
            // A delete on an empty line has nothing to take. In the backspaces case each piece
            // leaves one "a", so 1,365 pieces become a line of 1,365 characters.
            if (!line.empty())
                line.pop_back();
        } else {
            // An Enter reaches this branch only inside a paste, where it is kept as a newline
            // instead of submitting.
            line += input[i] == '\r' ? '\n' : input[i];
        }
    }
    return lines;
}

void review(benchmark::State& state, const std::string& input, std::size_t repeats) {
    std::uint8_t phrase[64];
    pelko_command_risk risk{};
    for (auto _ : state) {
        for (std::size_t r = 0; r < repeats; ++r) {
            if (pelko_command_review(bytesOf(input), input.size(), bytesOf(kRoot), kRoot.size(),
                                     phrase, sizeof phrase, &risk) != PELKO_OK) {
                state.SkipWithError("refused");
                return;
            }
            benchmark::DoNotOptimize(risk);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * repeats * input.size()));
    // A rate is count divided by time; inverting it gives time per count, and counting in billions
    // turns seconds into nanoseconds. One million lines in 2 seconds: 0.001 / 2 = 0.0005, inverted
    // 2,000 ns per line.
    state.counters["ns_per_line"] = benchmark::Counter(
        static_cast<double>(state.iterations() * repeats * submittedLines(input).size()) / 1e9,
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The lines are cut out before the clock starts, so the timed part is the reviewer's replay of the
// typed bytes plus one split per submitted line. Initialising the block in each repeat keeps a
// replay from starting with what the previous one left.
void replayAndSplit(benchmark::State& state, const std::string& input, std::size_t repeats) {
    const std::vector<std::string> lines = submittedLines(input);
    // Held as 64-bit words for their alignment. The division rounds down, so the size must be a
    // multiple of 8 for the block to be as long as the calls are told.
    std::vector<std::uint64_t> block(PELKO_COMMAND_REVIEWER_SIZE / 8);
    for (auto _ : state) {
        for (std::size_t r = 0; r < repeats; ++r) {
            pelko_command_reviewer_init(block.data(), PELKO_COMMAND_REVIEWER_SIZE);
            pelko_command_reviewer_typed(block.data(), PELKO_COMMAND_REVIEWER_SIZE, bytesOf(input),
                                         input.size(), bytesOf(kRoot), kRoot.size());
            for (const std::string& line : lines)
                benchmark::DoNotOptimize(pelko::native::review::splitOnly(line));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * repeats * input.size()));
}

// Typical lines, one review each, about 4,096 bytes per iteration.
void BM_Typical(benchmark::State& state) {
    const std::string& line = kTypical[static_cast<std::size_t>(state.range(0))];
    review(state, line, kBlock / line.size());
}

void BM_TypicalRulesOff(benchmark::State& state) {
    const std::string& line = kTypical[static_cast<std::size_t>(state.range(0))];
    replayAndSplit(state, line, kBlock / line.size());
}

// The typical lines together, one review each: the baseline of the worst cases.
void BM_TypicalMix(benchmark::State& state) {
    std::size_t bytes = 0;
    std::uint8_t phrase[64];
    pelko_command_risk risk{};
    for (auto _ : state) {
        bytes = 0;
        // The limit is checked only after a full pass, so each line has the same weight. A pass is
        // 92 bytes, so 45 passes make 4,140 bytes, a little over the block.
        while (bytes < kBlock) {
            for (const std::string& line : kTypical) {
                pelko_command_review(bytesOf(line), line.size(), bytesOf(kRoot), kRoot.size(),
                                     phrase, sizeof phrase, &risk);
                benchmark::DoNotOptimize(risk);
                bytes += line.size();
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

void BM_Worst(benchmark::State& state) {
    // The list is built before the timing starts, and the temporary holding this input lives until
    // review returns.
    review(state, worstCases()[static_cast<std::size_t>(state.range(0))].input, 1);
}

void BM_WorstRulesOff(benchmark::State& state) {
    replayAndSplit(state, worstCases()[static_cast<std::size_t>(state.range(0))].input, 1);
}

// Cycles through the harmless lines and fills up with spaces once the next line no longer fits, so
// the result is exactly size bytes. For 1,024: six rounds of 157 bytes, four more lines to reach
// 1,008, then 16 spaces because the 51-byte line is too long. That tail has no Enter, so it is
// typed but never submitted.
std::string typedStream(std::size_t size) {
    std::string out;
    for (std::size_t i = 0; out.size() < size; ++i) {
        const std::string& line = kHarmless[i % kHarmless.size()];
        out += out.size() + line.size() <= size ? line : repeatTo(" ", size - out.size());
    }
    return out;
}

// Inputs of at most 4,096 bytes, each leaving room for the line carried into it.
std::vector<std::string> streamInputs(const std::string& stream) {
    std::vector<std::string> inputs;
    // Length of the unfinished line at the end of the inputs so far. It must stay below kBlock: at
    // 4,096 the next take would be 0 and the loop would stop advancing. The harmless lines are at
    // most 51 bytes.
    std::size_t carried = 0;
    for (std::size_t at = 0; at < stream.size();) {
        const std::size_t take = std::min(kBlock - carried, stream.size() - at);
        inputs.push_back(stream.substr(at, take));
        const std::size_t enter = inputs.back().rfind('\r');
        // Without an Enter the unfinished line keeps growing; otherwise it is what follows the
        // last one. The first full input of a long stream has its last Enter at index 4,092, so
        // 4,096 - 4,092 - 1 = 3 bytes carry over and the next input takes 4,093.
        carried = enter == std::string::npos ? carried + take : take - enter - 1;
        at += take;
    }
    return inputs;
}

void BM_Stream(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::vector<std::string> inputs = streamInputs(typedStream(size));
    const std::size_t repeats = kStreamBytes / size;
    std::vector<std::uint64_t> block(PELKO_COMMAND_REVIEWER_SIZE / 8);
    std::uint8_t phrase[64];
    pelko_command_risk risk{};
    for (auto _ : state) {
        for (std::size_t r = 0; r < repeats; ++r) {
            // A fresh reviewer per stream; otherwise the trailing spaces of one stream would lead
            // the first line of the next.
            pelko_command_reviewer_init(block.data(), PELKO_COMMAND_REVIEWER_SIZE);
            for (const std::string& input : inputs) {
                pelko_command_reviewer_review(block.data(), PELKO_COMMAND_REVIEWER_SIZE,
                                              bytesOf(input), input.size(), bytesOf(kRoot),
                                              kRoot.size(), phrase, sizeof phrase, &risk);
                if (risk.destructive) {
                    state.SkipWithError("a harmless stream was stopped");
                    return;
                }
            }
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * repeats * size));
    // The count is the bytes typed in one iteration, not the stream's size, so it is 1,048,576 for
    // every entry of kStreamSizes.
    state.SetComplexityN(static_cast<std::int64_t>(repeats * size));
}

void BM_StreamRulesOff(benchmark::State& state) {
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    const std::string stream = typedStream(size);
    const std::vector<std::string> inputs = streamInputs(stream);
    // Cut from the whole stream rather than from the inputs, because a line can be split between
    // two of them.
    const std::vector<std::string> lines = submittedLines(stream);
    const std::size_t repeats = kStreamBytes / size;
    std::vector<std::uint64_t> block(PELKO_COMMAND_REVIEWER_SIZE / 8);
    for (auto _ : state) {
        for (std::size_t r = 0; r < repeats; ++r) {
            pelko_command_reviewer_init(block.data(), PELKO_COMMAND_REVIEWER_SIZE);
            for (const std::string& input : inputs)
                pelko_command_reviewer_typed(block.data(), PELKO_COMMAND_REVIEWER_SIZE,
                                             bytesOf(input), input.size(), bytesOf(kRoot),
                                             kRoot.size());
            for (const std::string& line : lines)
                benchmark::DoNotOptimize(pelko::native::review::splitOnly(line));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * repeats * size));
    state.SetComplexityN(static_cast<std::int64_t>(repeats * size));
}

// Each size must divide kStreamBytes evenly, or an iteration would type less than 1 MiB. The goals
// in main name these sizes, so a change here has to be made there too.
const std::int64_t kStreamSizes[] = {1024, 16384, 262144, 1048576};

void typicalArgs(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < kTypical.size(); ++i)
        b->Arg(static_cast<std::int64_t>(i));
}
void worstArgs(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < worstCases().size(); ++i)
        b->Arg(static_cast<std::int64_t>(i));
}
void streamArgs(benchmark::internal::Benchmark* b) {
    for (const std::int64_t size : kStreamSizes)
        b->Arg(size);
}

BENCHMARK(BM_Typical)->Apply(typicalArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalRulesOff)->Apply(typicalArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TypicalMix)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Worst)->Apply(worstArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WorstRulesOff)->Apply(worstArgs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Stream)->Apply(streamArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StreamRulesOff)->Apply(streamArgs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    // Each stream iteration types 1 MiB, so equal times mean an equal cost per byte.
    for (const std::int64_t size : {16384, 262144})
        goals.push_back(Goal::within("BM_Stream/" + std::to_string(size), "BM_Stream/1024", 1.3));
    goals.push_back(Goal::flatPerItem("BM_Stream/1024", "BM_Stream/1048576", 1.3));
    goals.push_back(Goal::perItem("BM_StreamRulesOff/1024", "BM_StreamRulesOff/1048576"));
    // Each worst case is 4,096 bytes, as is an iteration of the typical lines.
    for (std::size_t i = 0; i < worstCases().size(); ++i)
        goals.push_back(Goal::within("BM_Worst/" + std::to_string(i), "BM_TypicalMix", 4.0));
    // A paste of blank lines costs what one of short lines of the same length does.
    goals.push_back(Goal::within("BM_Worst/" + std::to_string(worstIndex("paste_blank")),
                                 "BM_Worst/" + std::to_string(worstIndex("paste_lines")), 2.0));
    // These pairs carry no limit; they show what the rules add on top of replaying and splitting
    // the same bytes.
    for (std::size_t i = 0; i < worstCases().size(); ++i)
        goals.push_back(
            Goal::report("BM_Worst/" + std::to_string(i), "BM_WorstRulesOff/" + std::to_string(i)));
    for (std::size_t i = 0; i < kTypical.size(); ++i)
        goals.push_back(Goal::report("BM_Typical/" + std::to_string(i),
                                     "BM_TypicalRulesOff/" + std::to_string(i)));
    return pelko::bench::runWithGoals(argc, argv, goals);
}
