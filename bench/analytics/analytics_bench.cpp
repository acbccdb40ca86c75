// Recording is on the engine's hot paths (every command, every response): it must stay two
// native calls under two locks with no disk access. Redaction runs on every traced line.
#include "bench/support/goal_summary.h"
#include "core/analytics/product_analytics.h"

#include <benchmark/benchmark.h>
#include <pelko/analytics.h>
#include <pelko/redaction.h>
#include <string>
#include <vector>

namespace {

using namespace pelko;

void BM_NativeRecordAndBatch(benchmark::State& state) {
    alignas(8) std::uint8_t queue[PELKO_PRODUCT_QUEUE_SIZE];
    std::uint8_t installation[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::uint8_t snapshot[32];
    pelko_product_write_snapshot(1, installation, 20000, snapshot, 32);
    pelko_product_restore(queue, sizeof(queue), snapshot, 32);
    std::uint8_t batch[PELKO_PRODUCT_MAX_BATCH_BYTES];
    const pelko_product_event event{7, 2, 3, 1, 100, 250, 1};
    for (auto _ : state) {
        for (int i = 0; i < 32; ++i)
            pelko_product_record(queue, &event);
        ptrdiff_t written = 0;
        pelko_product_take_batch(queue, 2, 1, 42, batch, sizeof(batch), &written);
        benchmark::DoNotOptimize(written);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}
BENCHMARK(BM_NativeRecordAndBatch);

void BM_CollectorRecord(benchmark::State& state) {
    const Bytes id(16, 7);
    CoreProductAnalytics collector(CoreProductAnalytics::makeSnapshot(true, id, 20000));
    CoreProductAnalytics::Event event;
    event.kind = analytics_contract::Event::commandAccepted;
    int n = 0;
    for (auto _ : state) {
        collector.record(event);
        if (++n == 32) {
            benchmark::DoNotOptimize(
                collector.takeBatch(analytics_contract::Platform::linux,
                                    analytics_contract::Environment::production, 1));
            n = 0;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CollectorRecord);

void BM_RedactTraceLine(benchmark::State& state) {
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) {
        text += "GET /v2/r/8f3a/recv?after=42 Authorization: Bearer Ab3dE6gH9jK2mN5pQ8sT1vW4 "
                "{\"password\": \"hunter2\", \"note\": \"plain words here\"} commit "
                "da39a3ee5e6b4b0d3255bfef95601890afd80709\n";
    }
    std::vector<std::uint8_t> out(text.size() + 4096);
    for (auto _ : state) {
        pelko_redact_writer writer{out.data(), static_cast<ptrdiff_t>(out.size()), 0, 0, 0};
        std::uint32_t replaced = 0;
        pelko_redact(reinterpret_cast<const std::uint8_t*>(text.data()),
                     static_cast<ptrdiff_t>(text.size()), &writer, &replaced);
        benchmark::DoNotOptimize(replaced);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
    state.SetComplexityN(static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RedactTraceLine)->Arg(256)->Arg(64 * 1024);

// Input made to re-trigger the rules at every byte must still cost time linear in its length.
void BM_RedactHostile(benchmark::State& state) {
    const char* units[] = {"a+", "ab ", "a-", "--a ", "a_", "a1B2 ", "aB_"};
    std::string text;
    while (text.size() < 256 * 1024)
        text += units[state.range(0)];
    std::vector<std::uint8_t> out(text.size() + 4096);
    for (auto _ : state) {
        pelko_redact_writer writer{out.data(), static_cast<ptrdiff_t>(out.size()), 0, 0, 0};
        std::uint32_t replaced = 0;
        pelko_redact(reinterpret_cast<const std::uint8_t*>(text.data()),
                     static_cast<ptrdiff_t>(text.size()), &writer, &replaced);
        benchmark::DoNotOptimize(replaced);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_RedactHostile)->DenseRange(0, 6);

} // namespace

int main(int argc, char** argv) {
    // Redaction reads a text once, so its cost per byte stays flat from 256 bytes to 64 KiB.
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv, {Goal::flatPerItem("BM_RedactTraceLine/256", "BM_RedactTraceLine/65536", 1.3)});
}
