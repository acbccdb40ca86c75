#include "host-installation/key_trust/host_trust_journal.h"

#include "core/files/atomic_file.h"
#include "core/files/directory_checks.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/key_trust/host_trust_journal_texts.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_lock.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/stat.h>

namespace pelko {

namespace texts = host_trust_journal_texts;

namespace {

[[noreturn]] void refuse(const platform::LocalizedText& text) {
    throw HostServiceError::invalid(platform::localized(text));
}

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

} // namespace

std::filesystem::path HostTrustJournal::fileOf(const Uuid& id) const {
    return directory_ / (id.string() + ".json");
}

std::vector<HostTrustIntent> HostTrustJournal::records() const {
    HostServiceFiles::rejectLink(directory_);
    struct stat info {};
    if (::lstat(directory_.c_str(), &info) != 0 && errno == ENOENT)
        return {};
    HostServiceFiles::directory(directory_, /*ownerOnly=*/true);
    auto names = files::namesWithExtension(directory_, "json");
    if (names.size() > kMaxReviews)
        throwInvalidTrustReadout();
    std::vector<HostTrustIntent> reviews;
    reviews.reserve(names.size());
    for (const auto& name : names)
        reviews.push_back(load(directory_ / name));
    std::stable_sort(reviews.begin(), reviews.end(), [](const auto& a, const auto& b) {
        return a.createdAt.secondsSinceReference > b.createdAt.secondsSinceReference;
    });
    return reviews;
}

HostTrustIntent HostTrustJournal::load(const std::filesystem::path& file) const {
    files::ReadCheck check;
    check.limit = kMaxFileBytes;
    check.refuseGroupOtherAccess = true;
    check.requireSingleLink = true;
    check.minimum = 1;
    check.requireFullRead = true;
    Bytes bytes;
    try {
        bytes = files::readChecked(file, check);
    } catch (const files::FileError& error) {
        // A read that fails after the checks is the system's; everything else (missing, a link,
        // foreign, shared, empty, too large, short) is a file the journal cannot vouch for.
        if (error.errorCase() == files::FileErrorCase::readFailed)
            throw;
        throwInvalidTrustReadout();
    }
    auto review = HostTrustIntent::fromJSON(json::parse(ByteView(bytes)));
    if (file.filename() != review.id.string() + ".json")
        throwInvalidTrustReadout();
    review.validate();
    return review;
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
    HostServiceFiles::write(bytes, file, 0600);
    if (beforeReadBack_)
        beforeReadBack_();
    if (!(load(file) == review))
        throw HostServiceError::unavailable(platform::localized(texts::kUncertainStorage));
}

} // namespace pelko
