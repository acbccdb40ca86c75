// What the client pays per request for its bookkeeping: the request trace while off and on, a
// failed reply's detail excerpt, and a reply counted in the send ledger's batch.

#include "bench/support/goal_summary.h"
#include "core-client/sessions/core_request_trace.h"
#include "core-client/sessions/core_send_ledger.h"

#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <filesystem>
#include <string>

namespace {

using pelko::CoreRequestTrace;

void BM_TraceRecordWhileOff(benchmark::State& state) {
    CoreRequestTrace trace;
    const pelko::Uuid id = pelko::Uuid::random();
    for (auto _ : state)
        trace.record("session.input", id, true);
}
BENCHMARK(BM_TraceRecordWhileOff);

void BM_TraceRecordWhileOn(benchmark::State& state) {
    CoreRequestTrace trace;
    trace.enable();
    const pelko::Uuid id = pelko::Uuid::random();
    for (auto _ : state)
        trace.record("session.input", id, true);
}
BENCHMARK(BM_TraceRecordWhileOn);

// A refusal whose "detail" object holds `state.range(0)` bytes of text.
void BM_TraceDetailExcerpt(benchmark::State& state) {
    std::string words;
    while (words.size() < static_cast<std::size_t>(state.range(0)))
        words += "the host was busy ";
    const std::string body = boost::json::serialize(boost::json::value{
        {"id", "X"}, {"ok", false}, {"error", "Busy"}, {"detail", {{"message", words}}}});
    const pelko::ByteView bytes(reinterpret_cast<const std::uint8_t*>(body.data()), body.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(CoreRequestTrace::detailExcerpt(bytes));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
    state.SetComplexityN(static_cast<std::int64_t>(body.size()));
}
BENCHMARK(BM_TraceDetailExcerpt)->Arg(256)->Arg(2000)->Arg(64 * 1024);

void BM_LedgerBatchAdd(benchmark::State& state) {
    const auto folder = std::filesystem::temp_directory_path() / "pelko-bench-ledger";
    pelko::CoreSendLedgerBatch batch(pelko::platform::UserDefaults(folder / "defaults.json"));
    const pelko::json::Date now = pelko::json::Date::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(batch.add(pelko::CoreSendLedger::Route::relay, now));
    batch.write();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_LedgerBatchAdd);

} // namespace

// The goals: a trace that is off costs one lock and one flag test, well under a microsecond;
// turning it on is reported against that.
int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::under("BM_TraceRecordWhileOff", 0.001),
         Goal::report("BM_TraceRecordWhileOn", "BM_TraceRecordWhileOff"),
         Goal::under("BM_LedgerBatchAdd", 0.01),
         // A detail is parsed, written and redacted in passes over its bytes, so its cost per
         // byte stays flat from 256 bytes to 64 KiB.
         Goal::flatPerItem("BM_TraceDetailExcerpt/256", "BM_TraceDetailExcerpt/65536", 1.3)});
}
