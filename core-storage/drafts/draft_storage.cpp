/*
 * Decides whether an incoming draft snapshot may replace the stored one, and reads and writes the
 * rows behind that decision. Each snapshot names its own revision and the one it was made from; a
 * save goes through when that base is still the stored revision, and otherwise the text goes to
 * Draft History. Retiring a revision blocks later saves of it, because the save looks it up among
 * the retired ones first. Several functions run more than one statement and open no transaction
 * themselves, so they are consistent only inside the caller's.
 */
#include "core-storage/drafts/draft_storage.h"

#include "core-storage/drafts/draft_rows.h"
#include "core/base/utf8.h"
#include "core/base/uuid.h"

#include <algorithm>

namespace pelko::storage {

namespace {

using Value = CoreSQLiteValue;

// Text is column 0 and revision column 1, as in `kSelectVersions`; `storedSnapshot` and
// `saveDraft` read them by these positions.
constexpr const char* kSelectDraft = "SELECT text,revision FROM logical_drafts WHERE target=?";
constexpr const char* kSelectSubmitted =
    "SELECT target,revision,text FROM submitted_drafts WHERE command=?";
constexpr const char* kSelectHold = "SELECT 1 FROM draft_review_holds WHERE target=? LIMIT 1";
constexpr const char* kSelectCommandHold =
    "SELECT 1 FROM draft_review_holds WHERE command=? AND target=?";
constexpr const char* kSelectRetired = "SELECT 1 FROM retired_drafts WHERE target=? AND revision=?";
// The limit is written into the SQL, so it must be changed together with `kVersionWindow`. Order
// follows insertion, so a revision that is ignored as already recorded keeps its old place.
constexpr const char* kSelectVersions =
    "SELECT text,revision FROM draft_versions WHERE target=? ORDER BY rowid DESC LIMIT 128";
constexpr const char* kUpsertDraft =
    "INSERT INTO logical_drafts(target,revision,text) VALUES(?,?,?) ON CONFLICT(target) DO "
    "UPDATE SET text=excluded.text,revision=excluded.revision";
constexpr const char* kAddVersion =
    "INSERT OR IGNORE INTO draft_versions(target,revision,text) VALUES(?,?,?)";
constexpr const char* kRetire = "INSERT OR IGNORE INTO retired_drafts(target,revision) VALUES(?,?)";

// A stored draft row read as its own base; text that is not UTF-8 is `storage`.
CoreDraftSnapshot storedSnapshot(CoreSQLite& database, CoreSQLiteStatement& statement,
                                 int textColumn, int revisionColumn) {
    std::string text = draft_rows::utf8Column(database, statement, textColumn);
    Bytes revision = database.columnBytes(statement, revisionColumn);
    // The row holds no base, so the revision serves as both: a row with text "Hi" at R5 reads as
    // "Hi", R5, R5.
    return CoreDraftSnapshot{std::move(text), revision, revision};
}

} // namespace

Bytes CoreDraftSnapshot::newRevision() {
    return toBytes(Uuid::random().string());
}

// The empty `previous` equals the revision of a session with no stored row, so a first save is
// accepted. If a draft at R1 is already stored, the same snapshot goes to Draft History.
CoreDraftSnapshot CoreDraftSnapshot::fresh(std::string text) {
    return CoreDraftSnapshot{std::move(text), newRevision(), {}};
}

CoreDraftSnapshot CoreDraftSnapshot::successor(std::string text) const {
    return CoreDraftSnapshot{std::move(text), newRevision(), revision};
}

// Example: R1 is stored, saving R2 (made from R1) failed, and the user typed on to R3 (made from
// R2). R3's `previous` is the failed revision, so the result is R1, which still matches the store.
// Retrying R2 itself gives R1 too. The reference points into this snapshot or into `failed`, so
// both must outlive its use.
const Bytes&
CoreDraftSnapshot::rebasedPrevious(const std::optional<CoreDraftSnapshot>& failed) const {
    if (failed && (revision == failed->revision || previous == failed->revision))
        return failed->previous;
    return previous;
}

// Only `previous` changes, so the result still compares equal to this snapshot.
CoreDraftSnapshot CoreDraftSnapshot::rebased(const std::optional<CoreDraftSnapshot>& failed) const {
    CoreDraftSnapshot result = *this;
    result.previous = rebasedPrevious(failed);
    return result;
}

namespace draft_storage {

CoreDraftSnapshot draft(CoreSQLite& database, ByteView draftTarget) {
    // Declared before the statement so that it is destroyed after it: the lock is released once
    // the statement is gone.
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kSelectDraft, {Value::bytes(draftTarget)});
    if (!database.step(statement)) {
        return {};
    }
    return storedSnapshot(database, statement, 0, 1);
}

std::optional<CoreDraftSnapshot>
submittedDraft(CoreSQLite& database, const CoreSessionTarget& target, ByteView commandKey) {
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kSelectSubmitted, {Value::bytes(commandKey)});
    if (!database.step(statement)) {
        return std::nullopt;
    }
    Bytes storedTarget = database.columnBytes(statement, 0);
    Bytes revision = database.columnBytes(statement, 1);
    Bytes text = database.columnBytes(statement, 2);
    // The row is looked up by command alone and its target compared here, so a command recorded
    // for another session is an error and not a silent none. The text is read as bytes because
    // `utf8Column` would report bad UTF-8 as `storage` instead of `draftConflict`.
    if (storedTarget != target.data() || !isValidUTF8(text)) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
    }
    return CoreDraftSnapshot{draft_rows::text(text), revision, revision};
}

