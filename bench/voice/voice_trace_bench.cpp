// 10,000 point records through a voice trace into a memory log sink, beside a baseline in the same
// run that does the same essential work without the trace: each record's text through the
// redaction, the same outcome line formatted and logged into the same sink. Point records open no
// signpost interval, so neither side emits one. Goal: the trace within 1.3 times the baseline.
#include "bench/support/goal_summary.h"
#include "core/async/clock.h"
#include "core/diagnostics/pelko_log.h"
#include "core/platform/logger.h"
#include "core/voice_agent/voice_trace.h"

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <pelko/redaction.h>
#include <string>
#include <vector>

namespace {

// Both loops and both item counts use this number, so changing it keeps the two sides doing the
// same amount of work.
constexpr int kRecords = 10'000;

// Built once, on first use, and shared by both benchmarks. Texts 0, 8, 16 up to 56 carry a token=
// part, 8 of the 64, so the redaction meets both kinds of text.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> all = [] {
        std::vector<std::string> out;
        for (int i = 0; i < 64; ++i)
            out.push_back("route changed to output " + std::to_string(i) +
                          (i % 8 == 0 ? " token=Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7bC0" : ""));
        return out;
    }();
    return all;
}

// The output buffer has 4,096 bytes more than the input, room for a result longer than its source.
// Only the first writer.length bytes are returned, which cuts off the unused zero-filled tail.
std::string redactDirectly(const std::string& text) {
    std::vector<std::uint8_t> out(text.size() + 4096);
    pelko_redact_writer writer{out.data(), static_cast<std::ptrdiff_t>(out.size()), 0, 0, 0};
    std::uint32_t replaced = 0;
    pelko_redact(reinterpret_cast<const std::uint8_t*>(text.data()),
                 static_cast<std::ptrdiff_t>(text.size()), &writer, &replaced);
    return std::string(reinterpret_cast<const char*>(out.data()),
                       static_cast<std::size_t>(writer.length));
}

void BM_TracePointRecords(benchmark::State& state) {
    auto sink = std::make_shared<pelko::platform::MemoryLogSink>();
    pelko::platform::ScopedLogSink scoped(sink);
    boost::asio::io_context io;
    const auto& all = texts();
    for (auto _ : state) {
        state.PauseTiming();
        // Emptied with the timer paused, so lines from earlier iterations don't pile up and the
        // clearing isn't measured.
        sink->clear();
        auto trace = pelko::CoreVoiceTrace::make(io.get_executor(), pelko::Uuid::random(), false);
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            // The index wraps round the 64 texts: record 64 reads text 0 again, and 1,250 of the
            // 10,000 records carry a token. Only the length of the redacted text goes into the
            // record.
            const std::string text = pelko::CoreVoiceTrace::redact(all[i % all.size()]);
            trace->record(pelko::CoreVoiceTraceStage::audioOutput,
                          pelko::CoreVoiceTraceEvent::routeChanged, std::nullopt,
                          pelko::CoreVoiceTraceFailure::none,
                          static_cast<std::uint32_t>(text.size()), static_cast<std::uint64_t>(i));
        }
        state.PauseTiming();
        // This reference is dropped before the context runs whatever is queued on it. The restart
        // must come before run(), because a context that has run out of work stays stopped and a
        // later run() would return at once.
        trace.reset();
        io.restart();
        io.run();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_BaselinePointRecords(benchmark::State& state) {
    auto sink = std::make_shared<pelko::platform::MemoryLogSink>();
    pelko::platform::ScopedLogSink scoped(sink);
    const auto& logger = pelko::pelko_log::voiceTrace();
    const auto& all = texts();
    // Eleven placeholders, filled by position from the eleven values passed to info() below, so
    // the two must change together.
    constexpr std::string_view format =
        "trace=%{public}s seq=%{public}llu t_us=%{public}llu stage=%{public}s event=%{public}s "
        "outcome=%{public}s span=%{public}s related=%{public}s code=%{public}u "
        "value=%{public}llu us=%{public}llu";
    for (auto _ : state) {
        state.PauseTiming();
        sink->clear();
        const std::string trace = pelko::Uuid::random().string();
        const auto origin = pelko::async::SystemClock::shared().now();
        state.ResumeTiming();
        for (int i = 0; i < kRecords; ++i) {
            const std::string text = redactDirectly(all[i % all.size()]);
            // The clock is read for each record inside the timed part, whether or not the line is
            // then logged.
            const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                     pelko::async::SystemClock::shared().now() - origin)
                                     .count();
            if (logger.isEnabled(pelko::platform::LogLevel::info)) {
                // For i = 0 this gives seq=1 and value=0.
                logger.info(format, {trace, std::to_string(i + 1), std::to_string(elapsed),
                                     "audioOutput", "routeChanged", "none", "-", "-",
                                     std::to_string(text.size()), std::to_string(i), "0"});
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_BaselinePointRecords)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TracePointRecords)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    // These names must match the registered functions exactly; neither has an argument, so no "/0"
    // suffix follows.
    return pelko::bench::runWithGoals(
        argc, argv, {Goal::within("BM_TracePointRecords", "BM_BaselinePointRecords", 1.3)});
}
