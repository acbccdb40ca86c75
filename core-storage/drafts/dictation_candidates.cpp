/*
 * Reads and writes the rows of dictation_candidates, one for each dictation id, and decides when a
 * stored one may be replaced. Both readers build their results through readRow, which checks every
 * row it returns. save looks up the stored row and then upserts, so it relies on the caller's
 * write transaction to hold the two steps together.
 */
#include "core-storage/drafts/dictation_candidates.h"

#include "core-storage/drafts/draft_rows.h"

namespace pelko::storage {

namespace {

using Value = CoreSQLiteValue;

// readRow takes the columns by position, so both selects must keep this order.
constexpr const char* kSelectOne = "SELECT id,target,base_revision,revision,text,final FROM "
                                   "dictation_candidates WHERE id=?";
// An upsert keeps the rowid, so newest means first stored last; a later result does not move a
// dictation up.
constexpr const char* kSelectTarget =
    "SELECT id,target,base_revision,revision,text,final FROM dictation_candidates WHERE target=? "
    "ORDER BY rowid DESC LIMIT 128";
// The target and base revision are not updated, as mayFollow has already refused a candidate that
// changes them.
constexpr const char* kUpsert =
    "INSERT INTO dictation_candidates(id,target,base_revision,revision,text,final) "
    "VALUES(?,?,?,?,?,?) ON CONFLICT(id) DO UPDATE SET "
    "revision=excluded.revision,text=excluded.text,final=excluded.final";

CoreDictationCandidate readRow(CoreSQLite& database, CoreSQLiteStatement& statement) {
    const auto id = Uuid::parse(draft_rows::utf8Column(database, statement, 0));
    if (!id)
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    CoreDictationCandidate candidate;
    candidate.id = *id;
    candidate.target = CoreSessionTarget(database.columnBytes(statement, 1));
    candidate.baseRevision = database.columnBytes(statement, 2);
    candidate.revision = database.columnUInt64(statement, 3);
    candidate.text = draft_rows::utf8Column(database, statement, 4);
    candidate.isFinal = database.columnUInt64(statement, 5) == 1;
    candidate.check();
    return candidate;
}

// The stored candidate may become `next`: same dictation, and unless unchanged, not final yet
// and moving forward (a later result, or the same result with the same text).
bool mayFollow(const CoreDictationCandidate& stored, const CoreDictationCandidate& next) {
    if (stored.target != next.target || stored.baseRevision != next.baseRevision)
        return false;
    // Needed for a final candidate stored again, which the test below would refuse.
    if (stored == next)
        return true;
    // With revision 4 "hello" stored and not final, revision 5 may bring any text and revision 4
    // "hello" may become final, but revision 4 "help" and revision 3 are refused.
    return !stored.isFinal && (next.revision > stored.revision ||
                               (next.revision == stored.revision && next.text == stored.text));
}

} // namespace

void CoreDictationCandidate::check() const {
    if (revision > kHighestRevision || text.size() > kLongestText || !isValidUTF8(text))
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
}

namespace dictation_candidates {

std::optional<CoreDictationCandidate> candidate(CoreSQLite& database, const Uuid& id) {
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kSelectOne, {Value::text(id.string())});
    if (!database.step(statement))
        return std::nullopt;
    return readRow(database, statement);
}

std::vector<CoreDictationCandidate> candidates(CoreSQLite& database,
                                               const CoreSessionTarget& target) {
    draft_rows::Finished finished{database};
    auto statement = database.prepare(kSelectTarget, {Value::bytes(target.data())});
    std::vector<CoreDictationCandidate> found;
    // One row that fails to read throws away the whole list.
    while (database.step(statement))
        found.push_back(readRow(database, statement));
    return found;
}

void save(CoreSQLite& database, const CoreDictationCandidate& next) {
    // Without a stored row there is nothing to follow, so a first candidate may have any revision
    // and may already be final.
    if (const auto stored = candidate(database, next.id); stored && !mayFollow(*stored, next))
        throw CoreDatabaseError(CoreDatabaseErrorCase::draftConflict);
    draft_rows::write(database, kUpsert,
                      {Value::text(next.id.string()), Value::bytes(next.target.data()),
                       Value::bytes(next.baseRevision), Value::integer(next.revision),
                       Value::text(next.text), Value::integer(next.isFinal ? 1 : 0)});
}

} // namespace dictation_candidates

} // namespace pelko::storage
