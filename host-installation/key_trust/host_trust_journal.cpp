#include "host-installation/key_trust/host_trust_journal.h"

#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/key_trust/host_trust_journal_texts.h"
#include "host-installation/service_files/host_journal_folder.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_lock.h"

#include <algorithm>
#include <limits>

namespace pelko {

namespace texts = host_trust_journal_texts;

namespace {

using host_service::refuse;

// The earlier attempts are the first ones of the update, unchanged and in order.
bool extendsAttempts(const HostTrustIntent& updated, const HostTrustIntent& original) {
    return updated.attempts.size() >= original.attempts.size() &&
           std::equal(original.attempts.begin(), original.attempts.end(), updated.attempts.begin());
}

bool allowedChange(const HostTrustIntent& updated, const HostTrustIntent& original) {
    return updated.id == original.id && updated.retirementID == original.retirementID &&
           updated.inspection == original.inspection && updated.reason == original.reason &&
           updated.createdAt == original.createdAt && (!original.dismissed || updated.dismissed) &&
           (!original.completionObserved.value_or(false) ||
            updated.completionObserved.value_or(false)) &&
           original.revision < std::numeric_limits<std::uint64_t>::max() &&
           updated.revision == original.revision + 1 && extendsAttempts(updated, original);
}

// A saved file: private, one link, 1 to 524,288 bytes, read whole.
files::ReadCheck fileCheck() {
    return HostJournalFolder::entryCheck(HostTrustJournal::kMaxFileBytes);
}

// A read that fails after the checks is the system's, a file read back unlike what was written
// is uncertain storage; everything else (missing, a link, foreign, shared, empty, too large,
// short) is a file the journal cannot vouch for.
[[noreturn]] void refuseRead(const files::FileError& error) {
    HostJournalFolder::rethrowStorageFailure(error, texts::kUncertainStorage);
    throwInvalidTrustReadout();
}

// The review a file holds, named after its id and consistent.
HostTrustIntent decode(ByteView bytes, const std::filesystem::path& file) {
    auto review = HostTrustIntent::fromJSON(json::parse(bytes));
    if (file.filename() != review.id.string() + ".json")
        throwInvalidTrustReadout();
    review.validate();
    return review;
}

} // namespace

std::filesystem::path HostTrustJournal::fileOf(const Uuid& id) const {
    return directory_ / (id.string() + ".json");
}

std::vector<HostTrustIntent> HostTrustJournal::records() const {
    return HostJournalFolder::entries<HostTrustIntent>(
        directory_, kMaxReviews, [] { throwInvalidTrustReadout(); },
        [this](const std::filesystem::path& file) { return load(file); });
}

HostTrustIntent HostTrustJournal::load(const std::filesystem::path& file) const {
    Bytes bytes;
    try {
        bytes = files::readChecked(file, fileCheck());
    } catch (const files::FileError& error) {
        refuseRead(error);
    }
    return decode(bytes, file);
}

void HostTrustJournal::prepare(const HostTrustIntent& review) {
    auto lock = HostServiceLock::acquire(directory_);
    auto saved = records();
    bool refused = saved.size() >= kMaxReviews ||
                   std::any_of(saved.begin(), saved.end(), [&](const HostTrustIntent& s) {
                       return s.id == review.id || !s.isFinished();
                   });
    if (refused)
        refuse(texts::kPrepareRefused);
    write(review);
}

void HostTrustJournal::update(const HostTrustIntent& updated, const HostTrustIntent& original) {
    auto lock = HostServiceLock::acquire(directory_);
    auto stored = load(fileOf(original.id));
    if (!(stored == original) || !allowedChange(updated, original))
        refuse(texts::kUpdateRefused);
    write(updated);
}

void HostTrustJournal::write(const HostTrustIntent& review) {
    review.validate();
    auto bytes = json::writeBytes(review.toJSON(), json::WriteOptions::prettySorted());
    if (bytes.size() > kMaxFileBytes)
        throwInvalidTrustReadout();
    auto file = fileOf(review.id);
    try {
        // Read back through the same checks as a load; the new file stays either way.
        files::ReadCheck readBack = fileCheck();
        readBack.afterOpen = readBackHook_;
        HostServiceFiles::write(bytes, file, 0600, readBack);
    } catch (const files::FileError& error) {
        refuseRead(error);
    }
    // The bytes on disk are the bytes written: what they decode to must be the review.
    if (!(decode(bytes, file) == review))
        throw HostServiceError::unavailable(platform::localized(texts::kUncertainStorage));
}

} // namespace pelko
