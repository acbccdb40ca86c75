/*
 * Sets the rules for saved host-key reviews and leaves files, locks and listing to HostJournal.
 * The constructor gives that journal the limits, the failure words and decode, which checks what
 * is read. prepare and update pass it callbacks that compare the new review with what is saved and
 * refuse by throwing.
 */
#include "host-installation/key_trust/host_trust_journal.h"

#include "core/json/json_reader.h"
#include "host-installation/key_trust/host_trust_journal_texts.h"
#include "host-installation/service_files/host_service_error.h"

#include <algorithm>
#include <limits>

namespace pelko {

namespace {

using host_service::refuse;

// The earlier attempts are the first ones of the update, unchanged and in order.
bool extendsAttempts(const HostTrustIntent& updated, const HostTrustIntent& original) {
    // The size is compared first because std::equal reads as many updated attempts as the original
    // has, and would run past the end of a shorter list.
    return updated.attempts.size() >= original.attempts.size() &&
           std::equal(original.attempts.begin(), original.attempts.end(), updated.attempts.begin());
}

// dismissed and completionObserved may go from false to true but not back, and an absent
// completionObserved counts as false. The maximum check keeps revision + 1 from wrapping to 0.
// Status, retirement and outcomeUncertain are not compared, so they may change freely.
bool allowedChange(const HostTrustIntent& updated, const HostTrustIntent& original) {
    return updated.id == original.id && updated.retirementID == original.retirementID &&
           updated.inspection == original.inspection && updated.reason == original.reason &&
           updated.createdAt == original.createdAt && (!original.dismissed || updated.dismissed) &&
           (!original.completionObserved.value_or(false) ||
            updated.completionObserved.value_or(false)) &&
           original.revision < std::numeric_limits<std::uint64_t>::max() &&
           updated.revision == original.revision + 1 && extendsAttempts(updated, original);
}

const HostJournalWords kWords{
    throwInvalidTrustReadout,
    throwInvalidTrustReadout,
    throwInvalidTrustReadout,
    throwInvalidTrustReadout,
    host_trust_journal_texts::kUncertainStorage,
};

// The review a file holds, named after its id and consistent.
HostTrustIntent decode(ByteView bytes, std::string_view fileName) {
    auto review = HostTrustIntent::fromJSON(json::parse(bytes));
    // A review file copied or renamed to another id is refused even if its content is consistent.
    if (fileName != review.id.string() + ".json")
        throwInvalidTrustReadout();
    review.validate();
    return review;
}

} // namespace

HostTrustJournal::HostTrustJournal(std::filesystem::path directory)
    : journal_(std::move(directory), {kMaxEntries, kMaxFileBytes}, kWords, decode) {}

void HostTrustJournal::prepare(const HostTrustIntent& review) {
    journal_.prepare(review, [&](const std::vector<HostTrustIntent>& saved) {
        if (journal_.fullOrTaken(saved, review.id) ||
            std::any_of(saved.begin(), saved.end(),
                        [](const HostTrustIntent& s) { return !s.isFinished(); }))
            refuse(host_trust_journal_texts::kPrepareRefused);
        review.validate();
    });
}

void HostTrustJournal::update(const HostTrustIntent& updated, const HostTrustIntent& original) {
    journal_.update(original.id, [&](const HostTrustIntent& stored) {
        // If two changes both start from revision 3, the first saves revision 4 and the second no
        // longer finds its original, so it is refused instead of overwriting the first.
        if (!(stored == original) || !allowedChange(updated, original))
            refuse(host_trust_journal_texts::kUpdateRefused);
        updated.validate();
        return updated;
    });
}

} // namespace pelko
