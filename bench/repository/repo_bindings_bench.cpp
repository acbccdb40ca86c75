// Reading repository status replies of 10, 100 and 500 files with a 64 KiB diff through the
// engine's bindings, beside a baseline doing the same essential work in the same run: the native
// reader on a fresh zero-filled scratch of the bindings' size, then the same conversion into the
// same records. The bindings should stay within 1.3 times the baseline. The reader on a reused
// scratch, converted the same way, is reported beside them, so the price of the fresh 6 MiB
// scratch every read pays is visible.
#include "bench/support/goal_summary.h"
#include "core/repository/repo_bindings.h"
#include "native/testing/repo_reply_builder.h"

#include <benchmark/benchmark.h>
#include <cstdint>
#include <memory>
#include <pelko/repo.h>
#include <string>
#include <vector>

namespace {

using namespace pelko::test_support;
using pelko::CoreRepoBindings;
using pelko::CoreRepoStatus;

constexpr std::size_t kDiffBytes = 65536;
const std::size_t kFileCounts[] = {10, 100, 500};
const pelko::Uuid kRequest = *pelko::Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");

std::string statusReply(std::size_t files) {
    RepoStatusReplyBuilder builder = repoBusyStatus(files, kDiffBytes);
    builder.root.set("id", quotedText(kRequest.string()));
    return builder.json();
}

const std::string& replyFor(std::size_t files) {
    static const std::vector<std::string> replies = [] {
        std::vector<std::string> out;
        for (const std::size_t count : kFileCounts)
            out.push_back(statusReply(count));
        return out;
    }();
    for (std::size_t i = 0; i < std::size(kFileCounts); ++i) {
        if (kFileCounts[i] == files)
            return replies[i];
    }
    return replies.front();
}

const pelko::CoreSessionTarget kTarget(repoFixtureTarget());

bool complete(const CoreRepoStatus& status, std::size_t files) {
    return status.files.size() == files && status.diff && status.diff->text.size() == kDiffBytes;
}

void BM_ReadStatus(benchmark::State& state) {
    const auto files = static_cast<std::size_t>(state.range(0));
    const std::string& reply = replyFor(files);
    const pelko::ByteView bytes(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size());
    for (auto _ : state) {
        const CoreRepoStatus status = CoreRepoBindings::readStatus(kTarget, kRequest, bytes);
        if (!complete(status, files)) {
            state.SkipWithError("the reply was not read whole");
            return;
        }
        benchmark::DoNotOptimize(status);
    }
}

// The native reader and the conversion, on `scratch`.
bool readAndConvert(const std::string& reply, std::uint8_t* scratch, std::size_t files) {
    const pelko_target target = kTarget.native();
    const std::string id = kRequest.string();
    pelko_repo_status_reply record{};
    if (pelko_repo_status_read(&target, reinterpret_cast<const std::uint8_t*>(id.data()), id.size(),
                               reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size(),
                               scratch, CoreRepoBindings::kReaderScratchSize,
                               &record) != PELKO_OK) {
        return false;
    }
    const CoreRepoStatus status = CoreRepoBindings::decodeRepoStatus(kTarget, record);
    benchmark::DoNotOptimize(status);
    return complete(status, files);
}

void BM_FreshScratchBaseline(benchmark::State& state) {
    const auto files = static_cast<std::size_t>(state.range(0));
    const std::string& reply = replyFor(files);
    for (auto _ : state) {
        std::unique_ptr<std::uint8_t[]> scratch(
            new std::uint8_t[CoreRepoBindings::kReaderScratchSize]());
        if (!readAndConvert(reply, scratch.get(), files)) {
            state.SkipWithError("the baseline did not read the reply");
            return;
        }
    }
}

void BM_ReusedScratch(benchmark::State& state) {
    const auto files = static_cast<std::size_t>(state.range(0));
    const std::string& reply = replyFor(files);
    std::vector<std::uint8_t> scratch(CoreRepoBindings::kReaderScratchSize);
    for (auto _ : state) {
        if (!readAndConvert(reply, scratch.data(), files)) {
            state.SkipWithError("the reply was refused");
            return;
        }
    }
}

BENCHMARK(BM_ReadStatus)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FreshScratchBaseline)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReusedScratch)->Arg(10)->Arg(100)->Arg(500)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    for (const std::size_t files : kFileCounts) {
        const std::string arg = "/" + std::to_string(files);
        goals.push_back(Goal::within("BM_ReadStatus" + arg, "BM_FreshScratchBaseline" + arg, 1.3));
        goals.push_back(Goal::report("BM_ReusedScratch" + arg, "BM_FreshScratchBaseline" + arg));
    }
    return pelko::bench::runWithGoals(argc, argv, goals);
}
