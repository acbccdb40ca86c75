// The host-data review journal at its limits: `read` of 4,096 saved operations of 32 KiB each on
// tmpfs (every file opened without following links, checked on its descriptor, read whole,
// decoded, named after its id and its record validated, then sorted), beside a plain loop that
// opens, reads and parses the same files in the same run. Goal: within 2x of the loop.

#include "bench/support/journal_listing.h"
#include "bench/support/scratch_folder.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/erasure/host_data_erasure_journal.h"

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace {

using namespace pelko;
namespace fs = std::filesystem;
using Phase = HostDataErasureRecord::Phase;

constexpr std::size_t kOperations = HostDataErasureJournal::kMaxEntries;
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

} // namespace

int main(int argc, char** argv) {
    pelko::bench::JournalListing listing(
        "Read", [] { return fullJournal().journal->directory(); }, kFileBytes, kOperations,
        [] { return fullJournal().journal->records(); });
    return listing.run(argc, argv, 2.0);
}
