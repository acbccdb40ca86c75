// The host-data review journal at its limits: `read` of 4,096 saved operations of 32 KiB each on
// tmpfs (every file opened without following links, checked on its descriptor, read whole,
// decoded, named after its id and its record validated, then sorted), beside a plain loop that
// opens, reads and parses the same files in the same run. Goal: within 2x of the loop.

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/erasure/host_data_erasure_journal.h"
#include "mean_time_reporter.h"
#include "plain_json_folder.h"
#include "scratch_folder.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace pelko;
namespace fs = std::filesystem;
using Phase = HostDataErasureRecord::Phase;

constexpr std::size_t kOperations = HostDataErasureJournal::kMaxOperations;
constexpr std::size_t kFileBytes = HostDataErasureJournal::kMaxFileBytes;

// A full journal on tmpfs: every operation reviewed and most of them erased, each file padded to
// exactly 32 KiB by a long state folder and trailing white space.
struct FullJournal {
    FullJournal() {
        journal =
            std::make_unique<HostDataErasureJournal>(root / HostDataErasureJournal::kFolderName);
        fs::create_directory(journal->directory());
        fs::permissions(journal->directory(), fs::perms::owner_all);
        std::string state = "/home/ana/.local/state/pelko";
        while (state.size() < 13'000)
            state += "/folder";
        for (std::size_t i = 0; i < kOperations; ++i) {
            HostDataErasureIntent intent(Uuid::random(), state,
                                         json::Date{800'000'000.0 + static_cast<double>(i)});
            HostDataErasureRecord record;
            record.version = 1;
            record.phase = i % 4 == 0 ? Phase::reviewed : Phase::complete;
            record.fingerprint = std::string(64, 'f');
            record.review.operationId = operationIdText(intent.id);
            record.review.host = std::string(32, '1');
            record.review.publicKey = std::string(64, '2');
            record.review.stateDirectory = state;
            record.review.directoryDevice = 2049;
            record.review.directoryInode = 131073 + i;
            record.review.launchGeneration = std::string(32, '3');
            record.review.counts = {3, 9, 1, 2, 4};
            record.review.files = 12;
            record.review.bytes = 65536;
            record.review.manifestDigest = std::string(64, '4');
            record.review.retainedWorkspaces = RetainedWorkspaces{2049, 7, 2};
            intent.record = record;
            intent.attempted = record.phase == Phase::complete;
            std::string bytes = json::write(intent.toJSON(), json::WriteOptions::prettySorted());
            pelko::bench::writePaddedPrivate(journal->fileOf(intent.id), std::move(bytes),
                                             kFileBytes);
        }
    }

    pelko::bench::ScratchFolder scratch{"erasure"};
    fs::path root = scratch.path();
    std::unique_ptr<HostDataErasureJournal> journal;
};

FullJournal& fullJournal() {
    static FullJournal instance;
    return instance;
}

void Read(benchmark::State& state) {
    auto& setup = fullJournal();
    for (auto _ : state) {
        auto intents = setup.journal->read();
        if (intents.size() != kOperations)
            state.SkipWithError("unexpected listing");
        benchmark::DoNotOptimize(intents);
    }
}

// The floor: list the folder, open, read and parse every file, and pick out its id.
void PlainLoop(benchmark::State& state) {
    auto& setup = fullJournal();
    const auto folder = setup.journal->directory();
    pelko::bench::PlainJSONFolder plain(folder, kFileBytes + 1);
    for (auto _ : state) {
        std::vector<Uuid> ids;
        plain.forEach([&](const boost::json::value& value) {
            ids.push_back(json::ObjectReader(value).uuid("id"));
        });
        if (ids.size() != kOperations)
            state.SkipWithError("unexpected listing");
        benchmark::DoNotOptimize(ids);
    }
}

BENCHMARK(Read)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return pelko::bench::runWithSummary(
        argc, argv, [](std::ostream& out, const pelko::bench::MeanTimeReporter& times) {
            const auto read = times.mean("Read/real_time");
            const auto loop = times.mean("PlainLoop/real_time");
            if (!read || !loop)
                return;
            char line[200];
            std::snprintf(line, sizeof line,
                          "4,096 saved operations of 32 KiB: %.1f ms, %.2fx the plain loop "
                          "(goal: within 2x)\n",
                          *read, *read / *loop);
            out << line;
        });
}
