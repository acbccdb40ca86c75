// The host-key review journal at its limits: `records` of 128 saved reviews of 512 KiB each on
// tmpfs (every file opened without following links, checked on its descriptor, read whole,
// decoded, named after its id and checked with its status, trust context and 128 grants, then
// sorted), beside a plain loop that opens, reads and parses the same files in the same run.
// Goal: within 2x of the loop.

#include "bench/support/journal_listing.h"
#include "bench/support/scratch_folder.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/key_trust/host_trust_journal.h"
#include "host-installation/key_trust_records/testing/host_trust_fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace pelko;
namespace fs = std::filesystem;
using Role = HostTrustGrant::Role;

constexpr std::size_t kReviews = HostTrustJournal::kMaxEntries;
constexpr std::size_t kFileBytes = HostTrustJournal::kMaxFileBytes;

// One finished review as large as the checks allow: a claimed status, a retirement review of
// 128 grants, 128 attempts; padded to exactly 512 KiB with trailing white space.
HostTrustIntent fullReview(std::size_t index) {
    test_support::HostTrustFixture f;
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

} // namespace

int main(int argc, char** argv) {
    pelko::bench::JournalListing listing(
        "Records", [] { return fullJournal().journal->directory(); }, kFileBytes, kReviews,
        [] { return fullJournal().journal->records(); });
    return listing.run(argc, argv, 2.0);
}
