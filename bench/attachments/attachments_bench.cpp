// Hashing an attachment through the native core costs what hashing it with libsodium directly
// costs: the plain SHA-256 entry and the verifier fed in 1 MiB pieces, each beside a raw
// crypto_hash_sha256 over the same buffer in the same run. The goal is at least 0.95 of the raw
// throughput.
#include "bench/support/goal_summary.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <pelko/assets.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

// One 64 MiB buffer that every row reads from, so no row pays for a colder copy.
const std::vector<uint8_t>& buffer() {
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b(64u << 20);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(i * 131 + 7);
        return b;
    }();
    return bytes;
}

void BM_RawSha256(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto& bytes = buffer();
    uint8_t out[32];
    for (auto _ : state) {
        crypto_hash_sha256(out, bytes.data(), size);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.SetComplexityN(static_cast<int64_t>(size));
}

void BM_AssetSha256(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto& bytes = buffer();
    uint8_t out[32];
    for (auto _ : state) {
        if (pelko_asset_sha256(bytes.data(), size, out) != PELKO_OK)
            state.SkipWithError("pelko_asset_sha256 refused");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.SetComplexityN(static_cast<int64_t>(size));
}

void BM_AssetVerifier(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto& bytes = buffer();
    const std::string name = "file.bin";
    const std::string mime = "application/octet-stream";
    pelko_asset_descriptor d{};
    d.version = 1;
    std::memset(d.id, 9, sizeof d.id);
    crypto_hash_sha256(d.sha256, bytes.data(), size);
    d.size = size;
    d.name = {reinterpret_cast<const uint8_t*>(name.data()), name.size()};
    d.mime = {reinterpret_cast<const uint8_t*>(mime.data()), mime.size()};
    alignas(PELKO_ASSET_VERIFIER_ALIGN) uint8_t block[PELKO_ASSET_VERIFIER_SIZE];
    for (auto _ : state) {
        pelko_asset_verifier_begin(block, sizeof block, &d);
        uint64_t offset = 0, length = 0;
        while (pelko_asset_verifier_next(block, &offset, &length) == PELKO_OK && length != 0)
            pelko_asset_verifier_update(block, offset, bytes.data() + offset, length);
        if (pelko_asset_verifier_finish(block) != PELKO_OK)
            state.SkipWithError("the verifier refused the bytes");
        pelko_asset_verifier_clear(block);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
    state.SetComplexityN(static_cast<int64_t>(size));
}

constexpr int64_t kMiB = 1 << 20;

BENCHMARK(BM_RawSha256)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssetSha256)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AssetVerifier)->Arg(kMiB)->Arg(64 * kMiB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    for (const char* size : {"1048576", "67108864"}) {
        const std::string raw = std::string("BM_RawSha256/") + size;
        goals.push_back(Goal::atLeast(std::string("BM_AssetSha256/") + size, raw, 0.95));
        goals.push_back(Goal::atLeast(std::string("BM_AssetVerifier/") + size, raw, 0.95));
    }
    // A digest reads each byte once, so its cost per byte stays flat from 1 MiB to 64 MiB.
    for (const char* figure : {"BM_AssetSha256", "BM_AssetVerifier"})
        goals.push_back(Goal::flatPerItem(std::string(figure) + "/1048576",
                                          std::string(figure) + "/67108864", 1.3));
    return pelko::bench::runWithGoals(argc, argv, std::move(goals));
}
