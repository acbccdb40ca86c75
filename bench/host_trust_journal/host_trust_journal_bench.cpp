// The host-key review journal at its limits: `records` of 128 saved reviews of 512 KiB each on
// tmpfs (every file opened without following links, checked on its descriptor, read whole,
// decoded, named after its id and checked with its status, trust context and 128 grants, then
// sorted), beside a plain loop that opens, reads and parses the same files in the same run.
// Goal: within 2x of the loop.

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/key_trust/host_trust_journal.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"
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
using Role = HostTrustGrant::Role;

constexpr std::size_t kReviews = HostTrustJournal::kMaxReviews;
constexpr std::size_t kFileBytes = HostTrustJournal::kMaxFileBytes;

// One finished review as large as the checks allow: a claimed status, a retirement review of
// 128 grants, 128 attempts; padded to exactly 512 KiB with trailing white space.
HostTrustIntent fullReview(std::size_t index) {
    testing::HostTrustFixture f;
    f.reviewId = Uuid::random();
    HostTrustIntent review = f.review();
    review.createdAt = json::Date{800'000'000.0 + static_cast<double>(index)};
    review.status = f.status();
    auto retirement = f.daemonRetirement();
    boost::json::array grants;
    for (std::size_t i = 0; i < 64; ++i) {
        grants.push_back(f.daemonGrant(Role::predecessor, static_cast<std::uint8_t>(i)));
        grants.push_back(f.daemonGrant(Role::candidate, static_cast<std::uint8_t>(i)));
    }
    retirement["grants"] = grants;
    retirement["devices"] = 64;
    retirement["candidate_approved_devices"] = 64;
    review.retirement = HostTrustRetirementReview::fromDaemonJSON(retirement);
    for (std::size_t i = 0; i < HostTrustIntent::kMaxAttempts; ++i)
        review.attempts.push_back(
            {Uuid::random(), HostTrustAction::publish, f.contextDigest(), std::nullopt});
    review.status->recovery = "retired";
    review.completionObserved = true;
    review.revision = 300;
    review.validate();
    return review;
}

struct FullJournal {
    FullJournal() {
        journal = std::make_unique<HostTrustJournal>(root / HostTrustJournal::kFolderName);
        fs::create_directory(journal->directory());
        fs::permissions(journal->directory(), fs::perms::owner_all);
        for (std::size_t i = 0; i < kReviews; ++i) {
            const HostTrustIntent review = fullReview(i);
            std::string bytes = json::write(review.toJSON(), json::WriteOptions::prettySorted());
            pelko::bench::writePaddedPrivate(journal->fileOf(review.id), std::move(bytes),
                                             kFileBytes);
        }
    }

    pelko::bench::ScratchFolder scratch{"trust"};
    fs::path root = scratch.path();
    std::unique_ptr<HostTrustJournal> journal;
};

FullJournal& fullJournal() {
    static FullJournal instance;
    return instance;
}

void Records(benchmark::State& state) {
    auto& setup = fullJournal();
    for (auto _ : state) {
        auto reviews = setup.journal->records();
        if (reviews.size() != kReviews)
            state.SkipWithError("unexpected listing");
        benchmark::DoNotOptimize(reviews);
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
        if (ids.size() != kReviews)
            state.SkipWithError("unexpected listing");
        benchmark::DoNotOptimize(ids);
    }
}

BENCHMARK(Records)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PlainLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return pelko::bench::runWithSummary(
        argc, argv, [](std::ostream& out, const pelko::bench::MeanTimeReporter& times) {
            const auto records = times.mean("Records/real_time");
            const auto loop = times.mean("PlainLoop/real_time");
            if (!records || !loop)
                return;
            char line[200];
            std::snprintf(line, sizeof line,
                          "128 saved reviews of 512 KiB: %.1f ms, %.2fx the plain loop "
                          "(goal: within 2x)\n",
                          *records, *records / *loop);
            out << line;
        });
}
