// Operations in a turn of the client database on the new-session forms; the statements are the
// draft storage's. Every change is a compare-and-save against the whole record the caller last saw.

#include "core-storage/drafts/launch_form_operations.h"

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core-storage/drafts/draft_storage.h"
#include "core/base/utf8.h"

namespace pelko::storage::launch_forms {

namespace {

namespace forms = launch_form_rows;

// Thrown inside a write transaction, this also undoes what the transaction has written so far.
[[noreturn]] void failConflict() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
}

// The host's active record, which must be exactly `expected`.
void requireActive(CoreSQLite& database, const CoreIdentity& host,
                   const CoreLaunchFormRecord& expected) {
    // The comparison covers id, revision, data and the attempted mark. A host without an active
    // form gives an empty optional, which equals no record and so is a conflict too.
    if (forms::active(database, host) != expected)
        failConflict();
}

} // namespace

CoreLaunchFormRecord activeLaunchForm(CoreConversationDatabase& d, const CoreIdentity& host,
                                      const Bytes& defaultData) {
    d.assertOnStrand();
    // Lookup and insert share one write transaction, so no other writer can create a form between
    // them. `defaultData` is ignored when a form is already stored.
    return d.writeTransaction([&] {
        if (auto stored = forms::active(d.database(), host))
            return *stored;
        auto created = CoreLaunchFormRecord::fresh(defaultData);
        forms::insertActive(d.database(), host, created);
        return created;
    });
}

void saveLaunchForm(CoreConversationDatabase& d, const CoreLaunchFormRecord& next,
                    const CoreIdentity& host, const CoreLaunchFormRecord& expected,
                    const std::optional<CoreLaunchFormHandOver>& handOver) {
    d.assertOnStrand();
    // These conditions need no stored state and are settled before the transaction opens. An
    // attempted form can no longer be saved over; `replaceLaunchForm` is the way on from it.
    if (next.id != expected.id || expected.attempted)
        failConflict();
    if (handOver && !isValidUTF8(handOver->prompt))
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
    d.writeTransaction([&] {
        requireActive(d.database(), host, expected);
        if (handOver) {
            const Bytes draftTarget = keys::session(handOver->target);
            // An empty revision is how `draft` reports that the session has no stored draft, so an
            // existing draft is never overwritten by the prompt.
            if (!next.attempted || handOver->target.host != host ||
                !draft_storage::draft(d.database(), draftTarget).revision.empty())
                failConflict();
            draft_storage::upsertLogicalDraft(d.database(), draftTarget,
                                              CoreDraftSnapshot::fresh(handOver->prompt));
        }
        // Writes the revision as `next` carries it, so the caller must have given `next` a new
        // one. If this fails, the draft written above is undone with it.
        forms::update(d.database(), host, next);
    });
}

CoreLaunchFormMove moveLaunchForm(CoreConversationDatabase& d, const CoreIdentity& destination,
                                  const CoreLaunchFormRecord& next,
                                  const CoreLaunchFormRecord& expected, const CoreIdentity& source,
                                  const CoreLaunchFormClear& clear) {
    d.assertOnStrand();
    // With one host on both sides the two updates below would hit the same row, and the cleared
    // record would overwrite `next`.
    if (destination == source || next.id != expected.id || expected.attempted || next.attempted)
        failConflict();
    return d.writeTransaction([&] {
        requireActive(d.database(), destination, expected);
        // The caller holds no expected record for the source, so its form is read here and `clear`
        // works on what is stored now.
        const auto before = forms::active(d.database(), source);
        if (!before || before->attempted)
            failConflict();
        CoreLaunchFormRecord after = clear(*before);
        // `update` finds its row by the record's id, so a changed id would miss the source's form.
        // Both checks come before the first update.
        if (after.id != before->id || after.attempted)
            failConflict();
        forms::update(d.database(), destination, next);
        forms::update(d.database(), source, after);
        return CoreLaunchFormMove{*before, std::move(after)};
    });
}

CoreLaunchFormRecord replaceLaunchForm(CoreConversationDatabase& d, const CoreIdentity& host,
                                       const CoreLaunchFormRecord& current,
                                       const Bytes& defaultData) {
    d.assertOnStrand();
    auto created = CoreLaunchFormRecord::fresh(defaultData);
    d.writeTransaction([&] {
        if (!current.attempted)
            failConflict();
        // Has to precede the insert, which points the host at the new form. The row of `current`
        // is not touched; it keeps its attempted mark and is found by `attemptedLaunchForms` from
        // then on.
        requireActive(d.database(), host, current);
        forms::insertActive(d.database(), host, created);
    });
    return created;
}

std::vector<CoreLaunchFormRecord> attemptedLaunchForms(CoreConversationDatabase& d,
                                                       const CoreIdentity& host) {
    d.assertOnStrand();
    return d.readInScope([&] { return forms::attempted(d.database(), host); });
}

} // namespace pelko::storage::launch_forms