bool hasReviewHold(CoreSQLite& database, ByteView draftTarget) {
    return draft_rows::exists(database, kSelectHold, {Value::bytes(draftTarget)});
}

bool hasCommandReviewHold(CoreSQLite& database, ByteView commandKey, ByteView draftTarget) {
    return draft_rows::exists(database, kSelectCommandHold,
                              {Value::bytes(commandKey), Value::bytes(draftTarget)});
}

bool isRetired(CoreSQLite& database, ByteView draftTarget, ByteView revision) {
    return draft_rows::exists(database, kSelectRetired,
                              {Value::bytes(draftTarget), Value::bytes(revision)});
}

std::vector<CoreDraftSnapshot> draftVersions(CoreSQLite& database, ByteView draftTarget) {
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kSelectVersions, {Value::bytes(draftTarget)});
    std::vector<CoreDraftSnapshot> versions;
    while (database.step(statement))
        versions.push_back(storedSnapshot(database, statement, 0, 1));
    return versions;
}

// Text comes last in the SQL because `writeWithText` binds it after the listed values, here as
// parameter 3. `previous` is not stored.
void upsertLogicalDraft(CoreSQLite& database, ByteView draftTarget,
                        const CoreDraftSnapshot& snapshot) {
    draft_rows::writeWithText(database, kUpsertDraft,
                              {Value::bytes(draftTarget), Value::bytes(snapshot.revision)},
                              snapshot.text);
}

void addDraftVersion(CoreSQLite& database, ByteView draftTarget,
                     const CoreDraftSnapshot& snapshot) {
    draft_rows::writeWithText(database, kAddVersion,
                              {Value::bytes(draftTarget), Value::bytes(snapshot.revision)},
                              snapshot.text);
}

void retireRevision(CoreSQLite& database, ByteView draftTarget, ByteView revision) {
    draft_rows::write(database, kRetire, {Value::bytes(draftTarget), Value::bytes(revision)});
}

// With R1 stored, a snapshot R2 made from R1 becomes the draft. A second edit R3, also made from
// R1, then finds R2 stored and is kept in Draft History, so neither text is lost.
bool saveDraft(CoreSQLite& database, ByteView draftTarget, const CoreDraftSnapshot& snapshot,
               const std::optional<CoreDraftSnapshot>& failed) {
    // The stored draft is checked and compared where SQLite holds it: a save never copies the
    // text it is about to replace. No row reads as the empty draft, as `draft` gives it.
    Bytes currentRevision;
    bool unchanged;
    {
        // This block ends the read before the next statements run. The text view belongs to the
        // statement's current row, so it is checked and compared in here, while the revision is
        // copied out for use below.
        draft_rows::Finished finished{database};
        auto statement = database.prepare(kSelectDraft, {Value::bytes(draftTarget)});
        if (database.step(statement)) {
            const ByteView text = database.columnView(statement, 0);
            if (!isValidUTF8(text))
                throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
            currentRevision = database.columnBytes(statement, 1);
            unchanged = currentRevision == snapshot.revision &&
                        std::ranges::equal(asBytes(snapshot.text), text);
        } else {
            // `currentRevision` stays empty here, so a snapshot with an empty `previous` also
            // continues.
            unchanged = snapshot.text.empty() && snapshot.revision.empty();
        }
    }
    // Retirement overrules the rest: even an unchanged snapshot is refused once its revision is
    // retired. `unchanged` lets the same save be repeated after it has already gone through, when
    // the stored revision is the snapshot's own and no longer its `previous`.
    const bool continues = !isRetired(database, draftTarget, snapshot.revision) &&
                           (unchanged || currentRevision == snapshot.previous ||
                            currentRevision == snapshot.rebasedPrevious(failed));
    if (continues)
        upsertLogicalDraft(database, draftTarget, snapshot);
    else
        addDraftVersion(database, draftTarget, snapshot);
    return continues;
}

// The revision is retired even when it is not the current draft, so a late save of it can only
// reach Draft History. The draft is emptied only if both text and revision still match; a newer
// edit stays untouched.
bool retire(CoreSQLite& database, ByteView draftTarget, const CoreDraftSnapshot& snapshot) {
    retireRevision(database, draftTarget, snapshot.revision);
    const CoreDraftSnapshot current = draft(database, draftTarget);
    if (current != snapshot)
        return false;
    // The empty draft needs its own revision. If R4 is retired and the draft becomes R5, a late
    // edit made from R4 no longer matches the store and cannot bring the old text back as the
    // draft.
    upsertLogicalDraft(database, draftTarget, current.successor({}));
    return true;
}

} // namespace draft_storage

} // namespace pelko::storage
