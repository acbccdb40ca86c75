// The web-preview review journal on the caller's connection. A mutation reaches its host at
// most once because its digest is written once, only while its target's claim names it and
// only for its freshly reserved command, and a newer mutation of the target waits until the
// claimed one's command has settled.

#include "core-storage/journals/preview_journal.h"

#include "core-storage/sqlite/core_database_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/preview/preview_error.h"

#include <string>

namespace pelko::storage::preview_storage {

namespace {

using V = CoreSQLiteValue;
using State = CoreCommand::State;
using journal::CommandLookup;
using journal::execute;
using journal::idKey;
using journal::ReadEnd;

// The stored revoking flag decides which of these two operations a mutation's command must carry.
constexpr std::string_view kCreate = "preview.create";
constexpr std::string_view kRevoke = "preview.revoke";

void require(bool holds, CorePreviewErrorCase reason) {
    if (!holds)
        throw CorePreviewError(reason);
}

void requireStored(bool holds) {
    if (!holds)
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

// A command without a target belongs to no target, so it fails this check.
bool forTarget(const CorePendingCommand& command, const CoreSessionTarget& target) {
    return command.target && *command.target == target;
}

// The key of the mutation the target's claim names, none without a claim; unresolved while
// that mutation's command is on its way, or when it was attempted without a command.
std::optional<Bytes> claimedPreviewMutation(CoreSQLite& database, const CoreSessionTarget& target,
                                            const CommandLookup& commandOf) {
    // Key and flag are copied out of the inner block so that the read has ended before commandOf
    // does its own lookup.
    Bytes key;
    bool unattempted = false;
    {
        ReadEnd end{database};
        auto statement = database.prepare(
            "SELECT m.id,m.digest IS NULL FROM preview_claims c JOIN preview_mutations m ON "
            "m.id=c.id WHERE c.target=?",
            {V::bytes(target.data())});
        // The join also gives no row when the claim names a mutation that is not stored, and that
        // counts as no claim.
        if (!database.step(statement))
            return std::nullopt;
        key = database.columnBytes(statement, 0);
        unattempted = database.columnUInt64(statement, 1) == 1;
    }
    // A command decides the matter when there is one: it must be for this target and be dispatched
    // or failed. Without a command only the digest tells, and a written digest means an attempt
    // whose outcome cannot be known, so the target stays blocked.
    if (const auto command = commandOf(key))
        require(forTarget(*command, target) && journal::settled(*command),
                CorePreviewErrorCase::unresolved);
    else
        require(unattempted, CorePreviewErrorCase::unresolved);
    return key;
}

// A mutation that was attempted keeps its row as it is.
void cancelClaimedPreviewMutation(CoreSQLite& database, const CoreSessionTarget& target,
                                  const CommandLookup& commandOf) {
    // The lookup throws while the claimed mutation is unresolved, so the update is reached only
    // when a newer mutation may take its place.
    if (const auto claimed = claimedPreviewMutation(database, target, commandOf))
        execute(database, "UPDATE preview_mutations SET cancelled=1 WHERE id=? AND digest IS NULL",
                {V::bytes(*claimed)});
}

void insertPreviewMutation(CoreSQLite& database, const Uuid& id, const CorePreviewReview& review,
                           bool revoking) {
    execute(database, "INSERT INTO preview_mutations(id,review,revoking) VALUES(?,?,?)",
            {V::bytes(idKey(id)), V::bytes(idKey(review.id)), V::integer(revoking ? 1 : 0)});
    // A target has one claim row. The upsert moves it from the previous mutation to this one,
    // which is what makes this mutation the only one recordPreviewDigest accepts.
    execute(database,
            "INSERT INTO preview_claims(target,id) VALUES(?,?) ON CONFLICT(target) DO UPDATE SET "
            "id=excluded.id",
            {V::bytes(review.scope.target.data()), V::bytes(idKey(id))});
}

// Only JSON errors become storage errors here; other exceptions pass through unchanged.
CorePreviewReview decodedReview(ByteView record) {
    try {
        return CorePreviewReview::fromJSON(json::parse(record));
    } catch (const json::JsonError&) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
    }
}

} // namespace

Bytes encodedReview(const CorePreviewReview& review) {
    review.validate();
    Bytes record = json::writeBytes(review.toJSON());
    // The limit counts encoded bytes: 32,768 passes and 32,769 throws. previewReview applies the
    // same limit when reading, so a longer record could be written but never read back.
    require(record.size() <= kLongestReview, CorePreviewErrorCase::invalid);
    return record;
}

void savePreviewReview(CoreSQLite& database, const CorePreviewReview& review,
                       const CommandLookup& commandOf) {
    // Encoding comes first so that an unacceptable review throws before anything is written.
    const Bytes record = encodedReview(review);
    // The lookup also checks the stored record, so a damaged one raises its own error here instead
    // of changed.
    require(!previewReview(database, review.id), CorePreviewErrorCase::changed);
    const CoreSessionTarget& target = review.scope.target;
    // Must run before insertPreviewMutation. Once the claim has moved, this call would find the
    // new mutation and cancel that one.
    cancelClaimedPreviewMutation(database, target, commandOf);
    execute(database, "INSERT INTO preview_reviews(id,target,record) VALUES(?,?,?)",
            {V::bytes(idKey(review.id)), V::bytes(target.data()), V::bytes(record)});
    // The creation mutation reuses the review's id, which is why its command is later looked up
    // under idKey(review.id).
    insertPreviewMutation(database, review.id, review, false);
}

void revokePreviewReview(CoreSQLite& database, const CorePreviewReview& review,
                         const Uuid& mutationID, const CommandLookup& commandOf) {
    const CoreSessionTarget& target = review.scope.target;
    // An absent review compares unequal, so this one test refuses both an unknown review and one
    // that differs from the kept copy.
    require(previewReview(database, review.id) == review, CorePreviewErrorCase::unresolved);
    const auto creation = commandOf(idKey(review.id));
    // Only dispatched will do: a creation that failed or is still open cannot be revoked.
    require(creation && forTarget(*creation, target) && creation->operation == kCreate &&
                creation->lifecycle.state == State::dispatched,
            CorePreviewErrorCase::unresolved);
    // The claim often names the creation itself. Its digest is already written then, so its row
    // stays as it is and only the claim moves on.
    cancelClaimedPreviewMutation(database, target, commandOf);
    insertPreviewMutation(database, mutationID, review, true);
}

void recordPreviewDigest(CoreSQLite& database, const CorePreviewReview& review,
                         const CorePendingCommand& command, const CommandLookup& commandOf) {
    const auto changed = CorePreviewErrorCase::changed;
    const CoreSessionTarget& target = review.scope.target;
    require(previewReview(database, review.id) == review, changed);
    require(command.host == target.host && forTarget(command, target), changed);
    // Uncertain with zero bytes written and a zero total: a command whose sending has begun can no
    // longer get its digest recorded.
    require(journal::freshlyReserved(command) && command.lifecycle.total == 0, changed);
    const Bytes key = idKey(command.id);
    // The whole stored command must equal the caller's, so an outdated copy is refused.
    require(commandOf(key) == command, changed);
    {
        ReadEnd end{database};
        auto statement = database.prepare(
            "SELECT m.review,m.revoking,m.digest IS NULL,m.cancelled,c.id FROM preview_mutations "
            "m JOIN preview_claims c ON c.target=? WHERE m.id=?",
            {V::bytes(target.data()), V::bytes(key)});
        // The join ties the claim to the target only, not to the mutation. No row means that the
        // mutation is unknown or the target has no claim; whether the claim names this mutation is
        // tested separately below.
        require(database.step(statement), changed);
        const bool revoking = database.columnUInt64(statement, 1) == 1;
        require(database.columnBytes(statement, 0) == idKey(review.id), changed);
        require(database.columnBytes(statement, 4) == key, changed);
        // This makes the digest a one-time write: a second call for the same mutation finds it set
        // and throws.
        require(database.columnUInt64(statement, 2) == 1, changed);
        require(database.columnUInt64(statement, 3) == 0, changed);
        require(command.operation == (revoking ? kRevoke : kCreate), changed);
    }
    // The update repeats none of the conditions, so it depends on running in the same write
    // transaction as the checks above.
    execute(database, "UPDATE preview_mutations SET digest=? WHERE id=?",
            {V::bytes(command.digest), V::bytes(key)});
}

void cancelPreviewMutation(CoreSQLite& database, const Uuid& id, const CommandLookup& commandOf) {
    const Bytes key = idKey(id);
    // An unknown id also gives false and is reported as unresolved. Cancelling twice is accepted,
    // since cancelling leaves the digest unset.
    require(journal::digestUnset(database,
                                 "SELECT digest IS NULL FROM preview_mutations WHERE id=?", key),
            CorePreviewErrorCase::unresolved);
    // A command can be reserved before its digest is recorded, so an unset digest alone does not
    // prove that nothing is under way.
    require(!commandOf(key), CorePreviewErrorCase::unresolved);
    execute(database, "UPDATE preview_mutations SET cancelled=1 WHERE id=?", {V::bytes(key)});
}

void checkPreviewClaim(CoreSQLite& database, const CoreSessionTarget& target,
                       const CommandLookup& commandOf) {
    // The key is dropped because only the exception matters; a target without a claim passes.
    claimedPreviewMutation(database, target, commandOf);
}

std::optional<CorePreviewReview> previewReview(CoreSQLite& database, const Uuid& id) {
    Bytes record;
    {
        ReadEnd end{database};
        auto statement = database.prepare(
            "SELECT record,length(record) FROM preview_reviews WHERE id=?", {V::bytes(idKey(id))});
        if (!database.step(statement))
            return std::nullopt;
        // The length is tested before the record is copied out of the row.
        requireStored(database.columnUInt64(statement, 1) <= kLongestReview);
        record = database.columnBytes(statement, 0);
    }
    CorePreviewReview review = decodedReview(record);
    // A failure here keeps the review's own error type, which savedPreviews turns into a storage
    // error.
    review.validate();
    // The id inside the record must match the key it was found under.
    requireStored(review.id == id);
    return review;
}

std::optional<CorePreviewSaved> savedPreview(CoreSQLite& database, const Uuid& id,
                                             const CommandLookup& commandOf) {
    std::optional<CorePreviewReview> review = previewReview(database, id);
    if (!review)
        return std::nullopt;
    // Copied before the review is moved into the result, because the checks below still need it.
    const CoreSessionTarget target = review->scope.target;
    CorePreviewSaved saved;
    saved.review = std::move(*review);
    Bytes mutationKey;
    Bytes digest;
    bool unattempted = false;
    {
        ReadEnd end{database};
        // The highest mutation row id wins, so a revocation hides the creation recorded before it.
        auto statement = database.prepare(
            "SELECT m.id,m.revoking,m.digest,m.digest IS NULL,m.cancelled,r.rowid FROM "
            "preview_mutations m JOIN preview_reviews r ON r.id=m.review WHERE r.id=? ORDER BY "
            "m.rowid DESC LIMIT 1",
            {V::bytes(idKey(id))});
        // savePreviewReview writes a review together with its creation mutation, so a review
        // without one is a contradiction.
        requireStored(database.step(statement));
        mutationKey = database.columnBytes(statement, 0);
        saved.revoking = database.columnUInt64(statement, 1) == 1;
        digest = database.columnBytes(statement, 2);
        unattempted = database.columnUInt64(statement, 3) == 1;
        saved.cancelled = database.columnUInt64(statement, 4) == 1;
        saved.order = database.columnUInt64(statement, 5);
    }
    saved.mutationID = journal::idOfKey(mutationKey);
    saved.attempted = !unattempted;

    saved.receipt = commandOf(mutationKey);
    if (saved.receipt) {
        // A receipt without a digest is valid, as the command may have been reserved and not yet
        // recorded. Once a digest is written, it must equal the command's.
        requireStored(forTarget(*saved.receipt, target) &&
                      saved.receipt->operation == (saved.revoking ? kRevoke : kCreate) &&
                      (unattempted || digest == saved.receipt->digest));
    } else {
        // A digest is written only for a stored command, so a digest without one is a
        // contradiction.
        requireStored(unattempted);
    }
    // For a creation this is the same command as the receipt; for a revocation it is the earlier
    // one, under the review's id.
    saved.creation = commandOf(idKey(id));
    if (saved.creation)
        requireStored(forTarget(*saved.creation, target) && saved.creation->host == target.host &&
                      saved.creation->operation == kCreate);
    return saved;
}

CorePreviewPage savedPreviews(CoreSQLite& database, const CoreSessionTarget& target,
                              std::optional<std::uint64_t> before, const CommandLookup& commandOf) {
    // Checked before the cursor is bound as an SQL integer.
    journal::requireCursor(before);
    std::string sql = "SELECT id,rowid FROM preview_reviews WHERE target=? ";
    CoreSQLiteValues values{V::bytes(target.data())};
    if (before) {
        sql += "AND rowid<? ";
        values.push_back(V::integer(*before));
    }
    // One row more than the page size, read only to learn whether an older page exists.
    sql += "ORDER BY rowid DESC LIMIT 17";
    std::vector<Bytes> ids;
    {
        ReadEnd end{database};
        auto statement = database.prepare(sql, values);
        while (database.step(statement))
            ids.push_back(database.columnBytes(statement, 0));
    }
    CorePreviewPage page;
    for (const Bytes& key : ids) {
        if (page.records.size() == kPageSize)
            break;
        std::optional<CorePreviewSaved> saved;
        try {
            saved = savedPreview(database, journal::idOfKey(key), commandOf);
        } catch (const CorePreviewError&) {
            // A kept review that no longer passes its own check is a broken row of this page.
            throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
        }
        // The row was selected by its target column, so the target inside the record must agree
        // with it.
        requireStored(saved && saved->review.scope.target == target);
        page.records.push_back(std::move(*saved));
    }
    // With row ids 40 down to 24, the page keeps 40 to 25 and older becomes 25; the next call asks
    // for rowid<25 and starts at 24. With exactly 16 rows there is no cursor.
    if (ids.size() > kPageSize)
        page.older = page.records.back().order;
    return page;
}

} // namespace pelko::storage::preview_storage
