/*
 * Puts the erasure rules on top of a generic file journal. The writing methods pass a check to
 * `journal_`, which hands it what is saved; the check either calls `refuse`, which does not
 * return, or lets the write go ahead. An operation moves from prepared, through a recorded review,
 * to attempted and at last complete, and the two helpers below decide which of these moves are
 * legal.
 */
#include "host-installation/erasure/host_data_erasure_journal.h"

#include "core/text/unicode_text.h"
#include "host-installation/erasure/host_data_erasure_journal_texts.h"
#include "host-installation/service_files/host_service_error.h"

namespace pelko {

using Phase = HostDataErasureRecord::Phase;

namespace {

using host_service::refuse;

// Filled by position, so the order has to follow `HostJournalWords`. The third and fourth entries
// share one sentence on purpose of the table: both report an invalid file.
const HostJournalWords kWords{
    [] { refuse(host_data_erasure_journal_texts::kFull); },
    [] { refuse(host_data_erasure_journal_texts::kMissing); },
    [] { refuse(host_data_erasure_journal_texts::kInvalidFile); },
    [] { refuse(host_data_erasure_journal_texts::kInvalidFile); },
    host_data_erasure_journal_texts::kUncertain,
};

// An attempted deletion without a record counts as open, because nothing saved shows that it
// finished. A review that was not attempted is not open and does not block a new one.
bool isOpen(const HostDataErasureIntent& intent) {
    return intent.attempted && (!intent.record || intent.record->phase != Phase::complete);
}

// Facts may be added but not taken back: a record can appear yet not vanish, and `attempted` can
// only go from false to true. The phase test uses `<=`, so saving the same phase again passes, and
// it relies on the `Phase` enumerators being declared in order of progress.
bool allowedChange(const HostDataErasureIntent& updated, const HostDataErasureIntent& saved) {
    const auto& before = saved.record;
    const auto& after = updated.record;
    return text::canonicallyEqual(saved.stateDirectory, updated.stateDirectory) &&
           saved.createdAt == updated.createdAt && (!saved.attempted || updated.attempted) &&
           (!before || (after && before->review == after->review)) &&
           (!before ||
            (after && text::canonicallyEqual(before->fingerprint, after->fingerprint))) &&
           (after ? (!before || before->phase <= after->phase) : !before);
}

} // namespace

HostDataErasureJournal::HostDataErasureJournal(std::filesystem::path directory)
    : journal_(std::move(directory), {kMaxEntries, kMaxFileBytes}, kWords, decodeSavedIntent) {}

void HostDataErasureJournal::prepare(const HostDataErasureIntent& intent) {
    journal_.prepare(intent, [&](const std::vector<HostDataErasureIntent>& saved) {
        if (journal_.fullOrTaken(saved, intent.id) ||
            std::any_of(saved.begin(), saved.end(), isOpen))
            refuse(host_data_erasure_journal_texts::kPrepare);
    });
}

void HostDataErasureJournal::update(const HostDataErasureIntent& updated) {
    journal_.update(updated.id, [&](const HostDataErasureIntent& saved) {
        if (!allowedChange(updated, saved))
            refuse(host_data_erasure_journal_texts::kUnchangeable);
        return updated;
    });
}

HostDataErasureIntent HostDataErasureJournal::authorize(const Uuid& id,
                                                        const HostDataErasureRecord& record,
                                                        bool resume) {
    return journal_.update(id, [&](HostDataErasureIntent saved) {
        // With `attempted` already saved, `resume` false is refused and `resume` true passes until
        // the phase is complete. The test and the mark share one journal update, so a second plain
        // authorisation finds the mark left by the first.
        if (!saved.record || !(*saved.record == record) || (saved.attempted && !resume) ||
            record.phase == Phase::complete)
            refuse(host_data_erasure_journal_texts::kResume);
        saved.attempted = true;
        return saved;
    });
}

} // namespace pelko
