// The actor's operations on the new-session forms; the statements are the draft storage's.
// Every change is a compare-and-save against the whole record the caller last saw.

#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/storage_keys.h"
#include "core/base/utf8.h"

namespace pelko::storage {

namespace {

namespace forms = CoreLaunchForms;

[[noreturn]] void failConflict() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
}

// The host's active record, which must be exactly `expected`.
void requireActive(CoreSQLite& database, const CoreIdentity& host,
                   const CoreLaunchFormRecord& expected) {
    // A host without an active record also fails, because an empty optional never equals a record.
    if (forms::active(database, host) != expected)
        failConflict();
}

} // namespace

// Returns the host's active form, creating it on first use. It takes a write transaction even when
// it only reads, so two callers can't both find nothing and insert. The default data is ignored
// once a form exists.
CoreLaunchFormRecord CoreConversationDatabase::activeLaunchForm(const CoreIdentity& host,
                                                                const Bytes& defaultData) {
    assertOnStrand();
    return writeTransaction([&] {
        if (auto stored = forms::active(*database_, host))
            return *stored;
        auto created = CoreLaunchFormRecord::fresh(defaultData);
        forms::insertActive(*database_, host, created);
        return created;
    });
}

void CoreConversationDatabase::saveLaunchForm(
    const CoreLaunchFormRecord& next, const CoreIdentity& host,
    const CoreLaunchFormRecord& expected, const std::optional<CoreLaunchFormHandOver>& handOver) {
    assertOnStrand();
    // An attempted form is frozen: this refuses further saves, and only replaceLaunchForm moves
    // the host on to a new one.
    if (next.id != expected.id || expected.attempted)
        failConflict();
    if (handOver && !isValidUTF8(handOver->prompt))
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
    writeTransaction([&] {
        requireActive(*database_, host, expected);
        if (handOver) {
            const Bytes draftTarget = keys::session(handOver->target);
            // A prompt is handed over only by the save that marks the form attempted, and only to
            // a session on the same host. The session's draft must have an empty revision, so a
            // prompt never overwrites a draft that was already saved.
            if (!next.attempted || handOver->target.host != host ||
                !CoreDraftStorage::draft(*database_, draftTarget).revision.empty())
                failConflict();
            CoreDraftStorage::upsertLogicalDraft(*database_, draftTarget,
                                                 CoreDraftSnapshot::fresh(handOver->prompt));
        }
        // The form is updated in the transaction that created the draft, so the prompt can't
        // arrive without the form being marked attempted.
        forms::update(*database_, host, next);
    });
}

CoreLaunchFormMove CoreConversationDatabase::moveLaunchForm(const CoreIdentity& destination,
                                                            const CoreLaunchFormRecord& next,
                                                            const CoreLaunchFormRecord& expected,
                                                            const CoreIdentity& source,
                                                            const CoreLaunchFormClear& clear) {
    assertOnStrand();
    // With equal hosts the two updates below would hit the same active record, and the cleared
    // form would overwrite the moved one.
    if (destination == source || next.id != expected.id || expected.attempted || next.attempted)
        failConflict();
    return writeTransaction([&] {
        requireActive(*database_, destination, expected);
        // The source isn't compared with a copy from the caller. It is read fresh, so `clear`
        // works on the latest edits, and the result returns that record as it was before clearing.
        const auto before = forms::active(*database_, source);
        if (!before || before->attempted)
            failConflict();
        CoreLaunchFormRecord after = clear(*before);
        // `clear` may change the contents but not which form this is, nor mark it attempted.
        // Either would throw before anything is updated.
        if (after.id != before->id || after.attempted)
            failConflict();
        forms::update(*database_, destination, next);
        forms::update(*database_, source, after);
        return CoreLaunchFormMove{*before, std::move(after)};
    });
}

CoreLaunchFormRecord CoreConversationDatabase::replaceLaunchForm(
    const CoreIdentity& host, const CoreLaunchFormRecord& current, const Bytes& defaultData) {
    assertOnStrand();
    auto created = CoreLaunchFormRecord::fresh(defaultData);
    writeTransaction([&] {
        // Only an attempted form can be replaced; one still being edited is changed through
        // saveLaunchForm. A second call with the same `current` fails, since the active record is
        // then the new one.
        if (!current.attempted)
            failConflict();
        requireActive(*database_, host, current);
        forms::insertActive(*database_, host, created);
    });
    return created;
}

std::vector<CoreLaunchFormRecord>
CoreConversationDatabase::attemptedLaunchForms(const CoreIdentity& host) {
    assertOnStrand();
    return readInScope([&] { return forms::attempted(*database_, host); });
}

} // namespace pelko::storage
